// The picture classes the classic flavour loads some formats through, beside its image-file
// layer: the general picture loader (its reader chosen by the extension registered for it),
// the system codec loader (for .tiff and .gif), the JPEG picture, the icon and the metafile.
//
// The general loader knows: .bmp .dib .rle (Windows bitmap), .win .vst .vda .icb (Targa),
// .pcc (PCX), .sgi .bw (SGI image), .pdd (Photoshop), .jfif (JPEG). Other extensions it is
// handed (.fax .scr .rla .rpf .pic .pcd .cut .psp) have no reader here and fail.
#pragma once

#include <string>

#include "raster/image.h"

namespace rp::raster {

enum class PictureClass {
  Picture,   // the general loader
  System,    // the system codec loader: by content, BMP, PNG, ICO, JPEG, GIF or TIFF
  Jpeg,
  Icon,      // the largest image, drawn on a white canvas of its size
  Metafile,  // a Windows or enhanced metafile (by content), played on a white picture of its size
};

// Reads the file named (UTF-16) with the class; false when it cannot be read.
bool load_with_class(PictureClass cls, const std::u16string& name, Image& image);

// Draws a picture with alpha on a white canvas: a 24-bit picture of the same size.
bool draw_on_white(Image& image);

}  // namespace rp::raster
