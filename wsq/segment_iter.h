// One walk over the segments of a WSQ stream: the markers, the segment lengths and the coded
// data after a block header (where 0xFF 0x00 is a stuffed 0xFF and any other 0xFF begins a
// marker). Every reader of stream headers walks with it and keeps its own failure rules: the
// iterator moves the cursor and hands back the codes of the readers it calls, nothing more.
#pragma once

#include <cstdint>
#include <string>

#include "wsq/stream.h"
#include "wsq/tables.h"

namespace rp::wsq {

// A segment a walk has reached: its marker, and the byte after the marker.
struct SegmentPlace {
  uint16_t marker = 0;
  const uint8_t* body = nullptr;
  explicit operator bool() const { return body != nullptr; }
};

class SegmentIterator {
 public:
  SegmentIterator(const uint8_t* data, const uint8_t* end) : cur_(data), end_(end) {}
  // Picks up a walk at a segment whose marker was read.
  SegmentIterator(const SegmentPlace& at, const uint8_t* end)
      : cur_(at.body), end_(end), segment_(at.body - 2), marker_(at.marker) {}

  // The SOI marker that opens a stream.
  [[nodiscard]] int begin() { return next(MarkerContext::SOI); }
  // The next marker, as the context allows.
  [[nodiscard]] int next(MarkerContext context);

  uint16_t marker() const { return marker_; }
  const uint8_t* segment() const { return segment_; }  // the current marker's first byte
  const uint8_t*& cursor() { return cur_; }
  const uint8_t* end() const { return end_; }

  // The current segment's rest passed over by its length field; one byte at least must follow.
  [[nodiscard]] int skip();
  // The current COM segment's text up to its first NUL.
  [[nodiscard]] int read_comment(std::string& text);
  // The current table or comment segment read by its contents into the tables.
  [[nodiscard]] int read_table(TransformTable& dtt, QuantTable& dqt, HuffTableSet& dht);
  // After a block header: passes over the coded data to the marker that ends it (or to the
  // end of the stream).
  void skip_coded_data();
  // Whether the segment read last (body at `body`) ended where its length field says, so
  // that a walk by lengths would have met the same next marker.
  bool ended_at_its_length(const uint8_t* body) const;

 private:
  const uint8_t* cur_;
  const uint8_t* end_;
  const uint8_t* segment_ = nullptr;
  uint16_t marker_ = 0;
};

}  // namespace rp::wsq
