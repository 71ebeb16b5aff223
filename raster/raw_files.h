// Whole-file reading and writing with the classic image-file layer's diagnostics, and the
// layer's error codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rp::raster {

// Largest file read whole into memory by the file paths (1 GiB).
inline constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

// A file name converted once: as the caller gave it (UTF-8, what the diagnostics print) and as
// it is opened (UTF-16, the library's converter).
struct FileName {
  explicit FileName(const char* utf8_name);
  FileName(std::string utf8_name, std::u16string wide_name)
      : utf8(std::move(utf8_name)), wide(std::move(wide_name)) {}
  std::string utf8;
  std::u16string wide;
};

// Reads a whole file: 0, or -2 (cannot be opened), -3 (cannot be sized, larger than
// kMaxFileBytes or no memory), -4 (cannot be read whole), each after its diagnostic line.
int read_raw_from_filesize(const FileName& name, std::vector<uint8_t>& data);
int read_raw_from_filesize(const char* utf8_name, std::vector<uint8_t>& data);

// Creates or truncates a file and writes the buffer: 0, or -2 (cannot be created), -3 (short
// write), each after its diagnostic line.
int write_raw_from_memsize(const FileName& name, const uint8_t* data, int32_t size);
int write_raw_from_memsize(const char* utf8_name, const uint8_t* data, int32_t size);

// The classic image-file layer's last-error codes, 0 .. 16.
enum LayerError : int32_t {
  kLayerNoError = 0,
  kLayerCorruptFile = 1,
  kLayerInvalidBitsPerPixel = 2,
  kLayerNoMemory = 3,
  kLayerInvalidSize = 4,
  kLayerInvalidBitmapHandle = 5,
  kLayerWindowsApiError = 6,
  kLayerCannotOpen = 7,
  kLayerUnsupportedOption = 8,
  kLayerInvalidImagePointer = 9,
  kLayerUnsupportedExtension = 10,
  kLayerReadError = 11,
  kLayerWriteError = 12,
  kLayerInvalidGeoTiffPointer = 13,
  kLayerBackgroundUndefined = 14,
  kLayerBackgroundTooSmall = 15,
  kLayerCorrupt = 16,
};

// The message shown for a layer error; the system's last error text for code 6.
std::string layer_error_message(int32_t code);

}  // namespace rp::raster
