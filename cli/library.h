// The tool's use of libridgepak64: its process-wide state, and the pictures that cross it.
//
// The library keeps settings, result slots and one raster object for the whole process, so
// every call that touches them (file loads and saves, bitmaps, Type-8 fields, settings) runs
// under library_mutex(). WSQ_encode_stream and WSQ_decode_stream keep no shared state once
// their first call has returned: warm_up() makes those first calls, after which threads
// encode and decode at once, each passing back only its own buffers (thread_buffers()).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace rp::cli {

std::mutex& library_mutex();

// Routes the library's diagnostics and message boxes to the console, shown only with -v.
void install_library_hooks();
// Makes the first call of each stream function, so that later calls may run in parallel.
void warm_up();

// An 8-bit gray picture, rows top-down, no padding.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t ppi = 0;  // the picture's own resolution; 0 when it records none
  std::vector<uint8_t> gray;
};

// Encodes with WSQ_encode_stream; Failure on `name` when the encoder fails.
std::vector<uint8_t> encode_wsq(const Picture& picture, double bitrate, int32_t ppi,
                                const char* comment, const std::string& name);
// Decodes with WSQ_decode_stream; Failure on `name` when the stream does not decode.
Picture decode_wsq(const std::vector<uint8_t>& stream, const std::string& name);

// Whether bytes begin as a WSQ stream does (the SOI marker).
bool looks_like_wsq(const std::vector<uint8_t>& head);

// Loads any picture: WSQ streams through the decoder, other files through the library's
// loader, converted to gray with the library's gray rule. Failure on `path`.
Picture load_picture(const std::string& path);

// Saves through SaveBMPToFile with a format code (not WSQ); the name must already end in
// the format's extension. Failure on `report_name`.
void save_picture(const Picture& picture, const std::string& file_name, int32_t format_code,
                  const std::string& report_name);

// What the library's loader makes of a file: the bitmap header of CreateBMPFromFile.
struct LoadedBitmap {
  int32_t width = 0, height = 0, bits_per_pixel = 0, palette_size = 0;
  bool gray_palette = false;   // palette entry i is (i, i, i) for every entry
  bool bottom_up = true;
  int32_t x_ppi = 0, y_ppi = 0;  // 0 when the picture records none
};
LoadedBitmap inspect_picture(const std::string& path);

// Pixels per metre to pixels per inch, rounded (0 stays 0).
int32_t ppm_to_ppi(int32_t ppm);
int32_t ppi_to_ppm(int32_t ppi);

}  // namespace rp::cli
