// What the file, byte-array and gray-bitmap exports share: whole-file reading and writing
// with the message boxes of the file paths, the 64 flavour's name buffer, the WSQ decode
// that updates the settings, and each flavour's save of a bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster/wsq_picture.h"
#include "ridgepak.h"

namespace rp::api {

// The 64 flavour's save paths form the target name in a buffer of 260 UTF-16 units, the
// terminating zero included. A longer name (after any appended extension) is not opened: the
// save fails as when the file cannot be created.
inline constexpr size_t kSaveNameUnits = 260;
bool fits_save_buffer(const std::u16string& name);

// Reads a whole file; on failure shows "Error: open file failed", "Error: malloc for
// input_data_stream failed" or "Error: reading file failed" under `caption`.
bool read_file_or_tell(const std::u16string& name, const char* caption, std::vector<uint8_t>& data);

// Creates or truncates a file and writes the bytes; on failure shows "Error: open file failed"
// (also for a name the save buffer cannot hold) or "Error: write to file failed" under
// `caption`.
bool write_file_or_tell(const std::u16string& name, const char* caption, const uint8_t* data, size_t size);

// The 64 flavour's WSQ save: the luminance gray of the bitmap coded with the bit-rate, ppi
// and comment settings and written under the name (".wsq" appended unless the save key is
// "wsq"). 1 or 0.
int32_t save_wsq_64(HBITMAP bitmap, const std::u16string& name);

// Decodes a WSQ stream (WsqPicture) and sets the implementation and encoder numbers from it
// (0 when the decode fails). 0 or the decoder's code.
int decode_setting_numbers(const uint8_t* stream, int32_t length, raster::WsqPicture& picture);

// The classic flavour's byte-array decode: decode_setting_numbers, then the stream's ppi and
// comment (empty without one) into the settings, then the 24-bit bitmap in the returned-bitmap
// slot. Null when the decode fails (the slot is then left as it was).
HBITMAP classic_bitmap_from_stream(const uint8_t* stream, int32_t length);

// SaveBMPToFile of this flavour.
int32_t save_bitmap_to_file(HBITMAP bitmap, const char* utf8_name, int32_t format_code);

}  // namespace rp::api
