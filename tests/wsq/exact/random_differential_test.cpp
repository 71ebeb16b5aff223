// Random pictures through the codec at every instruction-set level present: the stream bytes
// and the decoded pixels must equal those of the plain scalar reference path.
//
// CI runs a small seeded sample. A longer run:
//   RIDGEPAK_DIFF_COUNT=10000 RIDGEPAK_DIFF_SEED=7 build/release/tests/test_wsq_exact
//     --gtest_filter='RandomDifferential.*'
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/wsq/exact/exact_helpers.h"

namespace rp::test {
namespace {

// The order of Kind must match kKindNames, because text() indexes the names by the enum's value;
// make_case draws rng() % 4, so adding a kind means changing all three places.
enum class Kind { noise, smooth, constant, sparse };
const char* const kKindNames[] = {"noise", "smooth", "constant", "sparse"};
// make_case picks one of these seven rates with equal chance and passes it unchanged to the
// encoder.
constexpr float kRates[] = {0.1f, 0.3f, 0.75f, 1.5f, 2.25f, 4.0f, 6.0f};

// Everything a test picture depends on; text() prints the seed, and make_case rebuilds the rest
// from that seed.
struct Case {
  uint32_t seed;
  int32_t width, height;
  Kind kind;
  float rate;
  std::string text() const {
    return std::string(kKindNames[static_cast<int>(kind)]) + " " + std::to_string(width) + "x" +
           std::to_string(height) + " @ " + std::to_string(rate) + " seed " + std::to_string(seed);
  }
};

// The pixels depend only on the Case, because the generator is reseeded from c.seed, so a failing
// case printed by text() rebuilds the same picture.
Gray make_picture(const Case& c) {
  std::mt19937 rng(c.seed);
  Gray g{c.width, c.height, std::vector<uint8_t>(size_t(c.width) * size_t(c.height))};
  switch (c.kind) {
    case Kind::noise:
      for (auto& p : g.pixels) p = static_cast<uint8_t>(rng());
      break;
    case Kind::smooth: {
      // A few slow waves, plus a little noise.
      std::uniform_real_distribution<double> u(0.002, 0.08);
      // Each frequency is 0.002 .. 0.08 radians per pixel; for example, fx = 0.01 gives a
      // horizontal period of about 628 pixels.
      const double fx = u(rng), fy = u(rng), fxy = u(rng);
      for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
          // The terms bound v to 128 ± (60 + 40 + 2), which is 26 .. 230, so the clamp only guards
          // the cast.
          const double v = 128 + 60 * std::sin(fx * x) * std::cos(fy * y) +
                           40 * std::sin(fxy * (x + y)) + static_cast<int>(rng() % 5) - 2;
          g.pixels[size_t(y) * c.width + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
      break;
    }
    case Kind::constant:
      std::fill(g.pixels.begin(), g.pixels.end(), static_cast<uint8_t>(rng()));
      break;
    case Kind::sparse: {
      const uint8_t ground = static_cast<uint8_t>(rng());
      std::fill(g.pixels.begin(), g.pixels.end(), ground);
      // There is about one dot per 200 pixels, plus one so that every picture gets at least one;
      // 65 x 65 = 4225 gives 22 draws. Positions may repeat, so there can be fewer distinct dots.
      const size_t dots = g.pixels.size() / 200 + 1;
      for (size_t i = 0; i < dots; ++i)
        g.pixels[rng() % g.pixels.size()] = static_cast<uint8_t>(rng());
      break;
    }
  }
  return g;
}

// Mostly small sides, sometimes long ones, now and then the extremes.
int32_t pick_side(std::mt19937& rng, int32_t other_side) {
  // r is 0 .. 15. r = 0 (1 in 16) gives the minimum side. r = 1 gives 4000 only when the other
  // side is under 200; otherwise it falls to the next branch. r = 1 .. 3 give 65 .. 1264. Any
  // other r gives 65 .. 324.
  const uint32_t r = rng() % 16;
  int32_t side;
  if (r == 0) side = wsq::kMinEncodeSide;
  else if (r == 1 && other_side < 200) side = 4000;
  else if (r < 4) side = 65 + static_cast<int32_t>(rng() % 1200);
  else side = 65 + static_cast<int32_t>(rng() % 260);
  return side;
}

Case make_case(uint32_t seed) {
  std::mt19937 rng(seed);
  Case c;
  c.seed = seed;
  // Passing 4000 means the width never draws 4000. The height can be 4000 only when the width is
  // under 200, which keeps the largest pictures under 200 x 4000 pixels.
  c.width = pick_side(rng, 4000);
  c.height = pick_side(rng, c.width);
  // The swap lets the long or extreme side land on either axis, so both tall and wide pictures
  // occur.
  if (rng() % 2) std::swap(c.width, c.height);
  c.kind = static_cast<Kind>(rng() % 4);
  c.rate = kRates[rng() % std::size(kRates)];
  return c;
}

// strtoul parses in base 10; a value with no leading digits parses as 0, so setting
// RIDGEPAK_DIFF_COUNT to a word runs no pictures.
uint32_t env_number(const char* name, uint32_t fallback) {
  const char* v = std::getenv(name);
  return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : fallback;
}

TEST(RandomDifferential, EveryLevelMatchesTheScalarReference) {
  const uint32_t count = env_number("RIDGEPAK_DIFF_COUNT", 24);
  // Seed s covers the seeds s * 1000003 onwards. The default (s = 1, count = 24) uses 1000003 ..
  // 1000026, and different s values don't overlap while the count stays below 1000003.
  const uint32_t first_seed = env_number("RIDGEPAK_DIFF_SEED", 1) * 1000003u;
  // levels_present lists scalar first, so levels[0] is the reference and the loop below starts at
  // 1.
  const auto levels = levels_present();
  int compared = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Case c = make_case(first_seed + i);
    const Gray g = make_picture(c);
    Coded reference;
    Decoded reference_pixels;
    {
      // The cap lives only inside this block, so it is restored before the loop sets each vector
      // level's cap.
      LevelCap cap(wsq::SimdLevel::scalar);
      reference = encode(g, c.rate);
      if (reference.result == 0) reference_pixels = decode(reference.stream);
    }
    for (size_t l = 1; l < levels.size(); ++l) {
      LevelCap cap(levels[l]);
      const Coded coded = encode(g, c.rate);
      // The result code must match even when it is a failure, so a level that rejects a picture
      // the scalar path accepts, or the other way round, is caught.
      ASSERT_EQ(coded.result, reference.result) << c.text() << " at " << simd_level_name();
      if (coded.result != 0) continue;
      // The streams must be identical byte for byte, not just decode to the same pixels.
      ASSERT_TRUE(coded.stream == reference.stream) << c.text() << " at " << simd_level_name();
      const Decoded decoded = decode(reference.stream);
      ASSERT_EQ(decoded.result, reference_pixels.result) << c.text() << " at " << simd_level_name();
      ASSERT_TRUE(decoded.pixels == reference_pixels.pixels)
          << c.text() << " at " << simd_level_name();
      // This counts picture-and-level pairs that were fully compared; on a machine with only the
      // scalar level it stays 0.
      ++compared;
    }
  }
  std::printf("%d comparisons of %u pictures at %zu levels against scalar\n", compared, count,
              levels.size() - 1);
}

}  // namespace
}  // namespace rp::test
