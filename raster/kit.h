// The picture kit of the 64 flavour: loads and saves a picture by kit format id, over the
// picture codecs.
//
// A load that fails with the id it was given reads the file again with the format named by
// its content (when that is another kit format), so a file whose extension lies still loads.
// Id 10 reads either kind of metafile (Windows or enhanced), told apart by its content.
// Saves encode first and create the file only when there is something to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "raster/codec_common.h"
#include "raster/detect.h"
#include "raster/image.h"
#include "raster/raw_files.h"

namespace rp::raster {

// True for the ids the kit knows: the registry's rows the 64 flavour loads through the kit.
bool is_kit_format(Format id);

// Decodes bytes with the codec of a kit id; Unsupported for an id without a reader.
CodecStatus kit_decode(Format id, const uint8_t* data, size_t size, Image& image);

// Reads a file and decodes it with `id`, retrying with the format detected from the content.
// On success `image` holds the picture; on failure it is left as it was.
bool kit_load(const std::u16string& name, Format id, Image& image);

// Encodes with the writer of a kit id: 1 BMP, 2 GIF, 3 JPEG (quality 90), 4 PNG, 6 TIFF
// (LZW), 7 Targa, 8 PCX, 9 WBMP, 11 and 12 JPEG 2000 (lossless), 13 PGX, 14 PNM, 15 Sun
// raster, 17 MNG. Unsupported for an id without a writer.
CodecStatus kit_encode(const Image& image, Format id, std::vector<uint8_t>& out);

// Encodes and writes the file (created or truncated); true when it was written whole.
bool kit_save(const Image& image, const std::u16string& name, Format id);

}  // namespace rp::raster
