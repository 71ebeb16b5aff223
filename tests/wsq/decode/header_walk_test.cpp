// A decode walks the header from SOI once: the NIST_COM search and the comment pass pick up
// where read_frame stopped. Picked up or walked again from SOI, each must give the same
// result, values and messages, on intact and on damaged headers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/capture.h"
#include "common/wsq_fixtures.h"
#include "wsq/decoder.h"
#include "wsq/nistcom.h"

using namespace rp::wsq;
using rp::test::Bytes;
using rp::test::DiagCapture;
using rp::test::make_stream;
using rp::test::StreamBuilder;
using rp::test::StreamOptions;

namespace {

struct PpiRead {
  int ret = 0;
  int32_t ppi = -7;
  std::string diag;
};

// Both ways of reading the PPI and of the comment pass after read_frame; `picked_up` and
// `comments_picked_up` tell whether read_frame left a place to pick up at (false when
// read_frame itself failed or left none).
void compare_both(const Bytes& s, bool& framed, bool& picked_up, bool& comments_picked_up) {
  const auto len = static_cast<int32_t>(s.size());
  DecodeContext ctx;
  const uint8_t* cur = s.data();
  {
    DiagCapture quiet;
    framed = read_frame(ctx, cur, s.data() + s.size()) == 0;
  }
  picked_up = framed && static_cast<bool>(ctx.nistcom_from);
  comments_picked_up = framed && static_cast<bool>(ctx.pickup.comments_from);
  if (!framed) return;
  PpiRead again, resumed;
  {
    DiagCapture diag;
    again.ret = read_stream_ppi(again.ppi, s.data(), len);
    again.diag = diag.text();
  }
  {
    DiagCapture diag;
    resumed.ret = read_stream_ppi(resumed.ppi, ctx.nistcom_from, s.data(), len);
    resumed.diag = diag.text();
  }
  EXPECT_EQ(resumed.ret, again.ret);
  EXPECT_EQ(resumed.ppi, again.ppi);
  EXPECT_EQ(resumed.diag, again.diag);

  // The comment pass, picked up or walked again from SOI.
  HeaderComments walked, picked;
  std::string walked_diag, picked_diag;
  int walked_ret, picked_ret;
  {
    DiagCapture diag;
    walked_ret = read_header_comments(walked, s.data(), len);
    walked_diag = diag.text();
  }
  {
    DiagCapture diag;
    picked_ret = read_header_comments(picked, ctx.pickup, s.data(), len);
    picked_diag = diag.text();
  }
  EXPECT_EQ(picked_ret, walked_ret);
  EXPECT_EQ(picked.com_segments, walked.com_segments);
  EXPECT_EQ(picked.last_read, walked.last_read);
  EXPECT_EQ(picked.last_text, walked.last_text);
  EXPECT_EQ(picked_diag, walked_diag);
}

std::vector<Bytes> headers() {
  std::vector<Bytes> out;
  out.push_back(make_stream(64, 64, {}));
  StreamOptions plain;
  plain.nistcom = false;
  out.push_back(make_stream(64, 64, {}, plain));
  StreamOptions general;
  general.comment = "a general comment";
  out.push_back(make_stream(64, 64, {}, general));
  // Comments between the frame header and the first block, a NIST_COM block among them,
  // one without a PPI entry before the frame.
  const rp::test::CodedTable t = rp::test::CodedTable::flat();
  StreamBuilder b;
  b.soi().com("not NIST_COM").dtt().com("NIST_COM 2\nPIX_WIDTH 64").dqt(rp::test::unit_quantizer());
  b.sof(64, 64).com("general").com("NIST_COM 3\nPPI 300\nLOSSY 1").dht(0, t).sob(0).eoi();
  out.push_back(b.bytes());
  StreamBuilder late;
  late.soi().dtt().dqt(rp::test::unit_quantizer()).sof(64, 64).com("NIST_COM 2\nPPI 1000");
  late.dht(0, t).sob(0).eoi();
  out.push_back(late.bytes());
  return out;
}

TEST(HeaderWalk, PickedUpSearchMatchesAWalkFromSoi) {
  for (const Bytes& s : headers()) {
    bool framed, picked_up, comments_picked_up;
    compare_both(s, framed, picked_up, comments_picked_up);
    EXPECT_TRUE(framed);
    EXPECT_TRUE(picked_up);  // an intact header is walked once
    EXPECT_TRUE(comments_picked_up);
  }
}

TEST(HeaderWalk, DamagedHeadersGiveTheSameResultEitherWay) {
  std::mt19937 rng(20261213);
  int framed_count = 0, picked_up_count = 0, walked_again = 0;
  for (const Bytes& base : headers()) {
    // Damage within the header (the bytes before the first block header), and in its length
    // fields, which decide whether the search can pick up read_frame's walk.
    size_t header_end = base.size();
    std::vector<size_t> lengths;
    for (size_t i = 2; i + 3 < base.size(); ++i) {
      if (base[i] != 0xFF || base[i + 1] < 0xA2 || base[i + 1] > 0xA8) continue;
      if (base[i + 1] == 0xA3) {
        header_end = i + 2;
        break;
      }
      lengths.push_back(i + 2);
    }
    for (int n = 0; n < 400; ++n) {
      Bytes s = base;
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) {
        if (rng() % 2) {
          const size_t at = lengths[rng() % lengths.size()] + rng() % 2;
          s[at] = static_cast<uint8_t>(s[at] + static_cast<int>(rng() % 7) - 3);
          continue;
        }
        const size_t at = rng() % header_end;
        switch (rng() % 3) {
          case 0: s[at] = static_cast<uint8_t>(rng()); break;
          case 1: s[at] = static_cast<uint8_t>(s[at] + 1); break;
          default: s[at] = static_cast<uint8_t>(s[at] - 1); break;
        }
      }
      if (rng() % 4 == 0) s.resize(rng() % s.size());
      SCOPED_TRACE(n);
      bool framed, picked_up, comments_picked_up;
      compare_both(s, framed, picked_up, comments_picked_up);
      framed_count += framed;
      picked_up_count += picked_up;
      walked_again += framed && !picked_up;
    }
  }
  // Both paths must have been taken often enough to mean something.
  EXPECT_GT(picked_up_count, 200);
  EXPECT_GT(walked_again, 20);
  EXPECT_GT(framed_count, picked_up_count);
}

}  // namespace
