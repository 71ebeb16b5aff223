#include "wsq/decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "wsq/dec_huffman.h"
#include "wsq/errors.h"
#include "wsq/heap_array.h"
#include "wsq/kernels.h"
#include "wsq/nistcom.h"
#include "wsq/segments.h"
#include "wsq/stream.h"
#include "wsq/synthesis.h"
#include "wsq/unquantize.h"

namespace rp::wsq {
namespace {

// Decimal text to integer: leading white space, an optional sign, then digits up to the first
// other character (0 when there are none). Values beyond 32 bits saturate.
int32_t decimal_to_int(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

int read_frame(DecodeContext& ctx, const uint8_t*& cur, const uint8_t* end) {
  SegmentIterator it(cur, end);
  ctx.nistcom_from = {};
  ctx.pickup = {};
  HeaderComments& comments = ctx.pickup.comments_before_frame;
  bool by_length = true;  // every segment so far ended where its length field says
  const auto done = [&](int ret) {
    cur = it.cursor();
    return ret;
  };
  if (int ret = it.begin()) return done(ret);
  if (int ret = it.next(MarkerContext::TablesOrSOF)) return done(ret);
  while (it.marker() != kSofMarker) {
    const uint8_t* const body = it.cursor();
    if (by_length && !ctx.nistcom_from && it.marker() == kComMarker && holds_nistcom(body, end))
      ctx.nistcom_from = {kComMarker, body};
    if (it.marker() == kComMarker) {
      // Read here rather than by read_table (which reads a comment the same way and drops
      // it) to keep its text for the comment pass.
      std::string text;
      if (int ret = it.read_comment(text)) return done(ret);
      ++comments.com_segments;
      comments.last_read = true;
      comments.last_text = std::move(text);
    } else if (int ret = it.read_table(ctx.dtt, ctx.dqt, ctx.dht)) {
      return done(ret);
    }
    by_length = by_length && it.ended_at_its_length(body);
    if (int ret = it.next(MarkerContext::TablesOrSOF)) return done(ret);
  }
  if (by_length) {
    if (!ctx.nistcom_from) ctx.nistcom_from = {kSofMarker, it.cursor()};
    ctx.pickup.comments_from = {kSofMarker, it.cursor()};
  }
  return done(getc_sof_segment(ctx.frm, it.cursor(), end));
}

uint8_t* conv_flt_2_img_in_place(float* fdata, int64_t n, float m_shift, float r_scale,
                                 const Kernels& kern) {
  uint8_t* const out = reinterpret_cast<uint8_t*>(fdata);
  // The first pixels overwrite the floats they come from: those are converted from a copy.
  constexpr int64_t kHead = 64;
  float head[kHead];
  const int64_t first = std::clamp<int64_t>(n, 0, kHead);
  std::memcpy(head, fdata, static_cast<size_t>(first) * sizeof(float));
  kern.float_to_pixels(out, head, first, m_shift, r_scale);
  // Then pixels i .. i + m - 1 (bytes i .. i + m - 1) from floats i .. i + m - 1 (bytes 4 i ..
  // 4 (i + m) - 1): apart while m <= 3 i, and every byte written so far lies below byte i, so
  // no float is overwritten before it is read.
  for (int64_t i = first; i < n;) {
    const int64_t m = std::min(3 * i, n - i);
    kern.float_to_pixels(out + i, fdata + i, m, m_shift, r_scale);
    i += m;
  }
  return out;
}

int read_stream_ppi(int32_t& oppi, const uint8_t* idata, int32_t ilen) {
  return read_stream_ppi(oppi, SegmentPlace{}, idata, ilen);
}

int read_stream_ppi(int32_t& oppi, const SegmentPlace& from, const uint8_t* idata,
                    int32_t ilen) {
  FetPtr fet;
  if (int ret = from ? find_nistcom_comment(fet, from, idata + (ilen > 0 ? ilen : 0))
                     : find_nistcom_comment(fet, idata, ilen))
    return ret;
  if (!fet) {
    oppi = -1;
    return 0;
  }
  std::optional<std::string> value;
  if (int ret = extractfet_ret(value, "PPI", *fet)) return ret;
  oppi = value ? decimal_to_int(*value) : -1;
  return 0;
}

namespace {

// The decode; `pickup` (may be null) receives where the comment pass can go on. Without one,
// the comment text read before the frame is let go before the planes are allocated.
int decode_mem(uint8_t*& odata, int32_t& owidth, int32_t& oheight, int32_t& odepth, int32_t& oppi,
               int32_t& lossyflag, int32_t& encoder, int32_t& software, const uint8_t* idata,
               int32_t ilen, const DecodeLimits& limits, HeaderPickup* pickup) {
  if (!idata || ilen < 0) ilen = 0;
  const uint8_t* cur = idata;
  const uint8_t* const end = idata + ilen;
  DecodeContext ctx;

  if (pickup) *pickup = {};
  if (int ret = read_frame(ctx, cur, end)) return ret;
  if (pickup) *pickup = std::move(ctx.pickup);
  ctx.pickup = {};
  const int32_t width = ctx.frm.width;
  const int32_t height = ctx.frm.height;
  if (width < kMinDecodeSide || height < kMinDecodeSide) {
    return RP_WSQ_FAIL(kFrameTooSmall, width, height, kMinDecodeSide);
  }
  const int64_t num_pix = int64_t{width} * height;
  if (num_pix > limits.max_pixels) {
    return RP_WSQ_FAIL(kFrameTooLarge, width, height,
                       static_cast<long long>(limits.max_pixels));
  }
  const size_t npix = static_cast<size_t>(num_pix);

  int32_t ppi;
  if (int ret = read_stream_ppi(ppi, ctx.nistcom_from, idata, ilen)) return ret;

  build_trees(ctx.w_tree, ctx.q_tree, width, height);

  // Coefficients a stream never writes (data ending early) stay 0.
  auto qdata = heap_array<int16_t>(npix, true);
  if (!qdata) {
    return RP_WSQ_FAIL(kNoMemoryCoefficients);
  }
  if (int ret = huffman_decode_data_mem(qdata.get(), ctx.dtt, ctx.dqt, ctx.dht, ctx.q_tree, width,
                                        height, cur, end))
    return ret;

  // Only the coded subbands' coefficients are read from here on (never those of 60 .. 63, a
  // quarter of the picture): the rest of the plane is let go before the float plane is taken,
  // which leaves room for the zero-row flags below within the peak.
  int64_t coded = 0;
  for (int k = 0; k < kNumSubbands; ++k)
    if (ctx.dqt.q[k] != 0.0f) coded += int64_t{ctx.q_tree[k].lx} * ctx.q_tree[k].ly;
  if (coded < num_pix) {
    // Shrinking keeps the values in place; should it fail, the whole plane serves.
    if (void* shrunk = std::realloc(qdata.get(), static_cast<size_t>(std::max<int64_t>(coded, 1)) *
                                                     sizeof(int16_t))) {
      (void)qdata.release();
      qdata.reset(static_cast<int16_t*>(shrunk));
    }
  }

  auto fdata = heap_array<float>(npix, false);  // unquantize writes every element
  if (!fdata) {
    return RP_WSQ_FAIL(kNoMemoryUnquantized);
  }
  // Which subband rows are zero, told by unquantization (a few bytes per row) so that the
  // reconstruction need not look for them.
  SubbandZeroRows zero_rows;
  if (!zero_rows.reserve(ctx.q_tree)) return RP_WSQ_FAIL(kNoMemoryUnquantized);
  if (int ret = unquantize(fdata.get(), ctx.dqt, ctx.q_tree, qdata.get(), width, height,
                           zero_rows))
    return ret;
  qdata.reset();

  // Pixels are made row by row as the last node finishes them where the pixel plane and the
  // reconstruction's scratch together take no more than the coefficients did (the peak stays
  // that of unquantization); otherwise the float plane is reconstructed, converted to pixels in
  // its own memory and shrunk to the pixel plane.
  SynthesisPlans plans;
  if (int ret = plan_reconstruction(plans, width, height, ctx.w_tree, kWTreeLength, ctx.dtt))
    return ret;
  // (the zero-row flags stay beside the scratch)
  const bool along =
      reconstruct_scratch_bytes(plans, width, height) + zero_rows.bytes() <= num_pix;
  HeapArray<uint8_t> cdata;
  int64_t held = num_pix;  // bytes of the plane handed out
  if (along) {
    cdata = heap_array<uint8_t>(npix, false);
    if (!cdata) return RP_WSQ_FAIL(kNoMemoryPixels);
    if (int ret = wsq_reconstruct_to_pixels(cdata.get(), fdata.get(), width, height, ctx.w_tree,
                                            kWTreeLength, ctx.dtt, ctx.frm.m_shift,
                                            ctx.frm.r_scale, plans, &zero_rows))
      return ret;
    fdata.reset();
  } else {
    if (int ret = wsq_reconstruct(fdata.get(), width, height, ctx.w_tree, kWTreeLength, ctx.dtt,
                                  plans, &zero_rows))
      return ret;
    conv_flt_2_img_in_place(fdata.get(), num_pix, ctx.frm.m_shift, ctx.frm.r_scale, kernels());
    // Shrinking leaves the pixels in place; should it fail, the whole block serves.
    void* const whole = fdata.release();
    void* const shrunk = std::realloc(whole, npix);
    cdata.reset(static_cast<uint8_t*>(shrunk ? shrunk : whole));
    if (!shrunk) held = 4 * num_pix;
  }
  // Only the pixel plane is held now: the plans may take up to the rest of the peak.
  keep_reconstruction_plans(plans, 6 * num_pix - held);
  odata = cdata.release();
  owidth = width;
  oheight = height;
  odepth = 8;
  oppi = ppi;
  lossyflag = 1;
  encoder = ctx.frm.wsq_encoder;
  software = ctx.frm.software;
  return 0;
}

}  // namespace

int wsq_decode_mem(uint8_t*& odata, int32_t& owidth, int32_t& oheight, int32_t& odepth,
                   int32_t& oppi, int32_t& lossyflag, int32_t& encoder, int32_t& software,
                   const uint8_t* idata, int32_t ilen, const DecodeLimits& limits) {
  return decode_mem(odata, owidth, oheight, odepth, oppi, lossyflag, encoder, software, idata, ilen,
                    limits, nullptr);
}

int wsq_decode_mem(uint8_t*& odata, int32_t& owidth, int32_t& oheight, int32_t& odepth,
                   int32_t& oppi, int32_t& lossyflag, int32_t& encoder, int32_t& software,
                   const uint8_t* idata, int32_t ilen, const DecodeLimits& limits,
                   HeaderPickup& pickup) {
  return decode_mem(odata, owidth, oheight, odepth, oppi, lossyflag, encoder, software, idata, ilen,
                    limits, &pickup);
}

namespace {

// The comment pass from the segment the iterator stands on; a failure ends it with what it
// gathered.
int gather_comments(HeaderComments& out, SegmentIterator& it) {
  while (it.marker() != kSobMarker) {
    if (it.marker() == kComMarker) {
      ++out.com_segments;
      out.last_read = false;
      out.last_text.clear();
      if (it.read_comment(out.last_text)) return 0;
      out.last_read = true;
    } else if (it.skip()) {
      return 0;
    }
    if (it.next(MarkerContext::AnyMarker)) return 0;
  }
  return 0;
}

}  // namespace

int read_header_comments(HeaderComments& out, const uint8_t* idata, int32_t ilen) {
  if (!idata || ilen < 0) ilen = 0;
  SegmentIterator it(idata, idata + ilen);
  if (int ret = it.begin()) return ret;
  if (int ret = it.next(MarkerContext::AnyMarker)) return ret;
  return gather_comments(out, it);
}

int read_header_comments(HeaderComments& out, const HeaderPickup& pickup, const uint8_t* idata,
                         int32_t ilen) {
  if (!pickup.comments_from) return read_header_comments(out, idata, ilen);
  if (!idata || ilen < 0) ilen = 0;
  const HeaderComments& before = pickup.comments_before_frame;
  if (before.com_segments > 0) {
    out.com_segments += before.com_segments;
    out.last_read = before.last_read;
    out.last_text = before.last_text;
  }
  SegmentIterator it(pickup.comments_from, idata + ilen);
  return gather_comments(out, it);
}

}  // namespace rp::wsq
