// Encoder driver: normalize, decompose, quantize, then write SOI, comments, transform and
// quantization tables, frame header, table 0 with block 1, table 1 with blocks 2 and 3, EOI.
#include "wsq/encoder.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "wsq/analysis.h"
#include "wsq/enc_block.h"
#include "wsq/enc_huffman.h"
#include "wsq/enc_quantize.h"
#include "wsq/errors.h"
#include "wsq/filters.h"
#include "wsq/nistcom.h"
#include "wsq/segments.h"
#include "wsq/stream.h"

namespace rp::wsq {
namespace {

template <class T>
using MallocPtr = std::unique_ptr<T[], FreeDeleter>;

template <class T>
MallocPtr<T> malloc_array(size_t n) {
  return MallocPtr<T>(static_cast<T*>(std::malloc(n * sizeof(T))));
}

[[nodiscard]] int check_arguments(const uint8_t* idata, uint8_t** odata, int32_t* olen, float r,
                                  int32_t width, int32_t height) {
  if (!idata || !odata || !olen) {
    return RP_WSQ_FAIL(kNullEncodeArgument);
  }
  if (width < kMinEncodeSide || height < kMinEncodeSide) {
    return RP_WSQ_FAIL(kImageTooSmall, width, height, kMinEncodeSide);
  }
  if (width > kMaxEncodeSide || height > kMaxEncodeSide ||
      int64_t{width} * height > kMaxEncodePixels) {
    return RP_WSQ_FAIL(kImageTooLarge, width, height, kMaxEncodeSide,
                       static_cast<long long>(kMaxEncodePixels));
  }
  if (!std::isfinite(r)) {
    return RP_WSQ_FAIL(kBitRateNotFinite, static_cast<double>(r));
  }
  return 0;
}

// Huffman table `id` built from the given blocks, then each block coded with it behind its
// own block header.
[[nodiscard]] int put_table_and_blocks(int id, const int16_t* first, const int32_t* lens,
                                       int num_blocks, uint8_t* huff_buf, int32_t huff_cap,
                                       OutBuf& out) {
  EncHuffTable table;
  if (int ret = generate_huff_table(table, first, lens, num_blocks)) return ret;
  if (int ret = putc_dht_segment(id, table.huffbits.data(), table.huffvalues.data(), out))
    return ret;
  const int16_t* block = first;
  for (int b = 0; b < num_blocks; ++b) {
    int32_t hsize = 0;
    const int coded = compress_block(huff_buf, hsize, huff_cap, block, lens[b], kMaxHuffCoeff,
                                     kMaxHuffZeroRun, table.codes);
    const int too_long = error_code(Error::kCodedBlockTooLong);
    if (coded != 0 && coded != too_long) return coded;
    if (int ret = putc_sob_header(id, out)) return ret;
    // A block that outgrew its scratch (as large as the whole stream) cannot fit the stream:
    // putc_bytes refuses it by its length alone, before reading any of it.
    if (coded == too_long)
      return int64_t{out.len} + hsize > out.alloc ? putc_bytes(huff_buf, hsize, out) : too_long;
    if (int ret = putc_bytes(huff_buf, hsize, out)) return ret;
    block += lens[b];
  }
  return 0;
}

}  // namespace

int wsq_encode_1(uint8_t** odata, int32_t* olen, float r, const uint8_t* idata, int32_t width,
                 int32_t height, int32_t /*depth*/, int32_t ppi, const char* comment,
                 uint16_t software) {
  if (int ret = check_arguments(idata, odata, olen, r, width, height)) return ret;
  const int64_t num_pix = int64_t{width} * height;
  const size_t npix = static_cast<size_t>(num_pix);

  EncoderContext ctx;
  SipPtr sip;
  int32_t qsize = 0;
  float m_shift = 0.0f, r_scale = 0.0f;
  {
    MallocPtr<float> fdata = malloc_array<float>(npix);
    if (!fdata) {
      return RP_WSQ_FAIL(kNoMemoryEncodeFloats);
    }
    build_trees(ctx.w_tree, ctx.q_tree, width, height);
    if (int ret = wsq_decompose_pixels(fdata.get(), m_shift, r_scale, idata, width, height,
                                       ctx.w_tree, kWTreeLength, hifilt, kHiFilterLength,
                                       lofilt, kLoFilterLength))
      return ret;
    ctx.quant.r = r;
    variance(ctx.quant, ctx.q_tree, kQTreeLength, fdata.get(), width, height);
    if (int ret = quantize_wsq(sip, qsize, ctx.quant, ctx.q_tree, kQTreeLength, fdata.get(),
                               width, height))
      return ret;
  }  // fdata released as soon as the coefficients are quantized

  int32_t qsizes[3];
  block_coefficient_counts(qsizes[0], qsizes[1], qsizes[2], ctx.quant, ctx.w_tree,
                           ctx.q_tree);
  if (int64_t{qsizes[0]} + qsizes[1] + qsizes[2] != qsize) {
    return RP_WSQ_FAIL(kBlockSizesDisagree);
  }

  MallocPtr<uint8_t> wsq_data = malloc_array<uint8_t>(npix);
  if (!wsq_data) {
    return RP_WSQ_FAIL(kNoMemoryStream);
  }
  OutBuf out{wsq_data.get(), static_cast<int32_t>(num_pix), 0};

  if (int ret = putc_u16(kSoiMarker, out)) return ret;
  if (int ret = putc_stream_comments(comment, width, height, 8, ppi, 1, r, out)) return ret;
  if (int ret = putc_transform_table(lofilt, kLoFilterLength, hifilt, kHiFilterLength, out))
    return ret;
  if (int ret = putc_quantization_table(ctx.quant, out)) return ret;
  if (int ret = putc_sof_segment(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                 m_shift, r_scale, software, out))
    return ret;

  {
    // Scratch for one coded block; a block that would not fit could not fit the stream
    // either, and compress_block fails on it instead of writing past the end.
    MallocPtr<uint8_t> huff_buf = malloc_array<uint8_t>(npix);
    if (!huff_buf) {
      return RP_WSQ_FAIL(kNoMemoryHuffBuffer);
    }
    const int32_t cap = static_cast<int32_t>(num_pix);
    if (int ret = put_table_and_blocks(0, sip.get(), &qsizes[0], 1, huff_buf.get(), cap, out))
      return ret;
    if (int ret = put_table_and_blocks(1, sip.get() + qsizes[0], &qsizes[1], 2, huff_buf.get(),
                                       cap, out))
      return ret;
  }
  sip.reset();

  if (int ret = putc_u16(kEoiMarker, out)) return ret;
  *odata = wsq_data.release();
  *olen = out.len;
  return 0;
}

}  // namespace rp::wsq
