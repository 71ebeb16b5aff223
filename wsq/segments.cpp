/*
 * Converts the WSQ header segments between bytes and the decoder's tables, along with the scaled
 * decimal numbers those segments carry. Each reader takes a cursor just past the marker and
 * advances it over the fields it reads. Comment and Huffman readers size their reads from the
 * length field; the others read the length but move by the fields' fixed layout. getc_table_wsq
 * dispatches a table or comment marker met between segments. Each writer emits the marker, a
 * length computed from its fields, and then the fields, in the order the matching reader expects.
 */
#include "wsq/segments.h"

#include <cstring>

#include "wsq/errors.h"

namespace rp::wsq {

// ---- Scaled numbers -------------------------------------------------------------------

float scaled16_to_float(uint8_t scale, uint16_t value) {
  // For example, scale 2 and value 44 give 44 / 10 / 10 = 0.44, the bin centre that
  // putc_quantization_table writes.
  float f = static_cast<float>(value);
  for (int s = 0; s < scale; ++s) f = static_cast<float>(static_cast<double>(f) / 10.0);
  return f;
}

float scaled32_to_float(uint8_t sign, uint8_t scale, uint32_t value) {
  float f = static_cast<float>(value);
  for (int s = 0; s < scale; ++s) f = static_cast<float>(static_cast<double>(f) / 10.0);
  // Any nonzero sign byte negates the result.
  if (sign != 0) f *= -1.0f;
  return f;
}

void float_to_scaled16(float x, uint8_t& scale, uint16_t& value) {
  scale = 0;
  value = 0;
  if (!(x > 0.0f)) return;  // 0, negative and NaN are written as (0, 0)
  int s = 0;
  // Multiplies by 10 until x reaches 65535, then steps back one. For 0.44, x is 44000 at s = 5 and
  // 440000 at s = 6; the divide and round then give scale 5 and value 44000. The do-while makes s
  // at least 1, so scale never goes below 0, and an x already at 65535 or more gets scale 0.
  do {
    x = x * 10.0f;
    ++s;
  } while (x < 65535.0f);
  --s;
  const double v = static_cast<double>(x) / 10.0 + 0.5;
  scale = static_cast<uint8_t>(s);
  // Callers keep x below 65535, which keeps v within 16 bits; saturate rather than wrap.
  value = v >= 65535.0 ? 65535 : static_cast<uint16_t>(v);
}

void float_to_scaled32(float x, uint8_t& sign, uint8_t& scale, uint32_t& value) {
  sign = 0;
  scale = 0;
  value = 0;
  // A negative value is written as sign 1 plus its magnitude.
  if (x < 0.0f) {
    sign = 1;
    x = -x;
  }
  if (!(x > 0.0f) || !(x < 4294967295.0f)) return;  // 0, NaN and values past 32 bits
  int s = 0;
  do {
    x = x * 10.0f;
    ++s;
  } while (x < 4294967295.0f);
  --s;
  const double v = static_cast<double>(x) / 10.0 + 0.5;
  scale = static_cast<uint8_t>(s);
  value = v >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(v);
}

namespace {

[[nodiscard]] int getc_scaled16(float& f, const uint8_t*& cur, const uint8_t* end) {
  uint8_t scale;
  uint16_t value;
  if (int ret = getc_byte(scale, cur, end)) return ret;
  if (int ret = getc_u16(value, cur, end)) return ret;
  f = scaled16_to_float(scale, value);
  return 0;
}

// Six bytes: sign, scale and a 32-bit value, the same order putc_scaled32 writes.
[[nodiscard]] int getc_scaled32(float& f, const uint8_t*& cur, const uint8_t* end) {
  uint8_t sign, scale;
  uint32_t value;
  if (int ret = getc_byte(sign, cur, end)) return ret;
  if (int ret = getc_byte(scale, cur, end)) return ret;
  if (int ret = getc_u32(value, cur, end)) return ret;
  f = scaled32_to_float(sign, scale, value);
  return 0;
}

[[nodiscard]] int putc_scaled16(float f, OutBuf& out) {
  uint8_t scale;
  uint16_t value;
  float_to_scaled16(f, scale, value);
  if (int ret = putc_byte(scale, out)) return ret;
  return putc_u16(value, out);
}

[[nodiscard]] int putc_scaled32(float f, OutBuf& out) {
  uint8_t sign, scale;
  uint32_t value;
  float_to_scaled32(f, sign, scale, value);
  if (int ret = putc_byte(sign, out)) return ret;
  if (int ret = putc_byte(scale, out)) return ret;
  return putc_u32(value, out);
}

// Fills one synthesis filter from the right half of its partner analysis filter: the taps
// alternate in sign away from the centre. from_low_pass tells which sign rule an even-length
// filter follows.
[[nodiscard]] int read_synthesis_filter(float* filt, int size, bool from_low_pass,
                                        const uint8_t*& cur, const uint8_t* end) {
  // n taps are stored: the right half, centre included. m is the centre's left index. For size 9,
  // n is 5 and m is 4, filling filt[4..8] and mirroring into filt[3..0].
  const int n = (size + 1) / 2;
  const int m = (size % 2) ? (size - 1) / 2 : size / 2 - 1;
  for (int k = 0; k < n; ++k) {
    float c;
    if (int ret = getc_scaled32(c, cur, end)) return ret;
    const float alt = (k % 2) ? -1.0f : 1.0f;
    // Odd length: taps alternate in sign away from the centre and mirror symmetrically. At k = 0
    // the mirror would be the centre itself, so it is skipped.
    if (size % 2) {
      filt[m + k] = alt * c;
      if (k > 0) filt[m - k] = filt[m + k];
    } else if (from_low_pass) {
      filt[m + 1 + k] = alt * c;
      filt[m - k] = -filt[m + 1 + k];
    } else {
      filt[m + 1 + k] = -alt * c;
      filt[m - k] = filt[m + 1 + k];
    }
  }
  return 0;
}

}  // namespace

// ---- Table dispatch -------------------------------------------------------------------

int getc_table_wsq(uint16_t marker, TransformTable& dtt, QuantTable& dqt, HuffTableSet& dht,
                   const uint8_t*& cur, const uint8_t* end) {
  switch (marker) {
    case kDttMarker:
      return getc_transform_table(dtt, cur, end);
    case kDqtMarker:
      return getc_dqt_segment(dqt, cur, end);
    case kDhtMarker:
      return getc_dht_segment(dht, cur, end);
    case kComMarker: {
      std::string comment;
      return getc_comment(comment, cur, end);
    }
    default:
      return RP_WSQ_FAIL(kNotATableMarker, marker);
  }
}

// ---- Transform table ------------------------------------------------------------------

int getc_transform_table(TransformTable& dtt, const uint8_t*& cur, const uint8_t* end) {
  // Both flags are cleared first, so a failed read leaves both filters undefined.
  dtt.lodef = dtt.hidef = false;
  uint16_t length;
  // The length is read only to move past it. The filter sizes decide how many taps follow.
  if (int ret = getc_u16(length, cur, end)) return ret;
  // The first size is the analysis low-pass length, from which the synthesis high-pass
  // filter is built, and the other way round.
  uint8_t hisize, losize;
  if (int ret = getc_byte(hisize, cur, end)) return ret;
  if (int ret = getc_byte(losize, cur, end)) return ret;
  if (hisize == 0 || losize == 0) {
    return RP_WSQ_FAIL(kZeroFilterLength, losize, hisize);
  }
  dtt.hisize = hisize;
  dtt.losize = losize;
  // Zeroed so that taps beyond each filter's size read as 0.
  dtt.lofilt.fill(0.0f);
  dtt.hifilt.fill(0.0f);
  if (int ret = read_synthesis_filter(dtt.hifilt.data(), hisize, true, cur, end)) return ret;
  if (int ret = read_synthesis_filter(dtt.lofilt.data(), losize, false, cur, end)) return ret;
  dtt.lodef = dtt.hidef = true;
  return 0;
}

int putc_transform_table(const float* lofilt, int losize, const float* hifilt, int hisize,
                         OutBuf& out) {
  // Taps from len / 2 on are written: a 9-tap filter stores 5 and a 7-tap filter 4. The length is
  // then 4 + 6 × 9 = 58: the length field, two size bytes and six bytes per tap.
  const int lo_taps = losize - losize / 2;
  const int hi_taps = hisize - hisize / 2;
  if (int ret = putc_u16(kDttMarker, out)) return ret;
  if (int ret = putc_u16(static_cast<uint16_t>(4 + 6 * (lo_taps + hi_taps)), out)) return ret;
  if (int ret = putc_byte(static_cast<uint8_t>(losize), out)) return ret;
  if (int ret = putc_byte(static_cast<uint8_t>(hisize), out)) return ret;
  for (int k = losize / 2; k < losize; ++k)
    if (int ret = putc_scaled32(lofilt[k], out)) return ret;
  for (int k = hisize / 2; k < hisize; ++k)
    if (int ret = putc_scaled32(hifilt[k], out)) return ret;
  return 0;
}

// ---- Quantization table ---------------------------------------------------------------

int getc_dqt_segment(QuantTable& dqt, const uint8_t*& cur, const uint8_t* end) {
  uint16_t length;
  // The length is read only to move past it. The layout is the bin centre, then a Q, Z pair for
  // each of kMaxSubbands.
  if (int ret = getc_u16(length, cur, end)) return ret;
  if (int ret = getc_scaled16(dqt.cr, cur, end)) return ret;
  for (int k = 0; k < kMaxSubbands; ++k) {
    if (int ret = getc_scaled16(dqt.q[k], cur, end)) return ret;
    if (int ret = getc_scaled16(dqt.z[k], cur, end)) return ret;
  }
  // Set only once every field has been read.
  dqt.dqt_def = true;
  return 0;
}

int putc_quantization_table(const QuantParams& quant, OutBuf& out) {
  if (int ret = putc_u16(kDqtMarker, out)) return ret;
  // 389 must equal the bytes written after the marker: 2 for the length, 3 for the bin centre and
  // 6 for each of kMaxSubbands.
  if (int ret = putc_u16(389, out)) return ret;
  // Bin centre 0.44.
  if (int ret = putc_byte(2, out)) return ret;
  if (int ret = putc_u16(44, out)) return ret;
  for (int k = 0; k < kMaxSubbands; ++k) {
    // Subbands past kNumSubbands, or with a zero bin width, are written as six zero bytes, so both
    // Q and Z read back as 0.
    if (k >= kNumSubbands || quant.Q[k] == 0.0f) {
      static const uint8_t zeros[6] = {};
      if (int ret = putc_bytes(zeros, 6, out)) return ret;
      continue;
    }
    // Checked before encoding, because float_to_scaled16 would saturate at 65535 without reporting
    // it.
    if (quant.Q[k] >= 65535.0f) {
      return RP_WSQ_FAIL(kBinWidthTooHigh, k, static_cast<double>(quant.Q[k]));
    }
    if (quant.Z[k] >= 65535.0f) {
      return RP_WSQ_FAIL(kZeroBinTooHigh, k, static_cast<double>(quant.Z[k]));
    }
    if (int ret = putc_scaled16(quant.Q[k], out)) return ret;
    if (int ret = putc_scaled16(quant.Z[k], out)) return ret;
  }
  return 0;
}

// ---- Huffman tables -------------------------------------------------------------------

int getc_huffman_table(uint8_t& table_id, uint8_t* huffbits, uint8_t* huffvalues,
                       int max_huffcounts, const uint8_t*& cur, const uint8_t* end,
                       bool read_length, int& bytes_left) {
  // When read_length is false, bytes_left carries on from the previous table of the same segment.
  if (read_length) {
    uint16_t length;
    if (int ret = getc_u16(length, cur, end)) return ret;
    bytes_left = length - 2;
  }
  if (bytes_left <= 0) {
    return RP_WSQ_FAIL(kNoHuffTableBytes);
  }
  uint8_t id;
  if (int ret = getc_byte(id, cur, end)) return ret;
  // Only slots 0 .. 7 exist: refuse any other identifier before a slot is touched.
  if (id >= kMaxHuffTables) {
    return RP_WSQ_FAIL(kHuffTableIdOutOfRange, id, kMaxHuffTables - 1);
  }
  // bytes_left is charged for the id byte, the kMaxHuffBits counts and the num values read below.
  bytes_left -= 1;
  if (int ret = getc_bytes(huffbits, kMaxHuffBits, cur, end)) return ret;
  bytes_left -= kMaxHuffBits;
  int num = 0;
  // num, the sum of the code counts, is how many values follow. More than max_huffcounts + 1
  // fails.
  for (int i = 0; i < kMaxHuffBits; ++i) num += huffbits[i];
  if (num > max_huffcounts + 1) {
    return RP_WSQ_FAIL(kTooManyHuffValues, num, max_huffcounts + 1);
  }
  // Unused value slots are zeroed, so a table copied whole never carries bytes from an earlier
  // one.
  std::memset(huffvalues, 0, kMaxHuffValues);
  if (int ret = getc_bytes(huffvalues, static_cast<size_t>(num), cur, end)) return ret;
  bytes_left -= num;
  // table_id is set only on success.
  table_id = id;
  return 0;
}

int getc_dht_segment(HuffTableSet& dht, const uint8_t*& cur, const uint8_t* end) {
  uint8_t id;
  uint8_t huffbits[kMaxHuffBits];
  uint8_t huffvalues[kMaxHuffValues];
  int bytes_left = 0;
  auto store = [&](uint8_t slot) {
    std::memcpy(dht[slot].huffbits.data(), huffbits, kMaxHuffBits);
    std::memcpy(dht[slot].huffvalues.data(), huffvalues, kMaxHuffValues);
    dht[slot].tabdef = true;
  };
  if (int ret = getc_huffman_table(id, huffbits, huffvalues, kMaxHuffCounts, cur, end,
                                   true, bytes_left))
    return ret;
  // The first table is stored without the redefinition check.
  store(id);
  // Further tables follow while the segment length leaves bytes unread.
  while (bytes_left != 0) {
    if (int ret = getc_huffman_table(id, huffbits, huffvalues, kMaxHuffCounts, cur, end,
                                     false, bytes_left))
      return ret;
    // Only the first table of a segment may replace a slot defined before.
    if (dht[id].tabdef) return error_code(Error::kHuffTableRedefined);
    store(id);
  }
  return 0;
}

int putc_dht_segment(int table_id, const uint8_t* huffbits, const uint8_t* huffvalues,
                     OutBuf& out) {
  int num = 0;
  for (int i = 0; i < kMaxHuffBits; ++i) num += huffbits[i];
  if (int ret = putc_u16(kDhtMarker, out)) return ret;
  // The length 3 + kMaxHuffBits + num covers the length field, the id byte, the counts and the
  // values.
  if (int ret = putc_u16(static_cast<uint16_t>(3 + kMaxHuffBits + num), out)) return ret;
  if (int ret = putc_byte(static_cast<uint8_t>(table_id), out)) return ret;
  if (int ret = putc_bytes(huffbits, kMaxHuffBits, out)) return ret;
  return putc_bytes(huffvalues, num, out);
}

// ---- Frame and block headers ----------------------------------------------------------

int getc_sof_segment(FrameHeader& frm, const uint8_t*& cur, const uint8_t* end) {
  uint16_t length;
  // The length is read but not checked. Fields follow in the order putc_sof_segment writes them,
  // height before width.
  if (int ret = getc_u16(length, cur, end)) return ret;
  if (int ret = getc_byte(frm.black, cur, end)) return ret;
  if (int ret = getc_byte(frm.white, cur, end)) return ret;
  if (int ret = getc_u16(frm.height, cur, end)) return ret;
  if (int ret = getc_u16(frm.width, cur, end)) return ret;
  if (int ret = getc_scaled16(frm.m_shift, cur, end)) return ret;
  if (int ret = getc_scaled16(frm.r_scale, cur, end)) return ret;
  if (int ret = getc_byte(frm.wsq_encoder, cur, end)) return ret;
  return getc_u16(frm.software, cur, end);
}

int putc_sof_segment(uint16_t width, uint16_t height, float m_shift, float r_scale,
                     uint16_t software, OutBuf& out) {
  if (int ret = putc_u16(kSofMarker, out)) return ret;
  // 17 = 2 length + 1 black + 1 white + 2 height + 2 width + 3 m_shift + 3 r_scale + 1 encoder + 2
  // software.
  if (int ret = putc_u16(17, out)) return ret;
  if (int ret = putc_byte(0, out)) return ret;    // black
  if (int ret = putc_byte(255, out)) return ret;  // white
  if (int ret = putc_u16(height, out)) return ret;
  if (int ret = putc_u16(width, out)) return ret;
  if (int ret = putc_scaled16(m_shift, out)) return ret;
  if (int ret = putc_scaled16(r_scale, out)) return ret;
  if (int ret = putc_byte(2, out)) return ret;  // WSQ_encoder
  return putc_u16(software, out);
}

int getc_sob_header(int& table_id, const uint8_t*& cur, const uint8_t* end) {
  uint16_t length;
  // The length is read and skipped; only the table id byte follows.
  if (int ret = getc_u16(length, cur, end)) return ret;
  uint8_t id;
  if (int ret = getc_byte(id, cur, end)) return ret;
  table_id = id;
  return 0;
}

int putc_sob_header(int table_id, OutBuf& out) {
  if (int ret = putc_u16(kSobMarker, out)) return ret;
  // Length 3 covers the length field and the table id byte.
  if (int ret = putc_u16(3, out)) return ret;
  return putc_byte(static_cast<uint8_t>(table_id), out);
}

// ---- Comments -------------------------------------------------------------------------

int getc_comment(std::string& comment, const uint8_t*& cur, const uint8_t* end) {
  uint16_t length;
  if (int ret = getc_u16(length, cur, end)) return ret;
  // Below 2, the text length, length - 2, would wrap.
  if (length < 2) {
    return RP_WSQ_FAIL(kCommentLengthBelowTwo, length);
  }
  const size_t n = length - 2u;
  if (bytes_left(cur, end) < n) {
    return RP_WSQ_FAIL(kEndOfDataBytes);
  }
  // A NUL inside the text ends the comment for every later use.
  const void* nul = std::memchr(cur, 0, n);
  comment.assign(reinterpret_cast<const char*>(cur),
                 nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - cur) : n);
  // The cursor passes all n bytes even when a NUL shortened the text, so the next marker is
  // reached.
  cur += n;
  return 0;
}

int putc_com_segment(const char* text, size_t n, OutBuf& out) {
  // 65533 is the longest text whose n + 2 still fits the 16-bit length field.
  if (n > 65533) {
    return RP_WSQ_FAIL(kCommentTooLong, n);
  }
  if (int ret = putc_u16(kComMarker, out)) return ret;
  if (int ret = putc_u16(static_cast<uint16_t>(n + 2), out)) return ret;
  return putc_bytes(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(n), out);
}

}  // namespace rp::wsq
