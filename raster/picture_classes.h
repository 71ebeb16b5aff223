// The picture classes the classic flavour loads some formats through, beside its image-file
// layer: the general picture loader (its reader chosen by the extension registered for it:
// the format registry's rows whose classic extension takes the Picture path), the system
// codec loader (for .tiff and .gif: by content, BMP, PNG, ICO, JPEG, GIF or TIFF), the JPEG
// picture, the icon (its largest image, drawn on a white canvas of its size) and the metafile
// (a Windows or enhanced metafile, by content, played on a white picture of its size).
// Extensions the general loader is handed without a reader (.fax .scr .rla .rpf .pic .pcd
// .cut .psp) fail.
#pragma once

#include <string>

#include "raster/image.h"
#include "raster/registry.h"

namespace rp::raster {

// Reads the file named (UTF-16) with the picture class of a classic choice (Picture, System,
// Jpeg, Icon or Metafile path); false when it cannot be read or the path is no picture class.
bool load_with_class(const ClassicChoice& choice, const std::u16string& name, Image& image);

// Draws a picture with alpha on a white canvas: a 24-bit picture of the same size.
bool draw_on_white(Image& image);

}  // namespace rp::raster
