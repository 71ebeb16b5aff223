// Image records: decoding their data by compression, and making them from gray pixels.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "nist/images.h"
#include "raster/codec_jpeg.h"
#include "raster/codec_jpeg2000.h"
#include "raster/codec_png.h"
#include "raster/image.h"
#include "type8/fields.h"
#include "wsq/decoder.h"
#include "wsq/encoder.h"

namespace rp::nist {
namespace {

// Compression codes of Types 3 and 4, by number.
constexpr const char* kBinaryCodes[] = {"NONE", "WSQ20", "JPEGB", "JPEGL", "JP2", "JP2L", "PNG"};

// Types 5, 6 and 8 hold one bit per pixel and are read and made through the type8 field routines
// rather than the raster codecs.
bool is_bilevel_type(int32_t type) { return type == 5 || type == 6 || type == 8; }

// Each byte goes through unsigned char first so that bytes above 127 do not reach toupper as
// negative values.
std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The standard names of a tagged record's CGA, and older spellings of them.
std::string normalise_compression(std::string_view cga) {
  // Matching is done on upper case, so "jpeg2000" is accepted, and any name beginning with WSQ
  // becomes WSQ20.
  const std::string u = upper(cga);
  if (u.rfind("WSQ", 0) == 0) return "WSQ20";
  if (u == "JPEG" || u == "JPEGB") return "JPEGB";
  if (u == "JPEGL") return "JPEGL";
  if (u == "JP2" || u == "JPEG2000") return "JP2";
  if (u == "JP2L") return "JP2L";
  if (u == "PNG") return "PNG";
  if (u == "NONE" || u.empty()) return "NONE";
  // A bare number from 0 to 6 is read as a binary compression code, so "4" gives "JP2"; any other
  // name comes back upper-cased and later fails as not read here.
  if (const auto n = parse_uint(u); n && *n < 7) return kBinaryCodes[*n];
  return u;
}

// Leaves out untouched when the field is missing or not plain digits, so each caller's starting
// value acts as its default.
bool number(const Record& r, int32_t tag, int64_t& out) {
  const auto v = r.value(tag);
  if (!v) return false;
  const auto n = parse_uint(*v);
  if (!n) return false;
  out = *n;
  return true;
}

// The picture is turned to 8-bit gray in place and copied one row at a time, so out.gray is packed
// width times height, top row first, with no row padding.
bool gray_from_picture(raster::Image& picture, ExtractedImage& out) {
  if (!raster::convert_to_gray(picture, raster::GrayRule::Luminance)) return false;
  out.width = picture.width;
  out.height = picture.height;
  out.gray.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
  for (int32_t y = 0; y < picture.height; ++y)
    std::copy_n(picture.top_row(y), picture.width, out.gray.begin() + static_cast<ptrdiff_t>(y) * picture.width);
  return true;
}

// Copies packed gray rows into a new 8-bit picture and records 500 when no resolution is given.
bool picture_from_gray(const uint8_t* gray, int32_t width, int32_t height, int32_t ppi, raster::Image& picture) {
  if (!raster::create_image(picture, width, height, 8)) return false;
  for (int32_t y = 0; y < height; ++y)
    std::copy_n(gray + static_cast<size_t>(y) * static_cast<size_t>(width), width, picture.top_row(y));
  picture.xdpi = picture.ydpi = ppi > 0 ? ppi : 500;
  return true;
}

// For binary records an ISR of 1 selects Type-1 field 12, otherwise field 11, read as pixels per
// millimetre: "19.69" times 25.4 is 500.1, rounded to 500. A missing or unreadable value gives 0.
double resolution(const Transaction& t, const Record& r) {
  if (r.binary) {
    int64_t isr = 0;
    number(r, 5, isr);
    const auto v = t.records.empty() ? std::nullopt : t.records[0].value(isr == 1 ? 12 : 11);
    const auto ppmm = v ? parse_decimal(*v) : std::nullopt;
    // Two decimals of pixels per millimetre: whole pixels per inch is all they tell.
    return ppmm ? std::round(*ppmm * 25.4) : 0;
  }
  // For tagged records SLC 1 means HPS is per inch and 2 per centimetre: HPS 197 with SLC 2 gives
  // 500.38; any other SLC gives 0.
  int64_t slc = 0;
  number(r, 8, slc);
  const auto hps = r.value(9) ? parse_decimal(*r.value(9)) : std::nullopt;
  if (!hps || (slc != 1 && slc != 2)) return 0;
  return slc == 1 ? *hps : *hps * 2.54;
}

}  // namespace

// Binary records count as images for every type but 7; tagged records need a tag 999 and either a
// known image type (10, 13 to 17) or a tag 6 field.
bool has_image(const Record& record) {
  if (record.type == 8 && record.value(4) == "2") return false;  // vector signature
  if (record.binary) return record.type != 7;
  return record.find(999) && (record.type == 10 || (record.type >= 13 && record.type <= 17) ||
                              record.find(6) != nullptr);
}

// out is reset first so a failure leaves no pixels from an earlier call; error_tag names the
// blamed field, or 0 when none is.
bool extract_image(const Transaction& t, size_t index, ExtractedImage& out, std::string& error, int64_t max_pixels) {
  out = ExtractedImage{};
  if (index >= t.records.size()) {
    error = std::string("record ") + std::to_string(index) + ": there are " + std::to_string(t.records.size()) + " records";
    return false;
  }
  const Record& r = t.records[index];
  // Messages go through Finding::text, so they read like validator findings, e.g. "record 3
  // (Type-14) field 14.006 HLL: not a line length".
  auto fail = [&](int32_t tag, const std::string& message) {
    out.error_tag = tag;
    error = Finding{static_cast<int64_t>(index), r.type, tag, message}.text();
    return false;
  };
  if (r.type == 8 && r.value(4) == "2") return fail(4, "the signature is vector data, not an image");
  if (!has_image(r)) return fail(0, "the record holds no image");
  const int32_t dtag = r.binary ? data_tag(r.type) : 999;
  out.data = *r.value(dtag);
  // A resolution of 0 means it could not be worked out; that is not treated as a failure.
  out.ppi = resolution(t, r);
  int64_t hll = 0, vll = 0;
  // Line length and count are held to 1 through 2^31-1 so the int32 casts below keep their values.
  if (!number(r, 6, hll) || hll < 1 || hll > 0x7FFFFFFF) return fail(6, "not a line length");
  if (!number(r, 7, vll) || vll < 1 || vll > 0x7FFFFFFF) return fail(7, "not a line count");
  const auto width = static_cast<int32_t>(hll), height = static_cast<int32_t>(vll);
  // Each side is below 2^31, so the int64 product cannot overflow; the limit is the smaller of the
  // caller's and the raster cap.
  if (hll * vll > std::min<int64_t>(max_pixels, raster::kMaxImageBytes))
    return fail(6, "more than " + std::to_string(std::min<int64_t>(max_pixels, raster::kMaxImageBytes)) + " pixels");

  // The compression code is SRT (tag 4) in Type 8 and tag 8 in Types 5 and 6; a missing code stays
  // 0, uncompressed.
  if (is_bilevel_type(r.type)) {
    int64_t code = 0;
    const int32_t code_tag = r.type == 8 ? 4 : 8;
    number(r, code_tag, code);
    if (code > 1) return fail(code_tag, std::string("compression ") + std::to_string(code) + " is not defined");
    out.compression = code == 1 ? "G4" : "NONE";
    // The field routines take an int32 length, hence this limit.
    if (out.data.size() > 0x7FFFFFFF) return fail(dtag, "image data longer than 2^31 bytes");
    const auto* field = reinterpret_cast<const uint8_t*>(out.data.data());
    const auto length = static_cast<int32_t>(out.data.size());
    // 1 bits are black in both forms.
    uint8_t* pixels = code == 1 ? type8::image_from_compressed_field(field, length, width, height, 1)
                                : type8::image_from_uncompressed_field(field, length, width, height, 1);
    if (!pixels) return fail(dtag, code == 1 ? "the Group 4 data does not decode" : "the image data does not unpack");
    // hold frees the pixels on every return below, including the short-data failure.
    std::unique_ptr<uint8_t, decltype(&std::free)> hold(pixels, &std::free);
    // Uncompressed rows are padded to whole bytes: a width of 10 and height of 3 need 3 x 2 = 6
    // bytes.
    if (code == 0 && out.data.size() < static_cast<size_t>(height) * ((static_cast<size_t>(width) + 7) / 8))
      return fail(dtag, "shorter than HLL x VLL bits");
    out.width = width;
    out.height = height;
    out.gray.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
    return true;
  }

  // A binary GCA from 0 to 6 indexes kBinaryCodes; a tagged record's CGA (tag 11) is normalised,
  // and a missing one counts as NONE.
  if (r.binary) {
    int64_t gca = 0;
    number(r, 8, gca);
    if (gca < 0 || gca > 6) return fail(8, std::string("compression ") + std::to_string(gca) + " is not defined");
    out.compression = kBinaryCodes[gca];
  } else {
    out.compression = normalise_compression(r.value(11).value_or("NONE"));
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(out.data.data());
  const size_t size = out.data.size();
  const std::string& c = out.compression;
  // Raw data is 8 bits per pixel for binary records; tagged records take BPX from tag 12, except
  // Type 10, where tag 12 names a colour space and anything but GRAY means 24 bits.
  if (c == "NONE") {
    int64_t bpx = 8;
    if (!r.binary && r.value(12) && r.type != 10) number(r, 12, bpx);
    if (r.type == 10) {
      const std::string csp = upper(r.value(12).value_or("GRAY"));
      bpx = csp == "GRAY" ? 8 : 24;
    }
    if (bpx != 8 && bpx != 16 && bpx != 24) return fail(12, std::to_string(bpx) + " bits per pixel are not read here");
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t step = static_cast<size_t>(bpx / 8);
    // A 100 x 50 picture at 24 bits needs 15000 bytes; any bytes past that are ignored.
    if (size < pixels * step) return fail(dtag, "shorter than HLL x VLL pixels");
    out.width = width;
    out.height = height;
    out.gray.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* p = bytes + i * step;
      // 24-bit pixels are weighted through gray_level; 8- and 16-bit pixels keep the first byte of
      // each pixel.
      out.gray[i] = step == 3 ? raster::gray_level(p[0], p[1], p[2]) : p[0];  // 16 bits: the high byte
    }
    return true;
  }
  if (c == "WSQ20") {
    if (size > 0x7FFFFFFF) return fail(dtag, "image data longer than 2^31 bytes");
    uint8_t* pixels = nullptr;
    int32_t w = 0, h = 0, depth = 0, ppi = 0, lossy = 0, encoder = 0, software = 0;
    // Width and height come from the WSQ stream, not from HLL and VLL; decoding is capped by the
    // smaller of the caller's and the decoder's own pixel limits.
    const wsq::DecodeLimits limits{std::min(max_pixels, wsq::kMaxDecodePixels)};
    const int rc = wsq::wsq_decode_mem(pixels, w, h, depth, ppi, lossy, encoder, software, bytes,
                                       static_cast<int32_t>(size), limits);
    if (rc != 0) return fail(dtag, std::string("the WSQ stream does not decode (") + std::to_string(rc) + ")");
    std::unique_ptr<uint8_t, decltype(&std::free)> hold(pixels, &std::free);
    out.width = w;
    out.height = h;
    out.gray.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h));
    return true;
  }
  // The other codecs decode into a raster picture that gray_from_picture flattens, so the output
  // size is the decoded picture's.
  raster::Image picture;
  raster::CodecStatus status;
  if (c == "JPEGB" || c == "JPEGL") status = raster::read_jpeg(bytes, size, picture);
  else if (c == "JP2" || c == "JP2L") status = raster::read_jpeg2000(bytes, size, picture);
  else if (c == "PNG") status = raster::read_png(bytes, size, picture);
  else return fail(r.binary ? 8 : 11, std::string("compression \"") + c + "\" is not read here");
  if (status != raster::CodecStatus::Ok || !gray_from_picture(picture, out))
    return fail(dtag, std::string("the ") + c + " data does not decode");
  return true;
}

bool make_image_record(int32_t type, const uint8_t* gray, int32_t width, int32_t height, int32_t ppi,
                       std::string_view compression, double rate, Record& out, std::string& error,
                       uint16_t software) {
  out = Record{};
  out.type = type;
  out.binary = is_binary_type(type);
  const std::string c = upper(compression);
  auto fail = [&](const std::string& message) {
    error = std::string("Type-") + std::to_string(type) + " record: " + message;
    return false;
  };
  // Types 3 to 6 and 8 become binary records; 10, 13 to 99 apart from those refused here become
  // tagged records.
  if (type < 3 || type == 7 || type == 9 || type == 11 || type == 12 || type > 99)
    return fail("not an image record type made here");
  if (!gray || width < 1 || height < 1) return fail("no pixels");
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > raster::kMaxImageBytes)
    return fail("more than 2^28 pixels");
  // HLL and VLL are two-byte items in the binary layouts, hence the 65535 bound.
  if (out.binary && (width > 65535 || height > 65535)) return fail("binary records hold sides up to 65535");
  if (ppi < 0 || ppi > 100000) return fail("resolution out of range");
  // A rate of 0 selects each encoder's default: bitrate 0.75 for WSQ, the default JPEG quality,
  // and 0.125 for JP2.
  if (!std::isfinite(rate) || rate < 0) return fail("the rate must be a positive number");

  std::vector<uint8_t> data;
  if (is_bilevel_type(type)) {
    if (c != "NONE" && c != "G4") return fail(std::string("bi-level records take NONE or G4, not \"") + c + "\"");
    type8::Field field;
    type8::FieldWork work;
    // 1 bits are black: the inversion flag is set in both directions.
    const bool ok = c == "G4" ? type8::make_compressed_field(gray, width, height, 1, work, field)
                              : type8::make_uncompressed_field(gray, width, height, 1, field);
    if (!ok) return fail("the bi-level field cannot be made");
    // The field's buffer is copied and then released with free, so data alone owns the bytes.
    data.assign(field.bytes, field.bytes + field.length);
    std::free(field.bytes);
  } else if (c == "NONE") {
    data.assign(gray, gray + static_cast<size_t>(width) * static_cast<size_t>(height));
  } else if (c == "WSQ20") {
    uint8_t* stream = nullptr;
    int32_t length = 0;
    // The WSQ encoder is given -1 as the resolution when none is known.
    const float bitrate = rate > 0 ? static_cast<float>(rate) : 0.75f;
    const int rc = wsq::wsq_encode_1(&stream, &length, bitrate, gray, width, height, 8, ppi > 0 ? ppi : -1,
                                     nullptr, software);
    if (rc != 0) return fail(std::string("the WSQ encoder refused the image (") + std::to_string(rc) + ")");
    data.assign(stream, stream + length);
    std::free(stream);
  } else {
    raster::Image picture;
    if (!picture_from_gray(gray, width, height, ppi, picture)) return fail("no memory for the picture");
    raster::CodecStatus status;
    if (c == "JPEGB") {
      // For JPEGB the rate is a quality clamped to 1 through 100 and truncated: 85.7 gives 85.
      const int quality = rate > 0 ? static_cast<int>(std::clamp(rate, 1.0, 100.0)) : raster::kDefaultJpegQuality;
      status = raster::write_jpeg(picture, data, quality);
    } else if (c == "JP2") {
      // For JP2 the rate is divided by 8 and capped at 1, so 2 gives 0.25 and 8 or more gives 1.0;
      // JP2L always passes 1.0.
      status = raster::write_jpeg2000(picture, raster::Jpeg2000Kind::Jp2, rate > 0 ? std::min(rate / 8, 1.0) : 0.125,
                                      data);
    } else if (c == "JP2L") {
      status = raster::write_jpeg2000(picture, raster::Jpeg2000Kind::Jp2, 1.0, data);
    } else if (c == "PNG") {
      status = raster::write_png(picture, data);
    } else {
      return fail(std::string("compression \"") + c + "\" is not written here");
    }
    if (status != raster::CodecStatus::Ok) return fail(std::string("the ") + c + " encoder failed");
  }

  const std::string payload(data.begin(), data.end());
  if (out.binary) {
    // IDC (tag 2) is not set here; finish_transaction fills it from the record's position.
    out.fields = {{1, "0"}};
    if (type == 8) {
      out.fields.push_back({3, "0"});                           // SIG: the subject's signature
      out.fields.push_back({4, c == "G4" ? "1" : "0"});         // SRT
    } else {
      out.fields.push_back({3, "0"});                           // IMP: live-scan plain
      // FGP: unknown finger, the other five positions unused.
      out.fields.push_back({4, std::string("0") + kRS + "255" + kRS + "255" + kRS + "255" + kRS + "255" + kRS + "255"});
    }
    out.fields.push_back({5, "0"});                             // ISR: native resolution
    out.fields.push_back({6, std::to_string(width)});
    out.fields.push_back({7, std::to_string(height)});
    if (type != 8) {
      if (is_bilevel_type(type)) {
        out.fields.push_back({8, c == "G4" ? "1" : "0"});
      } else {
        // Every name that reaches here was accepted by a writer branch above, so it is found and
        // the index is 0 to 6: "JP2" gives 4.
        const auto* code = std::find(std::begin(kBinaryCodes), std::end(kBinaryCodes), c);
        out.fields.push_back({8, std::to_string(code - std::begin(kBinaryCodes))});
      }
    }
    out.fields.push_back({data_tag(type), payload});
    return true;
  }
  out.fields = {{1, "0"}};
  // The impression is 4 for Type 13, 10 for Type 15 and 0 otherwise; Type 10 gets "FACE" instead.
  const char* impression = type == 13 ? "4" : type == 15 ? "10" : "0";
  out.fields.push_back({3, type == 10 ? "FACE" : impression});
  out.fields.push_back({6, std::to_string(width)});
  out.fields.push_back({7, std::to_string(height)});
  // Without a resolution, SLC 0 and pixel scales of 1 are written.
  out.fields.push_back({8, ppi > 0 ? "1" : "0"});
  out.fields.push_back({9, std::to_string(ppi > 0 ? ppi : 1)});
  out.fields.push_back({10, std::to_string(ppi > 0 ? ppi : 1)});
  out.fields.push_back({11, c});
  out.fields.push_back({12, type == 10 ? "GRAY" : "8"});
  if (type == 13 || type == 14) out.fields.push_back({13, "0"});  // FGP: unknown finger
  if (type == 15) out.fields.push_back({13, "20"});               // PLP: unknown palm
  out.fields.push_back({999, payload});
  return true;
}

bool finish_transaction(Transaction& t, int32_t binary_ppi, std::string& error) {
  if (t.records.empty() || t.records[0].type != 1) {
    error = "a transaction starts with a Type-1 record";
    return false;
  }
  Record& type1 = t.records[0];
  // Tags 4, 7, 8 and 9 of the Type-1 record have no default and must come from the caller; the
  // rest are filled only when absent.
  for (int32_t tag : {4, 7, 8, 9}) {
    if (!type1.find(tag)) {
      error = Finding{0, 1, tag, "must be given"}.text();
      return false;
    }
  }
  // set places each default in tag order, so a sorted Type-1 record stays sorted.
  if (!type1.find(2)) type1.set(2, "0500");
  // The date comes from the current UTC time as eight digits, year, month and day.
  if (!type1.find(5)) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char date[40];
    std::snprintf(date, sizeof date, "%04d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    type1.set(5, date);
  }
  char ppmm[40] = "00.00";
  // The resolution is written as pixels per millimetre, five characters with two decimals: 500
  // gives "19.69"; without one it stays "00.00".
  if (binary_ppi > 0) std::snprintf(ppmm, sizeof ppmm, "%05.2f", binary_ppi / 25.4);
  if (!type1.find(11)) type1.set(11, ppmm);
  if (!type1.find(12)) type1.set(12, ppmm);
  if (!type1.find(3)) type1.set(3, "");  // the writer fills the content list
  const std::string origin(type1.value(8).value_or(""));
  const std::string date(type1.value(5).value_or(""));
  // Later records get IDC equal to their index minus one, so the record at index 1 gets "0";
  // tagged image records missing tag 4 or 5 take the Type-1 origin (tag 8) and date.
  for (size_t i = 1; i < t.records.size(); ++i) {
    Record& r = t.records[i];
    if (!r.find(1)) r.set(1, "0");
    if (!r.find(2)) r.set(2, std::to_string(i - 1));
    if (!r.binary && has_image(r)) {
      if (!r.find(4)) r.set(4, origin);
      if (!r.find(5)) r.set(5, date);
    }
  }
  return true;
}

}  // namespace rp::nist
