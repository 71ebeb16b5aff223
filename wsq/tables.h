// The tables a WSQ stream carries and the frame header, as one decode (or encode) holds them.
#pragma once

#include <array>
#include <cstdint>

namespace rp::wsq {

inline constexpr int kMaxHuffTables = 8;      // Huffman table slots 0 .. 7
inline constexpr int kMaxHuffBits = 16;       // code lengths 1 .. 16
inline constexpr int kMaxHuffCounts = 256;
inline constexpr int kMaxHuffValues = 257;    // a table may list up to 257 values
inline constexpr int kMaxSubbands = 64;
inline constexpr int kNumSubbands = 60;       // subbands that carry coefficients
inline constexpr int kWTreeLength = 20;
inline constexpr int kQTreeLength = 64;

// Transform table. lofilt/hifilt are the synthesis filters the decoder reconstructs with
// (7-tap low-pass, 9-tap high-pass for standard streams). The size bytes of a DTT segment
// are 8-bit, so fixed arrays hold any filter a stream can describe.
struct TransformTable {
  std::array<float, 256> lofilt{};
  std::array<float, 256> hifilt{};
  uint8_t losize = 0;
  uint8_t hisize = 0;
  bool lodef = false;
  bool hidef = false;
};

// Quantization table: bin centre, step and zero-bin width per subband.
struct QuantTable {
  float cr = 0.0f;
  std::array<float, kMaxSubbands> q{};
  std::array<float, kMaxSubbands> z{};
  bool dqt_def = false;
};

// One Huffman table slot.
struct HuffTable {
  bool tabdef = false;
  std::array<uint8_t, kMaxHuffBits> huffbits{};      // number of codes of length 1 .. 16
  std::array<uint8_t, kMaxHuffValues> huffvalues{};  // symbols in code order
};

using HuffTableSet = std::array<HuffTable, kMaxHuffTables>;

struct FrameHeader {
  uint8_t black = 0;
  uint8_t white = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  float m_shift = 0.0f;
  float r_scale = 0.0f;
  uint8_t wsq_encoder = 0;
  uint16_t software = 0;
};

// The encoder's quantizer record: target bit rate, per-subband bin width Q (0: subband not
// coded), zero-bin width Z and variance.
struct QuantParams {
  float r = 0.0f;
  std::array<float, kMaxSubbands> Q{};
  std::array<float, kMaxSubbands> Z{};
  std::array<float, kMaxSubbands> variance{};
};

}  // namespace rp::wsq
