/*
 * Loads and saves pictures through the registry rows marked for the kit, using whole-file reads
 * and writes. kit_row is the single gate: an id whose row is not a kit row yields Unsupported or
 * false. kit_load and kit_save turn bad_alloc into false.
 */
#include "raster/kit.h"

#include <new>

#include "platform/file_io.h"
#include "raster/registry.h"

namespace rp::raster {
namespace {

// The row of a kit format id; null for ids the kit does not know.
const FormatEntry* kit_row(Format id) {
  const FormatEntry* row = row_of(id);
  // A registry row that loads by another path counts as unknown here.
  return row && row->load64 == Load64::Kit ? row : nullptr;
}

}  // namespace

bool is_kit_format(Format id) { return kit_row(id) != nullptr; }

CodecStatus kit_decode(Format id, const uint8_t* data, size_t size, Image& image) {
  const FormatEntry* row = kit_row(id);
  return row && row->read ? row->read(data, size, image) : CodecStatus::Unsupported;
}

bool kit_load(const std::u16string& name, Format id, Image& image) {
  try {
    std::vector<uint8_t> bytes;
    if (platform::read_whole_file(name, bytes, kMaxFileBytes) != platform::ReadStatus::Ok) return false;
    Image loaded;
    // Decoding goes into a local image, so the caller's image is replaced only on success.
    if (kit_decode(id, bytes.data(), bytes.size(), loaded) != CodecStatus::Ok) {
      const Format found = detect_format(bytes.data(), bytes.size());
      // Retried only when the content names a different kit format. For example, a PNG file loaded
      // with id 1 is decoded again as id 4.
      if (found == id || !is_kit_format(found)) return false;
      if (kit_decode(found, bytes.data(), bytes.size(), loaded) != CodecStatus::Ok) return false;
    }
    // A codec that reports Ok but leaves the image empty still counts as a failure.
    if (!loaded.valid()) return false;
    image = std::move(loaded);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

CodecStatus kit_encode(const Image& image, Format id, std::vector<uint8_t>& out) {
  const FormatEntry* row = kit_row(id);
  return row && row->write ? row->write(image, out) : CodecStatus::Unsupported;
}

bool kit_save(const Image& image, const std::u16string& name, Format id) {
  try {
    std::vector<uint8_t> bytes;
    // Encoding comes first and empty output fails, so no file is created or truncated when there
    // is nothing to write.
    if (kit_encode(image, id, bytes) != CodecStatus::Ok || bytes.empty()) return false;
    return platform::write_whole_file(name, bytes.data(), bytes.size()) == platform::WriteStatus::Ok;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace rp::raster
