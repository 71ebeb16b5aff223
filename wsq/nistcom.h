// NIST_COM feature lists: the name/value comment block every WSQ stream of this library
// carries first among its comments, recording the image attributes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "wsq/segment_iter.h"
#include "wsq/stream.h"

namespace rp::wsq {

// Names are unique, compared exactly, and keep the order in which they were first added.
// A value may be absent. Change the entries only through the functions below: they keep the
// name index, which makes every lookup constant time, so a comment of many thousand entries
// parses in linear time.
struct FeatureList {
  int32_t alloc = 0;  // capacity in slots; grows by max(alloc / 10, 10)
  std::vector<std::string> names;
  std::vector<std::optional<std::string>> values;
  std::unordered_map<std::string, int32_t> index;  // name -> its slot
  int32_t num() const { return static_cast<int32_t>(names.size()); }
};

using FetPtr = std::unique_ptr<FeatureList>;

inline constexpr int kMaxFeatureLength = 512;  // a name or value holds at most 511 characters

[[nodiscard]] int allocfet_ret(FetPtr& fet, int32_t numfeatures);
[[nodiscard]] int reallocfet_ret(FetPtr& fet, int32_t newlen);
[[nodiscard]] int updatefet_ret(const char* feature, const char* value, FeatureList& fet);
[[nodiscard]] int lookupfet(std::string& value, const char* feature, const FeatureList& fet);
[[nodiscard]] int extractfet_ret(std::optional<std::string>& value, const char* feature,
                                 const FeatureList& fet);
[[nodiscard]] int fet2string(std::string& out, const FeatureList& fet);
[[nodiscard]] int string2fet(FetPtr& fet, const char* text);

[[nodiscard]] int combine_nistcom(FetPtr& fet, int32_t width, int32_t height, int32_t depth,
                                  int32_t ppi, int32_t lossyflag);
[[nodiscard]] int combine_wsq_entries(FetPtr& fet, int32_t width, int32_t height, int32_t depth,
                                      int32_t ppi, int32_t lossyflag, float bitrate);

// Writes the NIST_COM block and, when the caller's comment is not itself a NIST_COM text,
// the caller's comment as a second COM segment.
[[nodiscard]] int putc_stream_comments(const char* comment, int32_t width, int32_t height,
                                       int32_t depth, int32_t ppi, int32_t lossyflag, float bitrate,
                                       OutBuf& out);

// Finds the first COM segment before the first block whose text begins with "NIST_COM" and
// parses it; fet stays null when there is none. The walk goes by segment lengths.
[[nodiscard]] int find_nistcom_comment(FetPtr& fet, const uint8_t* stream, int32_t length);
// The same search picked up at a segment a walk by lengths from SOI would reach.
[[nodiscard]] int find_nistcom_comment(FetPtr& fet, const SegmentPlace& from, const uint8_t* end);
// Whether the COM segment whose body (the length field) starts at `body` holds a NIST_COM
// block: the eight bytes after the length name it (a segment at the very end of the stream
// may hold fewer, and then it does not).
bool holds_nistcom(const uint8_t* body, const uint8_t* end);

}  // namespace rp::wsq
