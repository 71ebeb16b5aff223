/*
 * Moves one cursor through a WSQ stream by handing it to the segment readers, which advance it.
 * next also records where each marker began, before reading it. skip_coded_data and
 * ended_at_its_length work on the same cursor without calling a reader.
 */
#include "wsq/segment_iter.h"

#include "wsq/segments.h"

namespace rp::wsq {

int SegmentIterator::next(MarkerContext context) {
  segment_ = cur_;
  return getc_marker_wsq(marker_, context, cur_, end_);
}

int SegmentIterator::skip() { return getc_skip_marker_segment(marker_, cur_, end_); }

int SegmentIterator::read_comment(std::string& text) { return getc_comment(text, cur_, end_); }

int SegmentIterator::read_table(TransformTable& dtt, QuantTable& dqt, HuffTableSet& dht) {
  return getc_table_wsq(marker_, dtt, dqt, dht, cur_, end_);
}

void SegmentIterator::skip_coded_data() {
  while (cur_ < end_) {
    if (*cur_ == 0xFF) {
      // A stuffed 0xFF 0x00 is passed over as a data pair. The scan stops on any other 0xFF,
      // including one in the very last byte.
      if (end_ - cur_ >= 2 && cur_[1] == 0x00) {
        cur_ += 2;
        continue;
      }
      return;
    }
    ++cur_;
  }
}

bool SegmentIterator::ended_at_its_length(const uint8_t* body) const {
  if (end_ - body < 2) return false;
  const int length = (body[0] << 8) | body[1];
  // Below 2 the length wraps when skipped; such a segment never ends where it says.
  return length >= 2 && cur_ - body == length;
}

}  // namespace rp::wsq
