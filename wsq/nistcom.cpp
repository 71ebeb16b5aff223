/*
 * Keeps a WSQ stream's NIST_COM block as an ordered name/value list, converts it to and from
 * newline-separated text, sets the image attributes an encoder records, and writes or finds it as
 * a COM segment. The names, values and name index change together only through updatefet_ret,
 * which the parser and the combine functions use. Writing runs from putc_stream_comments through
 * combine_wsq_entries to fet2string. Reading walks the segments with a SegmentIterator up to the
 * first block.
 */
#include "wsq/nistcom.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "wsq/errors.h"
#include "wsq/segments.h"

namespace rp::wsq {
namespace {

// Returns the slot from the name index, or -1. The index matches names and values because only
// updatefet_ret adds to it.
[[nodiscard]] int find(const FeatureList& fet, const char* name) {
  const auto it = fet.index.find(name);
  return it == fet.index.end() ? -1 : it->second;
}

// Sixteen bytes hold the longest int32 text, -2147483648, and its terminating NUL.
std::string format_int(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", v);
  return buf;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Replaces any list fet held. A negative count becomes 0, and reserve only sizes the vectors.
int allocfet_ret(FetPtr& fet, int32_t numfeatures) {
  fet = std::make_unique<FeatureList>();
  fet->alloc = std::max(numfeatures, 0);
  fet->names.reserve(static_cast<size_t>(fet->alloc));
  fet->values.reserve(static_cast<size_t>(fet->alloc));
  return 0;
}

int reallocfet_ret(FetPtr& fet, int32_t newlen) {
  // A null list, or one with alloc 0, is allocated afresh. Otherwise only alloc changes, because
  // reserve never shrinks the vectors.
  if (!fet || fet->alloc == 0) return allocfet_ret(fet, newlen);
  fet->alloc = newlen;
  fet->names.reserve(static_cast<size_t>(std::max(newlen, 0)));
  fet->values.reserve(static_cast<size_t>(std::max(newlen, 0)));
  return 0;
}

int updatefet_ret(const char* feature, const char* value, FeatureList& fet) {
  // An existing name keeps its slot. A null value is stored as absent, not as an empty string.
  const int i = find(fet, feature);
  if (i >= 0) {
    fet.values[static_cast<size_t>(i)] =
        value ? std::optional<std::string>(value) : std::nullopt;
    return 0;
  }
  // Grows by a tenth, at least 10: 100 becomes 110, and 6 becomes 16.
  if (fet.num() >= fet.alloc) {
    fet.alloc += std::max(fet.alloc / 10, 10);
    fet.names.reserve(static_cast<size_t>(fet.alloc));
    fet.values.reserve(static_cast<size_t>(fet.alloc));
  }
  // num() taken before the pushes is the slot the new name and value are about to fill.
  fet.index.emplace(feature, fet.num());
  fet.names.emplace_back(feature);
  fet.values.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  return 0;
}

int lookupfet(std::string& value, const char* feature, const FeatureList& fet) {
  const int i = find(fet, feature);
  // Returns 1 when found. Otherwise it returns 0 and leaves value untouched. An absent value reads
  // as an empty string.
  if (i < 0) return 0;
  value = fet.values[static_cast<size_t>(i)].value_or(std::string());
  return 1;
}

int extractfet_ret(std::optional<std::string>& value, const char* feature,
                   const FeatureList& fet) {
  const int i = find(fet, feature);
  if (i < 0) {
    return RP_WSQ_FAIL(kFeatureNotFound, feature);
  }
  value = fet.values[static_cast<size_t>(i)];
  return 0;
}

int fet2string(std::string& out, const FeatureList& fet) {
  out.clear();
  for (int32_t i = 0; i < fet.num(); ++i) {
    if (i) out += '\n';
    out += fet.names[static_cast<size_t>(i)];
    out += ' ';
    // An entry without a value is written as its name and a space, which reads back as an
    // entry without a value.
    out += fet.values[static_cast<size_t>(i)].value_or(std::string());
  }
  return 0;
}

int string2fet(FetPtr& fet, const char* text) {
  FetPtr list;
  // The new list replaces fet only at the end, so on any failure fet keeps what it held.
  if (int ret = allocfet_ret(list, 100)) return ret;
  const char* p = text;
  while (*p) {
    // A name ends at a space, a tab or the end; a newline does not end it.
    const char* name = p;
    while (*p && !is_blank(*p)) ++p;
    const size_t name_len = static_cast<size_t>(p - name);
    while (is_blank(*p)) ++p;
    const char* value = p;
    while (*p && *p != '\n') ++p;
    const size_t value_len = static_cast<size_t>(p - value);
    while (is_blank(*p) || *p == '\n') ++p;

    // Every later name starts on a byte that is not blank, so only text beginning with a space or
    // tab fails here.
    if (name_len == 0) {
      return RP_WSQ_FAIL(kEmptyFeatureName);
    }
    if (name_len >= kMaxFeatureLength) {
      return RP_WSQ_FAIL(kFeatureNameTooLong, name_len, kMaxFeatureLength - 1);
    }
    if (value_len >= kMaxFeatureLength) {
      return RP_WSQ_FAIL(kFeatureValueTooLong, value_len, kMaxFeatureLength - 1);
    }
    const std::string n(name, name_len);
    const std::string v(value, value_len);
    // An empty value is stored as absent. A repeated name overwrites the value in its first slot.
    if (int ret = updatefet_ret(n.c_str(), value_len ? v.c_str() : nullptr, *list)) return ret;
  }
  fet = std::move(list);
  return 0;
}

int combine_nistcom(FetPtr& fet, int32_t width, int32_t height, int32_t depth, int32_t ppi,
                    int32_t lossyflag) {
  // A new list gets NIST_COM first so that it leads the text. Its value is replaced by the count
  // below.
  if (!fet) {
    if (int ret = allocfet_ret(fet, 6)) return ret;
    if (int ret = updatefet_ret("NIST_COM", "6", *fet)) return ret;
  }
  FeatureList& f = *fet;
  if (int ret = updatefet_ret("PIX_WIDTH", format_int(width).c_str(), f)) return ret;
  if (int ret = updatefet_ret("PIX_HEIGHT", format_int(height).c_str(), f)) return ret;
  if (int ret = updatefet_ret("PIX_DEPTH", format_int(depth).c_str(), f)) return ret;
  if (int ret = updatefet_ret("PPI", format_int(ppi).c_str(), f)) return ret;
  if (int ret = updatefet_ret("LOSSY", format_int(lossyflag).c_str(), f)) return ret;
  // The count includes NIST_COM itself, so a new list reads NIST_COM 6. Names already in a parsed
  // list are overwritten, not counted twice.
  if (int ret = updatefet_ret("NIST_COM", format_int(f.num()).c_str(), f)) return ret;
  return 0;
}

int combine_wsq_entries(FetPtr& fet, int32_t width, int32_t height, int32_t depth,
                        int32_t ppi, int32_t lossyflag, float bitrate) {
  if (int ret = combine_nistcom(fet, width, height, depth, ppi, lossyflag)) return ret;
  FeatureList& f = *fet;
  if (int ret = updatefet_ret("COLORSPACE", "GRAY", f)) return ret;
  if (int ret = updatefet_ret("COMPRESSION", "WSQ", f)) return ret;
  // Six decimals with a point, whatever locale the host program runs under.
  char rate[64];
  // One byte is kept back for the NUL. For example, a bitrate of 0.75 becomes 0.750000.
  const auto written = std::to_chars(rate, rate + sizeof rate - 1, static_cast<double>(bitrate),
                                     std::chars_format::fixed, 6);
  *written.ptr = '\0';
  if (int ret = updatefet_ret("WSQ_BITRATE", rate, f)) return ret;
  // Recounted after the three additions, so a new list reads NIST_COM 9.
  if (int ret = updatefet_ret("NIST_COM", format_int(f.num()).c_str(), f)) return ret;
  return 0;
}

int putc_stream_comments(const char* comment, int32_t width, int32_t height, int32_t depth,
                         int32_t ppi, int32_t lossyflag, float bitrate, OutBuf& out) {
  FetPtr fet;
  const char* general = nullptr;
  // A parse failure returns before anything is written. A null comment yields only the NIST_COM
  // segment.
  if (comment && std::strncmp(comment, "NIST_COM", 8) == 0) {
    if (int ret = string2fet(fet, comment)) return ret;
  } else if (comment) {
    general = comment;
  }
  if (int ret = combine_wsq_entries(fet, width, height, depth, ppi, lossyflag, bitrate))
    return ret;
  std::string text;
  if (int ret = fet2string(text, *fet)) return ret;
  if (int ret = putc_com_segment(text.data(), text.size(), out)) return ret;
  if (general) return putc_com_segment(general, std::strlen(general), out);
  return 0;
}

bool holds_nistcom(const uint8_t* body, const uint8_t* end) {
  return bytes_left(body, end) >= 10 && std::memcmp(body + 2, "NIST_COM", 8) == 0;
}

namespace {

// The search from the segment the iterator stands on, up to the first block.
int search_nistcom(FetPtr& fet, SegmentIterator& it) {
  // Ends at SOB with fet still null if no NIST_COM segment came first. Every other segment, COMs
  // included, is skipped by its length before the next marker is read.
  while (it.marker() != kSobMarker) {
    if (it.marker() == kComMarker && holds_nistcom(it.cursor(), it.end())) {
      std::string text;
      if (int ret = it.read_comment(text)) return ret;
      return string2fet(fet, text.c_str());
    }
    if (int ret = it.skip()) return ret;
    if (int ret = it.next(MarkerContext::AnyMarker)) return ret;
  }
  return 0;
}

}  // namespace

int find_nistcom_comment(FetPtr& fet, const uint8_t* stream, int32_t length) {
  // fet is cleared first, so it is null after a failure or a miss. A negative length is treated as
  // an empty stream.
  fet.reset();
  SegmentIterator it(stream, stream + (length > 0 ? length : 0));
  if (int ret = it.begin()) return ret;
  if (int ret = it.next(MarkerContext::AnyMarker)) return ret;
  return search_nistcom(fet, it);
}

int find_nistcom_comment(FetPtr& fet, const SegmentPlace& from, const uint8_t* end) {
  fet.reset();
  // The iterator starts on from's marker, so the segment at from is the first one examined.
  SegmentIterator it(from, end);
  return search_nistcom(fet, it);
}

}  // namespace rp::wsq
