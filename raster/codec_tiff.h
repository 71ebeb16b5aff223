// TIFF files through libtiff.
//
// read_tiff takes the first image of any common TIFF: 1-bit gray stays a 1-bit image; other
// gray depths become 8-bit gray; palette images 8-bit palette images; RGB with 8 or 16 bits
// 24 bits (32 with an alpha sample); everything else libtiff can turn into RGBA (tiles,
// separate planes, YCbCr, CMYK, Lab, odd orientations) becomes 24 bits, or 32 with alpha.
// write_tiff writes any image: black-and-white 1-bit as bilevel, the gray ramp as 8-bit gray,
// other palette images with a colour map, 24 bits as RGB and 32 bits as RGB with alpha, at
// the resolution of the image, rows from the top.
//
// The classic image-file layer has its own pair: write_tiff_classic writes the 24-bit form
// with the tags and compression its information record asks for, and read_tiff_classic fills
// that record from the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

inline constexpr uint16_t kTiffNone = 1, kTiffLzw = 5, kTiffPackBits = 32773, kTiffDeflate = 32946;

CodecStatus read_tiff(const uint8_t* data, size_t size, Image& image);
// Reads image `page` (counted from 0) the way read_tiff reads the first; Corrupt for a page
// the file does not have.
CodecStatus read_tiff_page(const uint8_t* data, size_t size, int32_t page, Image& image);
// Number of images (directories) in the file; 0 when libtiff cannot open it.
int32_t tiff_page_count(const uint8_t* data, size_t size);
CodecStatus write_tiff(const Image& image, std::vector<uint8_t>& out, uint16_t compression = kTiffLzw);

// The TIFF information record exchanged with the classic image-file layer.
struct TiffInfo {
  int32_t compression = 0;  // layer compression code (0 none, 9 PackBits, 13 Deflate, ...)
  int32_t photometric = 0;  // 0..6 for interpretations 0..6, 7 for 8, 8 for 32844, 9 for 32845
  int32_t orientation = 0;  // 0 top-left, 1 bottom-left
  uint16_t predictor = 0;   // LZW files only: the Predictor tag, 2 when absent
};

// Compression tag value for a layer compression code, or 0 when the code has none.
uint16_t tiff_tag_for_code(int32_t code);
// Layer compression code for a compression tag value (tags outside the table: Adobe Deflate 8
// is taken as Deflate, 13; any other gives 0, none).
int32_t tiff_code_for_tag(uint16_t tag);

// Writes the 24-bit form of `image`: BitsPerSample 8, SamplesPerPixel 3, contiguous planes,
// RowsPerStrip from libtiff's default strip size for a request of 65535 rows (1 when it
// answers 65535), Orientation 1 or 4 from the record's flag (rows stored in that order),
// the record's compression, RGB photometric, no Predictor tag. Compression codes whose scheme
// cannot code such strips (LZW among them) are refused with Unsupported; so far only 0 (none),
// 9 (PackBits) and 13 (Deflate) are taken.
CodecStatus write_tiff_classic(const Image& image, const TiffInfo& info, std::vector<uint8_t>& out);

// Reads the image as read_tiff does and fills the record. Compression tags 6, 7 and 34661 and
// an Orientation other than 1 or 4 are refused with Unsupported. The record is changed only
// on success.
CodecStatus read_tiff_classic(const uint8_t* data, size_t size, Image& image, TiffInfo& info);

}  // namespace rp::raster
