// The WSQ decoder: one complete stream in memory to an 8-bit gray image.
#pragma once

#include <cstdint>
#include <string>

#include "wsq/segment_iter.h"
#include "wsq/tables.h"
#include "wsq/trees.h"

namespace rp::wsq {

struct Kernels;

// Every frame side must be at least this long: narrower frames give wavelet nodes of fewer
// than 4 samples, which the line synthesis does not define.
inline constexpr int32_t kMinDecodeSide = 49;
// Largest frame decoded, in pixels: 2^27 (134 million), three times a full-palm scan at
// 1000 ppi (about 5500 x 8000). Decoding needs about 6 bytes per pixel at its peak, so a
// hostile header alone can ask for at most about 1 GiB.
inline constexpr int64_t kMaxDecodePixels = int64_t{1} << 27;

struct DecodeLimits {
  int64_t max_pixels = kMaxDecodePixels;
};

// What the comment pass reports (read_header_comments).
struct HeaderComments {
  int com_segments = 0;     // COM segments met
  bool last_read = false;   // the last of them was read whole into last_text
  std::string last_text;
};

// What the comment pass needs to pick up read_frame's walk instead of walking the header
// again: the COM segments before SOF, and SOF as the place to go on from. Set only when every
// segment before SOF ended where its length field says (then the pass, which walks by
// lengths, meets the same markers); comments_from stays empty otherwise.
struct HeaderPickup {
  HeaderComments comments_before_frame;
  SegmentPlace comments_from;
};

// The codec state of one decode. Each decode starts from a fresh one: no filters, no
// quantization table, no Huffman table; a stream carries its own.
struct DecodeContext {
  TransformTable dtt;
  QuantTable dqt;
  HuffTableSet dht;
  FrameHeader frm;
  WaveletTree w_tree;
  SubbandTree q_tree;
  // Where the NIST_COM search picks up read_frame's walk instead of walking the header again:
  // the first segment it would look into (a COM holding a NIST_COM block, else SOF), set only
  // when every segment before it ended where its length field says (then the search, which
  // walks by lengths, meets the same markers). Empty otherwise: the search walks from SOI.
  SegmentPlace nistcom_from;
  HeaderPickup pickup;
};

// The first steps of a decode: SOI, the tables before the frame (read by their contents),
// the frame header into ctx.frm; cur ends just past the frame header. 0 or the first
// failure's code. Also sets ctx.nistcom_from.
[[nodiscard]] int read_frame(DecodeContext& ctx, const uint8_t*& cur, const uint8_t* end);

// Decodes a stream. On success returns 0 and writes every output: pixels (malloc'ed,
// width * height bytes, top row first; the caller frees it), depth 8, ppi from the NIST_COM
// comment (-1 without one), lossy flag 1, the frame header's encoder and implementation
// numbers. On failure returns the first failure's code and writes no output.
// Frames with a side below kMinDecodeSide fail with -22, frames above limits.max_pixels with
// -23, both before anything is allocated.
[[nodiscard]] int wsq_decode_mem(uint8_t*& odata, int32_t& owidth, int32_t& oheight,
                                 int32_t& odepth, int32_t& oppi, int32_t& lossyflag,
                                 int32_t& encoder, int32_t& software, const uint8_t* idata,
                                 int32_t ilen, const DecodeLimits& limits = {});
// The same, also handing back what the comment pass needs to pick up this decode's walk of
// the header (whenever the frame header was read, whether or not the decode succeeded).
[[nodiscard]] int wsq_decode_mem(uint8_t*& odata, int32_t& owidth, int32_t& oheight,
                                 int32_t& odepth, int32_t& oppi, int32_t& lossyflag,
                                 int32_t& encoder, int32_t& software, const uint8_t* idata,
                                 int32_t ilen, const DecodeLimits& limits, HeaderPickup& pickup);

// conv_flt_2_img of n floats into their own memory: pixel i goes to byte i of fdata, with the
// values kern.float_to_pixels gives; returns fdata as bytes (what lies past byte n is
// unspecified).
uint8_t* conv_flt_2_img_in_place(float* fdata, int64_t n, float m_shift, float r_scale,
                                 const Kernels& kern);

// The PPI entry of the stream's NIST_COM comment: -1 when the stream has no such comment or
// the entry has no value; fails with -2 when the entry is missing.
[[nodiscard]] int read_stream_ppi(int32_t& oppi, const uint8_t* idata, int32_t ilen);
// The same, with the NIST_COM search picking up at `from` when it is set (read_frame's
// ctx.nistcom_from): the same result and messages without walking the header again.
[[nodiscard]] int read_stream_ppi(int32_t& oppi, const SegmentPlace& from, const uint8_t* idata,
                                  int32_t ilen);

// The comment pass: walks the segments before the first block and reports the COM segments
// met on the way. Fails with the code of the first two markers (-40, -88, -91, -92); a failure
// later in the walk ends it with what was gathered and a result of 0.
[[nodiscard]] int read_header_comments(HeaderComments& out, const uint8_t* idata, int32_t ilen);
// The same pass picking up a decode's walk when it can (pickup.comments_from set): the same
// result and messages without walking the header again.
[[nodiscard]] int read_header_comments(HeaderComments& out, const HeaderPickup& pickup,
                                       const uint8_t* idata, int32_t ilen);

}  // namespace rp::wsq
