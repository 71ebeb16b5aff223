// The tool's use of libridgepak64: the pictures that cross it, through the reentrant rp_
// functions, which keep no process-wide state: any number of threads call them at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/formats.h"

namespace rp::cli {

// Routes the library's diagnostics and message boxes to the console, shown only with -v.
void install_library_hooks();

// An 8-bit gray picture, rows top-down, no padding, with what its file records.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  double ppi_x = 0, ppi_y = 0;  // the resolution the file records; 0 when it records none
  std::string format;           // found by content ("wsq", "png", ...); "" when unknown
  int32_t page_count = 1;       // pages or frames of the file
  int32_t orientation = 1;      // EXIF/TIFF orientation as recorded, 1..8
  std::vector<uint8_t> gray;
};

// How to read a picture.
struct LoadOptions {
  int32_t page = 0;  // from 0
};

// Encodes with the WSQ encoder; Failure on `name` with the encoder's reason.
std::vector<uint8_t> encode_wsq(const Picture& picture, double bitrate, int32_t ppi,
                                const char* comment, const std::string& name);
// Decodes a WSQ stream; Failure on `name` when it does not decode.
Picture decode_wsq(const std::vector<uint8_t>& stream, const std::string& name);

// Whether bytes begin as a WSQ stream does (the SOI marker).
bool looks_like_wsq(const std::vector<uint8_t>& head);

// Loads any picture ("-": standard input), the format found by content, converted to gray
// with the library's gray rule. Failure on `path`; its unreadable() is set when the file is
// not a picture the library reads (a walk skips those).
Picture load_picture(const std::string& path, const LoadOptions& options = {});

// A picture in a format other than WSQ, as the bytes of its file; the picture's resolution
// is recorded where the format has a field for it. Failure on `report_name`.
std::vector<uint8_t> save_picture(const Picture& picture, const Format& format,
                                  const std::string& report_name);

// Bits per pixel of the picture's content as the library's file loader makes it: 8 for gray
// (whatever bitmap depth the loader widens it to), 24 for colour, 1 or 4 for such palettes;
// 0 when it makes none.
int32_t loaded_bit_depth(const std::string& path);

}  // namespace rp::cli
