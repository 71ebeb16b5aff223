// The bit rate's one conversion from double to float, and every encoding export coding a
// rate at that float: the stream function, the WSQ save of SaveBMPToFile (both flavours'
// save paths) and rp_wsq_encode.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "api/bitrate.h"
#include "common/library.h"
#include "platform/diag.h"
#include "wsq/encoder.h"
#include "wsq/encode/encode_helpers.h"

using rp::test::Flavour;
using rp::test::Gray;
using rp::test::Library;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct RateCase {
  const char* what;
  double rate;
  float expected;
};

// Rates where a conversion of its own would go astray: ties, underflow, the edge of the float
// range, signed zeros, infinities and NaNs.
const RateCase kRates[] = {
    {"the default", 0.75, 0.75f},
    {"no exact float", 0.1, 0x1.99999ap-4f},
    {"tie below, to even", 1.0 + 0x1p-24, 1.0f},
    {"tie above, to even", 1.0 + 0x3p-24, 1.0f + 0x1p-22f},
    {"just above a tie", 1.0 + 0x1p-24 + 0x1p-50, 1.0f + 0x1p-23f},
    {"negative", -0.75, -0.75f},
    {"negative zero", -0.0, -0.0f},
    {"a float subnormal", 0x1p-140, 0x1p-140f},
    {"subnormal tie, to even", 0x1.8p-149, 0x1p-148f},
    {"half the least subnormal", 0x1p-150, 0.0f},
    {"below every float", 1e-50, 0.0f},
    {"below every float, negative", -1e-50, -0.0f},
    {"FLT_MAX", FLT_MAX, FLT_MAX},
    {"past FLT_MAX, short of halfway", 0x1.fffffefp127, FLT_MAX},
    {"halfway past FLT_MAX", 0x1.ffffffp127, kInfF},
    {"halfway past FLT_MAX, negative", -0x1.ffffffp127, -kInfF},
    {"DBL_MAX", DBL_MAX, kInfF},
    {"-DBL_MAX", -DBL_MAX, -kInfF},
    {"infinity", kInf, kInfF},
    {"negative infinity", -kInf, -kInfF},
    {"NaN", kNaN, std::numeric_limits<float>::quiet_NaN()},
    {"negative NaN", -kNaN, std::numeric_limits<float>::quiet_NaN()},
};

TEST(WsqBitrate, NearestFloatTiesToEven) {
  for (const RateCase& c : kRates) {
    EXPECT_EQ(std::bit_cast<uint32_t>(rp::api::wsq_bitrate(c.rate)), std::bit_cast<uint32_t>(c.expected))
        << c.what;
  }
}

using Bytes = std::vector<uint8_t>;

// What the encoder makes of the float: the stream, or empty when it refuses.
Bytes core_stream(const Gray& g, float rate, uint16_t software) {
  const rp::platform::DiagCapture quiet;  // the refusals' lines stay out of the log
  uint8_t* out = nullptr;
  int32_t len = 0;
  if (rp::wsq::wsq_encode_1(&out, &len, rate, g.pixels.data(), g.width, g.height, 8, 500, nullptr,
                            software) != 0)
    return {};
  Bytes stream(out, out + len);
  std::free(out);
  return stream;
}

class BitrateAtEveryExport : public testing::TestWithParam<Flavour> {};

TEST_P(BitrateAtEveryExport, CodesTheSameFloat) {
  Library lib(GetParam());
  rp::test::Captured captured;  // the refusals' lines stay out of the log
  rp::test::capture(lib, captured);
  const Gray g = rp::test::corpus_image("plain_97x131.pgm");
  const uint16_t software = lib.classic() ? 11281 : 11280;

  // The caller's bitmap: the gray in all three bytes, so that both gray rules give it back.
  RidgepakBitmapInfo info{};
  info.width = g.width;
  info.height = -g.height;
  info.bits_per_pixel = 24;
  Bytes rows;
  for (uint8_t v : g.pixels) rows.insert(rows.end(), {v, v, v});
  const size_t row_bytes = static_cast<size_t>(g.width) * 3;
  const size_t stride = (row_bytes + 3) / 4 * 4;
  Bytes padded;
  for (int32_t r = 0; r < g.height; ++r) {
    padded.insert(padded.end(), rows.begin() + static_cast<long>(r * row_bytes),
                  rows.begin() + static_cast<long>((r + 1) * row_bytes));
    padded.resize(padded.size() + stride - row_bytes, 0);
  }
  HBITMAP bitmap = RP_FN(lib, CreateDIBFromPixels)(&info, padded.data(), 0);
  ASSERT_NE(bitmap, nullptr);
  const std::filesystem::path file = lib.dir() / "rate.wsq";
  RP_FN(lib, WriteWSQ_ppi)(500);
  RP_FN(lib, WriteWSQ_comment)(nullptr);

  uint8_t* stream = nullptr;
  for (const RateCase& c : kRates) {
    SCOPED_TRACE(c.what);
    const Bytes expected = core_stream(g, c.expected, software);

    int32_t length = 0;
    ASSERT_EQ(RP_FN(lib, WSQ_encode_stream)(g.pixels.data(), g.width, g.height, c.rate, 500, nullptr,
                                            &stream, &length),
              1);
    EXPECT_EQ(stream ? Bytes(stream, stream + length) : Bytes{}, expected) << "WSQ_encode_stream";

    std::filesystem::remove(file);
    RP_FN(lib, WriteWSQ_bitrate)(c.rate);
    const int32_t saved = RP_FN(lib, SaveBMPToFile)(bitmap, file.c_str(), RIDGEPAK_FORMAT_WSQ);
    EXPECT_EQ(saved, expected.empty() ? 0 : 1) << "SaveBMPToFile";
    if (saved) {
      std::ifstream in(file, std::ios::binary);
      EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), expected) << "SaveBMPToFile";
    }

    // rp_wsq_encode takes positive rates within the float range only (and 0 as the default).
    if (c.rate > 0 && c.rate <= FLT_MAX) {
      rp_options options{};
      options.bitrate = c.rate;
      options.ppi = 500;
      uint8_t* out = nullptr;
      size_t size = 0;
      const int32_t st = RP_FN(lib, rp_wsq_encode)(g.pixels.data(), g.width, g.height, &options, &out, &size);
      EXPECT_EQ(st == RP_OK ? Bytes(out, out + size) : Bytes{}, expected) << "rp_wsq_encode";
      RP_FN(lib, rp_free)(out);
    }
  }
  RP_FN(lib, DeleteDIB)(bitmap);
}

INSTANTIATE_TEST_SUITE_P(Flavours, BitrateAtEveryExport, testing::ValuesIn(rp::test::both_flavours()),
                         rp::test::flavour_param_name);

}  // namespace
