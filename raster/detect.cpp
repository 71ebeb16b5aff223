/*
 * Picks the format of a byte buffer by asking the registry's content sniffers in rank order, and
 * names formats through the registry's rows. The list of sniffing rows is built on the first call
 * and reused by every later call.
 */
#include "raster/detect.h"

#include <algorithm>
#include <vector>

#include "raster/registry.h"

namespace rp::raster {
namespace {

// The rows with a content signature, in the order detect_format asks them.
const std::vector<const FormatEntry*>& signature_rows() {
  // Built once; rows with equal detect_rank keep their registry order because the sort is stable.
  static const std::vector<const FormatEntry*> rows = [] {
    std::vector<const FormatEntry*> out;
    for (const FormatEntry& row : format_rows())
      if (row.sniff) out.push_back(&row);
    std::stable_sort(out.begin(), out.end(),
                     [](const FormatEntry* a, const FormatEntry* b) { return a->detect_rank < b->detect_rank; });
    return out;
  }();
  return rows;
}

}  // namespace

Format detect_format(const uint8_t* d, size_t n) {
  // Buffers shorter than two bytes are never shown to a sniffer.
  if (!d || n < 2) return Format::Unknown;
  // The first matching row wins, so rank decides between overlapping signatures.
  for (const FormatEntry* row : signature_rows())
    if (row->sniff(d, n)) return row->signature;
  return Format::Unknown;
}

const char* format_name(Format format) {
  // Unknown is not looked up, and a missing row or a row without a name both give "unknown".
  const FormatEntry* row = format == Format::Unknown ? nullptr : row_of(format);
  return row && row->name ? row->name : "unknown";
}

}  // namespace rp::raster
