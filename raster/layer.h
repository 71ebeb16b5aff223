// The classic flavour's image-file layer: one read entry and one write entry, each choosing a
// reader or writer by a three-letter key taken from the file name.
//
// Key: the first three characters after the last "." of the name, upper-cased ("rgba" gives
// RGB). The format registry's rows name the keys (row_for_layer_key): readers WSQ, JP2, JPC,
// TIF, PNG, TGA, CEL, RGB, PSD, IFF, PCX; writers WSQ, TIF, PNG, RGB, TGA, JP2, JPC. WSQ and
// TIFF options cross in information records. A failure is
// a layer error code (raster/raw_files.h); the layer keeps no error of its own between calls.
#pragma once

#include <cstdint>
#include <string>

#include "raster/codec_jpeg2000.h"
#include "raster/codec_tiff.h"
#include "raster/image.h"
#include "raster/raw_files.h"
#include "raster/registry.h"

namespace rp::raster {

// The WSQ information record.
struct WsqInfo {
  int32_t depth = 8;
  float bitrate = 0.75f;       // write: the rate to code at
  int32_t ppi = -1;            // the stream's resolution, -1 when it has no NIST_COM block
  int32_t encoder = 0;         // the frame header's WSQ_encoder field (read)
  int32_t implementation = 0;  // the frame header's Software field (read)
  const char* comment = nullptr;  // write: the comment to store (null: none)
  uint16_t software = 0;          // write: the Software field to write
  GrayRule gray_rule = GrayRule::Luminance;  // write: how colour becomes gray
  // Read: set once the file was read and the record filled (also by a failed decode, which
  // leaves ppi -1, implementation 0 and an empty comment). A file that could not be read
  // leaves it false and the record untouched.
  bool filled = false;
  bool has_comment = false;  // read: the stream had a COM segment before its first block
  std::string read_comment;  // read: the last such segment's text
};

// What a call hands the layer beside the name.
struct LayerRecord {
  WsqInfo* wsq = nullptr;
  TiffInfo* tiff = nullptr;
  const char* jpeg2000 = nullptr;  // write: "jp2" or "jpc"
};

// The layer key of a name: up to three characters after its last ".", upper-cased; empty
// when the name has no ".".
std::string layer_key(const char* utf8_name);

// Reads the file into `image` (bottom-up rows, palette where the picture has one). Returns 0
// or a layer error: 8 for a name without ".", 10 for a key without a reader, the reader's
// error otherwise. The WSQ and JPEG 2000 readers show their message boxes themselves.
int32_t read_image_by_key(const char* utf8_name, const LayerRecord& record, Image& image);
// The same read with the row the caller has already chosen by the name (a row the layer
// reads: row_for_layer_key).
int32_t read_image_as(const FormatEntry& row, const FileName& name, const LayerRecord& record, Image& image);

// Writes a picture (the classic save passes 24-bit pictures). Returns 0 or a layer error:
// 10 for a key without a writer, the writer's error otherwise.
int32_t write_image_by_key(const Image& image, const char* utf8_name, const LayerRecord& record);
// The same write with the row the caller has already chosen (a row the layer writes).
int32_t write_image_as(const FormatEntry& row, const Image& image, const FileName& name, const LayerRecord& record);

// The picture at 24 bits: itself when it has 24 bits, else a copy raised into `holder`. Null
// when it cannot be raised.
const Image* at_24_bits(const Image& image, Image& holder);

// The WSQ reader and writer (layer_wsq.cpp).
int32_t read_wsq_file(const FileName& name, WsqInfo& info, Image& image);
int32_t write_wsq_file(const Image& image, const FileName& name, const WsqInfo& info);

}  // namespace rp::raster
