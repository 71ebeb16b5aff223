// The decoder's pixel conversion into the float plane's own memory: at every level present, the
// pixels are those the scalar conversion writes into a separate plane, for planes of every
// length up to a few hundred and for picture-sized ones, with values around and beyond the
// pixel range and values that are not numbers. The plane is exactly n floats, so a read or
// write past it shows under the address sanitizer. Then the decoder's use of it: a picture
// converted in place keeps its reconstruction plans for the next decode, like one whose pixels
// are made along the reconstruction.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wsq/decoder.h"
#include "wsq/kernels.h"
#include "wsq/synthesis.h"
#include "tests/wsq/exact/exact_helpers.h"

namespace rp::wsq {
namespace {

using rp::test::levels_present;

// A float the conversion may meet: mostly around the pixel range once scaled, some on the
// rounding boundaries, some far outside, some not numbers.
float plane_value(std::mt19937& rng, float m_shift, float r_scale) {
  switch (rng() % 12) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return (rng() % 2 ? 1 : -1) * std::numeric_limits<float>::infinity();
    case 2: return std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng);
    case 3: {
      // Whose scaled value lies at a pixel's half step (the 0.5 added decides the pixel).
      const float pixel = static_cast<float>(static_cast<int>(rng() % 258) - 1) - 0.5f;
      return (pixel - m_shift) / r_scale;
    }
    default: {
      const float pixel = std::uniform_real_distribution<float>(-8.0f, 263.0f)(rng);
      return (pixel - m_shift) / r_scale;
    }
  }
}

TEST(InPlacePixels, SameAsScalarIntoSeparatePlaneAtEveryLevel) {
  std::vector<int64_t> lengths;
  for (int64_t n = 1; n <= 300; ++n) lengths.push_back(n);
  // The smallest frame, the small corpus picture, lengths about the copied head and the
  // chunks after it, and a medium picture.
  for (int64_t n : {49 * 49, 97 * 131, 255, 256, 257, 767, 768, 769, 3071, 3072, 3073,
                    500 * 500 + 1})
    lengths.push_back(n);
  const Kernels& ref = kernels_at(SimdLevel::scalar);
  std::mt19937 rng(1409);
  for (SimdLevel level : levels_present()) {
    const Kernels& k = kernels_at(level);
    for (int64_t n : lengths) {
      const float m_shift = std::uniform_real_distribution<float>(60.0f, 200.0f)(rng);
      const float r_scale = std::uniform_real_distribution<float>(0.5f, 120.0f)(rng);
      std::vector<float> plane(static_cast<size_t>(n));
      for (float& v : plane) v = plane_value(rng, m_shift, r_scale);
      std::vector<uint8_t> expected(static_cast<size_t>(n));
      ref.float_to_pixels(expected.data(), plane.data(), n, m_shift, r_scale);

      uint8_t* const pixels = conv_flt_2_img_in_place(plane.data(), n, m_shift, r_scale, k);
      ASSERT_EQ(static_cast<void*>(pixels), static_cast<void*>(plane.data()));
      for (int64_t i = 0; i < n; ++i)
        ASSERT_EQ(pixels[i], expected[static_cast<size_t>(i)])
            << "at " << simd_level_name(level) << ", length " << n << ", pixel " << i
            << ", m_shift " << m_shift << ", r_scale " << r_scale;
    }
  }
}

// The plans a planning for the stream's frame, tree and filters is handed on this thread.
int plan_for_stream(SynthesisPlans& plans, const std::vector<uint8_t>& stream) {
  DecodeContext ctx;
  const uint8_t* cur = stream.data();
  if (int ret = read_frame(ctx, cur, stream.data() + stream.size())) return ret;
  SubbandTree bands;
  build_trees(ctx.w_tree, bands, ctx.frm.width, ctx.frm.height);
  return plan_reconstruction(plans, ctx.frm.width, ctx.frm.height, ctx.w_tree, kWTreeLength,
                             ctx.dtt);
}

TEST(InPlacePixels, DecoderKeepsThePlansForTheNextPicture) {
  // 97 x 131 needs more scratch than its pixel plane takes (pixels converted in place); 500 x 500
  // less (pixels made along).
  for (const auto& [w, h] : {std::pair{97, 131}, std::pair{500, 500}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const rp::test::Coded coded = rp::test::encode(rp::test::noise_image(w, h, 14), 0.75f);
    ASSERT_EQ(coded.result, 0);
    SynthesisPlans plans;
    ASSERT_EQ(plan_for_stream(plans, coded.stream), 0);
    if (plans.literal) GTEST_SKIP() << "the literal walks of the scalar level use no plans";
    const void* const runs = plans.plans[0].runs.get();
    keep_reconstruction_plans(plans, INT64_MAX);
    // The decode borrows the kept plans and gives them back.
    const rp::test::Decoded decoded = rp::test::decode(coded.stream);
    ASSERT_EQ(decoded.result, 0);
    ASSERT_EQ(plan_for_stream(plans, coded.stream), 0);
    EXPECT_EQ(plans.plans[0].runs.get(), runs) << "the decode did not keep the plans";
    keep_reconstruction_plans(plans, 0);
  }
}

}  // namespace
}  // namespace rp::wsq
