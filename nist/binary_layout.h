// The fixed headers of the binary records (Types 3 to 8): big-endian numbers in a set order,
// then the image data to the end of the record.
#pragma once

#include <cstdint>
#include <span>

namespace rp::nist {

struct BinaryItem {
  int32_t tag;
  int32_t bytes;  // size of one number; 0: the data, to the record's end
  int32_t count;  // numbers in the item (6 finger positions), else 1
};

// The header items of a binary type, data last; empty for other types.
std::span<const BinaryItem> binary_layout(int32_t type);
// Bytes of the fixed header (every item but the data).
int32_t binary_header_size(int32_t type);

}  // namespace rp::nist
