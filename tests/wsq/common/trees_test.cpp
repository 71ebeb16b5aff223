// Wavelet and subband trees.
#include "wsq/trees.h"

#include <gtest/gtest.h>

#include <vector>

using namespace rp::wsq;

// Builds both trees for 500x600 and checks chosen nodes and subbands. Each split gives the first
// half the extra sample: node 15's 63x75 comes from 125x150, and node 19's 32x38 comes from 63x75
// as (63+1)/2 and (75+1)/2.
TEST(Trees, WorkedExample500x600) {
  WaveletTree w;
  SubbandTree q;
  build_trees(w, q, 500, 600);
  struct NodeCase {
    // Node index, origin, size, then the row and column inversion flags as 0 or 1.
    int n, x, y, dx, dy, ir, ic;
  };
  const NodeCase nodes[] = {
      {0, 0, 0, 500, 600, 0, 0},   {1, 0, 0, 250, 300, 0, 0},   {4, 125, 0, 125, 150, 1, 0},
      {5, 0, 150, 125, 150, 0, 1}, {15, 0, 0, 63, 75, 0, 0},    {16, 63, 0, 62, 75, 1, 0},
      {19, 0, 0, 32, 38, 0, 0},
  };
  for (const NodeCase& c : nodes) {
    const WaveletNode& n = w[c.n];
    EXPECT_EQ((std::vector<int>{n.x, n.y, n.dx, n.dy, n.ir, n.ic}),
              (std::vector<int>{c.x, c.y, c.dx, c.dy, c.ir, c.ic}))
        << "node " << c.n;
  }
  struct BandCase {
    int k, x, y, lx, ly;
  };
  // Subband 0 is half of node 19's 32x38, rounded up to 16x19. Subbands 51 and 59 span 125x150,
  // each side half of node 1's 250x300.
  const BandCase bands[] = {
      {0, 0, 0, 16, 19},      {4, 32, 0, 31, 38},     {5, 0, 38, 32, 37},
      {19, 125, 0, 31, 38},   {24, 218, 0, 32, 38},   {45, 0, 262, 32, 38},
      {51, 125, 150, 125, 150}, {59, 125, 450, 125, 150},
  };
  for (const BandCase& c : bands) {
    const Subband& s = q[c.k];
    EXPECT_EQ((std::vector<int>{s.x, s.y, s.lx, s.ly}), (std::vector<int>{c.x, c.y, c.lx, c.ly}))
        << "subband " << c.k;
  }
}

// Each list names the nodes whose flag is set. std::count gives 1 for a listed node and 0
// otherwise, so every other node must have its flag clear.
TEST(Trees, InversionFlags) {
  WaveletTree w;
  build_wavelet_tree(w, 500, 600);
  const std::vector<int> ir{2, 4, 7, 9, 11, 13, 16, 18};
  const std::vector<int> ic{3, 5, 8, 9, 12, 13, 17, 18};
  for (int n = 0; n < kWTreeLength; ++n) {
    EXPECT_EQ(w[n].ir, std::count(ir.begin(), ir.end(), n)) << n;
    EXPECT_EQ(w[n].ic, std::count(ic.begin(), ic.end(), n)) << n;
  }
}

// With 502 columns node 1 is 251 wide, which splits as 126 and 125. Node 4 gets the 125, which
// splits as 63 and 62, and the 63 lands on nodes 7 and 9.
TEST(Trees, OddNode4Width) {
  WaveletTree w;
  build_wavelet_tree(w, 502, 600);
  ASSERT_EQ(w[1].dx, 251);
  ASSERT_EQ(w[4].dx, 125);
  EXPECT_EQ(w[6].dx, 62);
  EXPECT_EQ(w[8].dx, 62);
  EXPECT_EQ(w[7].dx, 63);
  EXPECT_EQ(w[9].dx, 63);
}

// Each pixel is marked with the subband covering it. A pixel claimed twice, a rectangle past the
// image or a pixel left at -1 fails, so every size, 1x1 and odd sides included, must be covered
// exactly once.
TEST(Trees, SubbandsTileTheImage) {
  const std::pair<int, int> sizes[] = {{500, 600}, {501, 603}, {97, 131}, {65, 65},  {64, 64},
                                       {49, 50},   {1, 1},     {2, 3},    {1001, 333}, {1600, 1000},
                                       {545, 622}, {416, 416}, {1023, 1025}};
  for (auto [width, height] : sizes) {
    WaveletTree w;
    SubbandTree q;
    build_trees(w, q, width, height);
    std::vector<int> owner(static_cast<size_t>(width) * height, -1);
    bool ok = true;
    for (int k = 0; k < kQTreeLength && ok; ++k) {
      const Subband& s = q[k];
      ASSERT_GE(s.lx, 0);
      ASSERT_GE(s.ly, 0);
      for (int y = s.y; y < s.y + s.ly && ok; ++y)
        for (int x = s.x; x < s.x + s.lx; ++x) {
          ASSERT_TRUE(x < width && y < height) << width << "x" << height << " subband " << k;
          int& o = owner[static_cast<size_t>(y) * width + x];
          if (o != -1) {
            ADD_FAILURE() << width << "x" << height << ": subbands " << o << " and " << k
                          << " overlap at " << x << "," << y;
            ok = false;
            break;
          }
          o = k;
        }
    }
    EXPECT_EQ(std::count(owner.begin(), owner.end(), -1), 0) << width << "x" << height;
  }
}

// Subband 59's right edge is at 32768, the (65535+1)/2 columns of the low half, and its bottom
// edge is at the full height.
TEST(Trees, LargeSidesKeepExactOrigins) {
  WaveletTree w;
  SubbandTree q;
  build_trees(w, q, 65535, 50000);
  // Subband 59 is the bottom-left quarter's bottom-right part, far past 32767.
  EXPECT_EQ(q[59].x + q[59].lx, 32768);
  EXPECT_EQ(q[59].y + q[59].ly, 50000);
  EXPECT_GT(q[59].y, 32767);
}

// Subbands below kNumSubbands get Q 1. The counts come to 18750 (one 125x150 area), 56250 (three)
// and 150000 (eight), which is 225000 against 300000 pixels.
TEST(Trees, BlockSizes) {
  WaveletTree w;
  SubbandTree q;
  build_trees(w, q, 500, 600);
  QuantParams quant;
  quant.Q.fill(0.0f);
  for (int k = 0; k < kNumSubbands; ++k) quant.Q[k] = 1.0f;
  int32_t s1, s2, s3;
  block_coefficient_counts(s1, s2, s3, quant, w, q);
  EXPECT_EQ(s1, 18750);
  EXPECT_EQ(s2, 56250);
  EXPECT_EQ(s3, 150000);
  EXPECT_EQ(s1 + s2 + s3, 225000);

  // Subbands whose Q is 0 carry nothing.
  quant.Q[0] = 0.0f;
  quant.Q[51] = 0.0f;
  quant.Q[59] = 0.0f;
  block_coefficient_counts(s1, s2, s3, quant, w, q);
  // Subband 0 (16x19) drops from the first count; subbands 51 and 59, each 125x150, drop from the
  // second and third.
  EXPECT_EQ(s1, 18750 - 16 * 19);
  EXPECT_EQ(s2, 56250 - 125 * 150);
  EXPECT_EQ(s3, 150000 - 125 * 150);
}
