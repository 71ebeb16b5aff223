/*
 * Reads and writes whole files by UTF-16 name, printing a diagnostic line on each failure, and
 * maps layer error codes to messages. read_raw_from_filesize first sizes the file through
 * filesize, which opens its own handle and seeks to the end. It then reopens the file and reads
 * exactly that many bytes. The char* overloads only wrap the name in a FileName.
 */
#include "raster/raw_files.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/diag.h"
#include "platform/file_io.h"

using rp::platform::diag;

namespace rp::raster {
namespace {

// The size of a file, found by opening it and seeking to its end.
int filesize(const char* name, const std::u16string& wide, long& size) {
  // The handle closes when f goes out of scope, on every return path.
  platform::File f = platform::open_file(wide, "rb");
  if (!f) {
    diag("ERROR : filesize : file %s could not be opened\n", name);
    return -2;
  }
  if (std::fseek(f.get(), 0, SEEK_END) != 0) {
    diag("ERROR : filesize : seeking to EOF of file %s failed\n", name);
    return -3;
  }
  // ftell reports -1 on failure, which the check below turns into -4.
  size = std::ftell(f.get());
  if (size < 0) {
    diag("ERROR : filesize : ftell at EOF of file %s failed\n", name);
    return -4;
  }
  return 0;
}

}  // namespace

// A null name becomes an empty string before conversion, so wide is always built from valid text.
FileName::FileName(const char* utf8_name)
    : utf8(utf8_name ? utf8_name : ""), wide(platform::utf8_to_utf16(utf8.c_str())) {}

int read_raw_from_filesize(const char* utf8_name, std::vector<uint8_t>& data) {
  return read_raw_from_filesize(FileName(utf8_name), data);
}

int write_raw_from_memsize(const char* utf8_name, const uint8_t* data, int32_t size) {
  return write_raw_from_memsize(FileName(utf8_name), data, size);
}

int read_raw_from_filesize(const FileName& name, std::vector<uint8_t>& data) {
  data.clear();
  const char* utf8_name = name.utf8.c_str();
  const std::u16string& wide = name.wide;
  long size = 0;
  // filesize's -2, -3 and -4 pass through unchanged. Its -4 shares the code used below for a short
  // read.
  if (int ret = filesize(utf8_name, wide, size)) return ret;
  platform::File f = platform::open_file(wide, "rb");
  if (!f) {
    diag("ERORR : read_raw_from_filesize : fopen : %s\n", utf8_name);
    return -2;
  }
  // Whole files are read into memory; refuse what no picture file of ours can be.
  bool allocated = static_cast<uint64_t>(size) <= kMaxFileBytes;
  // A size over kMaxFileBytes and a failed resize both end in the -3 return.
  try {
    if (allocated) data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  if (!allocated) {
    diag("ERORR : read_raw_from_filesize : malloc : idata\n");
    return -3;
  }
  // An empty file skips fread and returns 0 with empty data.
  const size_t got = size ? std::fread(data.data(), 1, data.size(), f.get()) : 0;
  // A short read clears data, so a failure never returns partial contents.
  if (got != data.size()) {
    diag("ERORR : main : read_raw_from_filesize : %d of %d bytes read from %s\n",
         static_cast<int>(got), static_cast<int>(size), utf8_name);
    data.clear();
    return -4;
  }
  return 0;
}

int write_raw_from_memsize(const FileName& name, const uint8_t* data, int32_t size) {
  const char* utf8_name = name.utf8.c_str();
  platform::File f = platform::open_file(name.wide, "wb");
  if (!f) {
    diag("ERROR: write_raw_from_memsize : fopen : %s\n", utf8_name);
    return -2;
  }
  // A size of 0 or below writes nothing and leaves an empty file.
  const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
  size_t written = n ? std::fwrite(data, 1, n, f.get()) : 0;
  // A failed close after a full write is treated as a short write, so data lost while flushing
  // still returns -3.
  if (std::fclose(f.release()) != 0 && written == n) written = 0;
  if (written != n) {
    diag("ERROR: write_raw_from_memsize : fwrite : only %d of %d bytes written from file %s\n",
         static_cast<int>(written), size, utf8_name);
    return -3;
  }
  return 0;
}

std::string layer_error_message(int32_t code) {
  static const char* const kMessages[] = {
      "No Error",
      "Corrupted file or invalid file format",
      "Invalid bits per pixel for this file format",
      "Memory allocation error",
      "Invalid requested image size",
      "Invalid bitmap handle",
      "Windows API Error",
      "Unable to open file",
      "Unsupported file format option",
      "Invalid pointer to a BMG image",
      "Unsupported file extension",
      "Error reading file",
      "Error writing to the output file",
      "Invalid pointer to a GeoTIFF structure",
      "The background image is undefined",
      "The background image is too small",
      "Corrupt File",
  };
  // For code 6 the system text is used only when errno is nonzero; otherwise the table entry is
  // used.
  if (code == kLayerWindowsApiError && errno != 0) return std::strerror(errno);
  // Codes outside 0 to 16 get the first table entry.
  if (code < 0 || code > 16) return kMessages[0];
  return kMessages[code];
}

}  // namespace rp::raster
