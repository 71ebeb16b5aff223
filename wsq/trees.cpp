/*
 * Computes, from width and height alone, where each wavelet filter step and each subband lies.
 * build_wavelet_tree splits node 0 (the whole image) into nodes 1 .. 3, then node 1 and its
 * descendants into nodes 4 .. 19. build_subband_tree carves the 64 subbands out of nodes 0, 4, 5,
 * 14 and 19, so it must run after the wavelet tree is built. block_coefficient_counts then totals
 * subband areas per coded block.
 */
#include "wsq/trees.h"

namespace rp::wsq {
namespace {

// Two ways of splitting a length into a first and a second part.
struct Split {
  int32_t first, second;
};
// ceil_first gives an odd sample to the first part and floor_first to the second: length 5 splits
// 3 + 2 and 2 + 3.
Split ceil_first(int32_t len) { return {(len + 1) / 2, len - (len + 1) / 2}; }
Split floor_first(int32_t len) { return {len / 2, len - len / 2}; }

struct Rect {
  int32_t x, y, lx, ly;
};

// Four-way split in the order top-left, top-right, bottom-left, bottom-right.
void split4(const Rect& r, Split sx, Split sy, Rect out[4]) {
  out[0] = {r.x, r.y, sx.first, sy.first};
  out[1] = {r.x + sx.first, r.y, sx.second, sy.first};
  out[2] = {r.x, r.y + sy.first, sx.first, sy.second};
  out[3] = {r.x + sx.first, r.y + sy.first, sx.second, sy.second};
}

Rect rect_of(const WaveletNode& n) { return {n.x, n.y, n.dx, n.dy}; }

void set_node(WaveletNode& n, const Rect& r) {
  n.x = r.x;
  n.y = r.y;
  n.dx = r.lx;
  n.dy = r.ly;
}

void set_subband(Subband& s, const Rect& r) { s = {r.x, r.y, r.lx, r.ly}; }

// Sixteen subbands from one node: the node is split into quadrants (floor-first along a
// direction whose flag is set), and each quadrant four ways so that an odd sample goes to the
// outer side of the group.
void group16(SubbandTree& q_tree, int p, const WaveletNode& node, int rw, int cl) {
  const Rect r = rect_of(node);
  // The flags each caller passes match the split build_wavelet_tree made of the same node, so the
  // four quadrants coincide with that node's children.
  const Split sx = cl ? floor_first(r.lx) : ceil_first(r.lx);
  const Split sy = rw ? floor_first(r.ly) : ceil_first(r.ly);
  Rect quad[4];
  split4(r, sx, sy, quad);
  for (int q = 0; q < 4; ++q) {
    const bool left = (q == 0 || q == 2);
    const bool top = (q == 0 || q == 1);
    Rect parts[4];
    split4(quad[q], left ? ceil_first(quad[q].lx) : floor_first(quad[q].lx),
           top ? ceil_first(quad[q].ly) : floor_first(quad[q].ly), parts);
    for (int k = 0; k < 4; ++k) set_subband(q_tree[p + 4 * q + k], parts[k]);
  }
}

void group4(SubbandTree& q_tree, int p, const WaveletNode& node) {
  const Rect r = rect_of(node);
  Rect parts[4];
  split4(r, ceil_first(r.lx), ceil_first(r.ly), parts);
  for (int k = 0; k < 4; ++k) set_subband(q_tree[p + k], parts[k]);
}

int64_t area(const Subband& s) { return int64_t{s.lx} * s.ly; }

}  // namespace

void build_wavelet_tree(WaveletTree& w, int32_t width, int32_t height) {
  w = WaveletTree{};
  for (int n : {2, 4, 7, 9, 11, 13, 16, 18}) w[n].ir = 1;
  for (int n : {3, 5, 8, 9, 12, 13, 17, 18}) w[n].ic = 1;

  Rect parts[4];
  set_node(w[0], {0, 0, width, height});
  // parts[3], the bottom-right quadrant, gets no node. Width 5, height 3 gives node 1 at (0,0) 3 x
  // 2, node 2 at (3,0) 2 x 2 and node 3 at (0,2) 3 x 1.
  split4(rect_of(w[0]), ceil_first(width), ceil_first(height), parts);
  set_node(w[1], parts[0]);
  set_node(w[2], parts[1]);
  set_node(w[3], parts[2]);

  // Node 1's bottom-right quarter gets no node either; it becomes subband 51.
  split4(rect_of(w[1]), ceil_first(w[1].dx), ceil_first(w[1].dy), parts);
  set_node(w[4], parts[1]);
  set_node(w[5], parts[2]);
  set_node(w[14], parts[0]);

  split4(rect_of(w[4]), floor_first(w[4].dx), ceil_first(w[4].dy), parts);
  for (int k = 0; k < 4; ++k) set_node(w[6 + k], parts[k]);

  split4(rect_of(w[5]), ceil_first(w[5].dx), floor_first(w[5].dy), parts);
  for (int k = 0; k < 4; ++k) set_node(w[10 + k], parts[k]);

  split4(rect_of(w[14]), ceil_first(w[14].dx), ceil_first(w[14].dy), parts);
  for (int k = 0; k < 4; ++k) set_node(w[15 + k], parts[k]);

  // Node 19 is the top-left part of a ceil-first split of node 15, whose origin is (0, 0).
  set_node(w[19], {0, 0, (w[15].dx + 1) / 2, (w[15].dy + 1) / 2});
}

void build_subband_tree(const WaveletTree& w, SubbandTree& q_tree) {
  q_tree = SubbandTree{};
  // Later groups overwrite subbands that earlier ones set: 48 .. 50 come from node 5's group
  // and 0 .. 3 from node 19's.
  group16(q_tree, 3, w[14], 0, 0);
  group16(q_tree, 19, w[4], 0, 1);
  // Node 0's group lays 48 .. 51 over node 1, 52 .. 59 over nodes 2 and 3, and 60 .. 63 over the
  // dropped quadrant; 51, node 1's bottom-right quarter, is the only one of 48 .. 51 that
  // survives.
  group16(q_tree, 48, w[0], 0, 0);
  group16(q_tree, 35, w[5], 1, 0);
  group4(q_tree, 0, w[19]);
}

void build_trees(WaveletTree& w_tree, SubbandTree& q_tree, int32_t width, int32_t height) {
  build_wavelet_tree(w_tree, width, height);
  build_subband_tree(w_tree, q_tree);
}

void block_coefficient_counts(int32_t& qsize1, int32_t& qsize2, int32_t& qsize3,
                              const QuantParams& quant, const WaveletTree& w,
                              const SubbandTree& q_tree) {
  int64_t s1 = int64_t{w[14].dx} * w[14].dy;
  // Block 2 is node 4 plus the strip of node 1 of height node 5's dy, which holds node 5 and
  // subband 51. Products are 64-bit because 65535 x 65535 exceeds 32 bits. Width 5, height 3: s1 =
  // 2, s2 = 3 + 1 = 4, s3 = 4 + 3 = 7.
  int64_t s2 = int64_t{w[5].dy} * w[1].dx + int64_t{w[4].dx} * w[4].dy;
  int64_t s3 = int64_t{w[2].dx} * w[2].dy + int64_t{w[3].dx} * w[3].dy;
  for (int k = 0; k < kNumSubbands; ++k) {
    // Subbands 60 .. 63 were never counted, so only uncoded subbands below 60 are subtracted.
    if (quant.Q[k] != 0.0f) continue;
    if (k < 19)
      s1 -= area(q_tree[k]);
    else if (k < 52)
      s2 -= area(q_tree[k]);
    else
      s3 -= area(q_tree[k]);
  }
  qsize1 = static_cast<int32_t>(s1);
  qsize2 = static_cast<int32_t>(s2);
  qsize3 = static_cast<int32_t>(s3);
}

}  // namespace rp::wsq
