// The pictures of a transaction: each image record's data decoded to 8-bit gray by its
// compression, and image records made from gray pixels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nist/transaction.h"

namespace rp::nist {

// Compression names: "NONE", "WSQ20", "JPEGB", "JPEGL", "JP2", "JP2L", "PNG" (the tagged
// records' CGA values; Types 3 and 4 store them as 0 to 6) and "G4" (Group 4: Type-8 SRT 1,
// Types 5 and 6 GCA 1).

struct ExtractedImage {
  std::vector<uint8_t> gray;  // width x height bytes, top row first
  int32_t width = 0;
  int32_t height = 0;
  double ppi = 0;              // from the record (0: it records none)
  std::string compression;
  std::string_view data;       // the image field's bytes as stored (points into the record)
  int32_t error_tag = 0;       // on failure: the field at fault (0: the record)
};

// Whether a record carries an image that extract_image reads (not Type-7, not a Type-8
// vector signature, tagged records with a .999 field).
bool has_image(const Record& record);

// Decodes the image of records[index]. Resolution: binary records take Type-1's native
// scanning resolution (ISR 0, 1.011) or nominal transmitting resolution (ISR 1, 1.012), in
// pixels per millimetre; tagged records their HPS with SLC 1 (ppi) or 2 (per centimetre).
// False with `error` naming the record and field when the image cannot be had. Images above
// max_pixels (by HLL x VLL, or by a WSQ frame) are refused before anything is decoded.
inline constexpr int64_t kMaxExtractPixels = int64_t{1} << 28;
bool extract_image(const Transaction& transaction, size_t index, ExtractedImage& out, std::string& error,
                   int64_t max_pixels = kMaxExtractPixels);

// An image record made from gray pixels (top row first): Type-3 or 4 (binary, GCA from the
// compression), Type-5, 6 or 8 (binary, bi-level: "NONE" or "G4"; a pixel above 128 is white),
// or a tagged image record (Types 10, 13 to 99) with HLL, VLL, SLC 1, HPS and VPS = ppi, CGA,
// BPX 8 (Type-10: CSP GRAY) and the type's impression and position defaults. `rate`: bits per
// pixel for WSQ20 and JP2 (0: 0.75 and 1.0), quality 1 to 100 for JPEGB (0: 90); the others
// ignore it. `software` goes into a WSQ stream's frame header. LEN and IDC are left for the
// writer and finish_transaction.
bool make_image_record(int32_t type, const uint8_t* gray, int32_t width, int32_t height, int32_t ppi,
                       std::string_view compression, double rate, Record& out, std::string& error,
                       uint16_t software = 11280);

// Fills what a caller may leave out, so that the transaction validates: Type-1 VER "0500",
// DAT (today, UTC), NSR and NTR (from `binary_ppi`, the resolution of the binary image
// records, else "00.00"); each record after Type-1 an IDC counting from 0 when it has none;
// tagged image records' SRC (1.008 ORI) and date (1.005 DAT) when missing. False with `error`
// when Type-1 lacks a field no default stands for (TOT, DAI, ORI, TCN).
bool finish_transaction(Transaction& transaction, int32_t binary_ppi, std::string& error);

}  // namespace rp::nist
