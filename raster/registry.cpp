/*
 * Holds one static table of picture formats, kRows, with a private content test and writer wrapper
 * for each format that needs one. Every lookup here (by id, 64 load key, save code, classic
 * extension or layer key) walks the table in its written order and returns a pointer to the first
 * row that matches, or null. The table is built at compile time and never changes, so the returned
 * pointers stay valid for the whole run. Each sniff function is a pure test on a byte buffer. Its
 * only job is to sit in a row's sniff field, where detect_format asks it by the row's detect_rank.
 * The last row has no id or name and carries only classic extensions, so it shows up in
 * format_rows and in the extension and layer lookups.
 */
#include "raster/registry.h"

#include <cstring>

#include "raster/codec_bmp.h"
#include "raster/codec_cel.h"
#include "raster/codec_emf.h"
#include "raster/codec_gif.h"
#include "raster/codec_ico.h"
#include "raster/codec_iff.h"
#include "raster/codec_jpeg.h"
#include "raster/codec_jpeg2000.h"
#include "raster/codec_mng.h"
#include "raster/codec_pcx.h"
#include "raster/codec_pgx.h"
#include "raster/codec_png.h"
#include "raster/codec_pnm.h"
#include "raster/codec_psd.h"
#include "raster/codec_ras.h"
#include "raster/codec_raw.h"
#include "raster/codec_sgi.h"
#include "raster/codec_tga.h"
#include "raster/codec_tiff.h"
#include "raster/codec_wbmp.h"
#include "raster/codec_wmf.h"
#include "raster/pnm.h"

namespace rp::raster {
namespace {

using P = ClassicPath;

// Static descriptors, so that the pbm, pgm and ppm rows can hold their addresses in .pnm. They
// pair each kind's read and write functions with its name and load caption.
constexpr OwnPnm kPbm{"pbm", read_pbm, write_pbm, "PBM Image Library (64-bit) Error"};
constexpr OwnPnm kPgm{"pgm", read_pgm, write_pgm, "PGM Image Library (64-bit) Error"};
constexpr OwnPnm kPpm{"ppm", read_ppm, write_ppm, "PPM Image Library (64-bit) Error"};

// Writers with their default settings: JPEG quality 90, TIFF LZW, Targa and SGI uncompressed,
// JPEG 2000 lossless.
CodecStatus jpeg_writer(const Image& i, std::vector<uint8_t>& o) { return write_jpeg(i, o); }
// These wrappers exist only to fit the codecs' extra parameters into the two-argument Writer
// signature, with the settings fixed.
CodecStatus tiff_writer(const Image& i, std::vector<uint8_t>& o) { return write_tiff(i, o); }
CodecStatus tga_writer(const Image& i, std::vector<uint8_t>& o) { return write_tga(i, o); }
CodecStatus sgi_writer(const Image& i, std::vector<uint8_t>& o) { return write_sgi(i, o); }
// Differs from j2k_writer only in the container kind; both pass the same 1.0 argument.
CodecStatus jp2_writer(const Image& i, std::vector<uint8_t>& o) {
  return write_jpeg2000(i, Jpeg2000Kind::Jp2, 1.0, o);
}
CodecStatus j2k_writer(const Image& i, std::vector<uint8_t>& o) {
  return write_jpeg2000(i, Jpeg2000Kind::J2k, 1.0, o);
}


// ---- content signatures (detect_format asks them by the rows' detect_rank) ----

bool starts(const uint8_t* data, size_t size, const void* magic, size_t n, size_t at = 0) {
  // Checks the length first, so a buffer shorter than at + n answers false and memcmp never reads
  // past its end. For example, starts(d, n, "CR", 2, 8) needs n >= 10 and compares bytes 8 and 9.
  return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

// Little-endian: the bytes {0x19, 0x91} give 0x9119.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Joins two little-endian halves, with the low half from p[0..1] and the high half from p[2..3].
uint32_t le32(const uint8_t* p) { return le16(p) | uint32_t{le16(p + 2)} << 16; }

// The whitespace accepted after the PNM and PGX magic letters.
bool blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads a variable-length number of 7-bit groups, most significant group first, where a set top
// bit means another byte follows. pos moves past every byte it reads. It returns false if the
// buffer ends, or if five bytes all carry the flag, before a closing byte. For example, 0x81 0x00
// gives 128.
bool mbi(const uint8_t* d, size_t n, size_t& pos, uint64_t& v) {
  v = 0;
  for (int i = 0; i < 5 && pos < n; ++i) {
    const uint8_t b = d[pos++];
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// An exact eight-byte prefix at offset 0.
bool sniff_png(const uint8_t* d, size_t n) {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return starts(d, n, kPng, 8);
}
bool sniff_jpeg(const uint8_t* d, size_t n) { return starts(d, n, "\xFF\xD8\xFF", 3); }
bool sniff_gif(const uint8_t* d, size_t n) { return starts(d, n, "GIF87a", 6) || starts(d, n, "GIF89a", 6); }
bool sniff_mng(const uint8_t* d, size_t n) {
  // One of the two four-byte leads, followed by a second four-byte sequence checked at offset 4.
  return (starts(d, n, "\x8AMNG", 4) || starts(d, n, "\x8BJNG", 4)) && starts(d, n, "\r\n\x1A\n", 4, 4);
}
bool sniff_jp2(const uint8_t* d, size_t n) {
  static constexpr uint8_t kJp2[] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  // All 12 bytes of the table must match at offset 0.
  return starts(d, n, kJp2, sizeof kJp2);
}
bool sniff_j2k(const uint8_t* d, size_t n) {
  static constexpr uint8_t kJ2k[] = {0xFF, 0x4F, 0xFF, 0x51};
  return starts(d, n, kJ2k, sizeof kJ2k);
}
bool sniff_wsq(const uint8_t* d, size_t n) { return starts(d, n, "\xFF\xA0", 2); }
// Camera raw files with a signature of their own, asked before TIFF (some are TIFF-like).
bool sniff_raw(const uint8_t* d, size_t n) {
  // Several TIFF-headed camera files are claimed here. A little-endian TIFF header with "CR" at
  // offset 8 counts as raw, and this row's detect_rank (8) comes before tiff's (9), so such files
  // never reach sniff_tiff. The "HEAPCCDR" tag is compared at offset 6, not 0.
  return starts(d, n, "FUJIFILM", 8) || starts(d, n, "HEAPCCDR", 8, 6) || starts(d, n, "FOVb", 4) ||
         starts(d, n, "\0MRM", 4) || starts(d, n, "IIRO", 4) || starts(d, n, "IIRS", 4) ||
         starts(d, n, "IIU\0", 4) || (starts(d, n, "II*\0", 4) && starts(d, n, "CR", 2, 8));
}
// Accepts any of four four-byte headers. Camera files matching sniff_raw have already been taken
// by the earlier rank.
bool sniff_tiff(const uint8_t* d, size_t n) {
  return starts(d, n, "II*\0", 4) || starts(d, n, "MM\0*", 4) || starts(d, n, "II+\0", 4) ||
         starts(d, n, "MM\0+", 4);
}
// The 18-byte minimum lets the 32-bit value at offset 14 be read. That value must be one of the
// eight listed sizes, so for example 40 passes and 41 fails.
bool sniff_bmp(const uint8_t* d, size_t n) {
  if (!starts(d, n, "BM", 2) || n < 18) return false;
  const uint32_t header = le32(d + 14);
  return header == 12 || header == 16 || header == 40 || header == 52 || header == 56 || header == 64 ||
         header == 108 || header == 124;
}
bool sniff_ras(const uint8_t* d, size_t n) {
  static constexpr uint8_t kRas[] = {0x59, 0xA6, 0x6A, 0x95};
  return starts(d, n, kRas, 4);
}
// Either metafile kind is named by the one wmf row (signature Format::Wmf).
bool sniff_metafile(const uint8_t* d, size_t n) { return looks_like_wmf(d, n) || looks_like_emf(d, n); }
bool sniff_sgi(const uint8_t* d, size_t n) {
  // Needs 8 bytes even though only the first four are tested. Byte 2 must be 0 or 1, and byte 3
  // must be 1 or 2.
  return n >= 8 && d[0] == 0x01 && d[1] == 0xDA && d[2] <= 1 && (d[3] == 1 || d[3] == 2);
}
// Needs at least 6 bytes, then "PG" and a blank.
bool sniff_pgx(const uint8_t* d, size_t n) { return n >= 6 && d[0] == 'P' && d[1] == 'G' && blank(d[2]); }
bool sniff_pnm(const uint8_t* d, size_t n) {
  // "P" followed by a digit from 1 to 6, then a blank or a comment mark. "P6\n" passes and "P7\n"
  // fails. The pbm, pgm and ppm rows have no sniff of their own, so all their files are named
  // through this test.
  return n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' && (blank(d[2]) || d[2] == '#');
}
bool sniff_pcx(const uint8_t* d, size_t n) {
  // A header of at least 128 bytes. The first byte is 0x0A, byte 1 is at most 5, byte 2 is at most
  // 1, and byte 3 is 1, 2, 4 or 8.
  return n >= 128 && d[0] == 0x0A && d[1] <= 5 && d[2] <= 1 && (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8);
}
bool sniff_ico(const uint8_t* d, size_t n) {
  // Needs 22 bytes. The first 16-bit value is 0, the second is 1 or 2, the count at offset 4 is
  // nonzero, and byte 9 is 0.
  return n >= 22 && le16(d) == 0 && (le16(d + 2) == 1 || le16(d + 2) == 2) && le16(d + 4) > 0 && d[9] == 0;
}
// A type 0 wireless bitmap whose pixel rows fill the rest of the buffer exactly.
bool sniff_wbmp(const uint8_t* d, size_t n) {
  // Two zero bytes lead, and at least 5 bytes in all are needed.
  if (n < 5 || d[0] != 0 || d[1] != 0) return false;
  size_t pos = 2;
  uint64_t w = 0, h = 0;
  // Width and height are read one after the other from offset 2. A truncated or overlong number,
  // or a zero size, rejects the buffer.
  if (!mbi(d, n, pos, w) || !mbi(d, n, pos, h) || w == 0 || h == 0) return false;
  // Each row takes (w + 7) / 8 bytes. For w = 10 and h = 3 that is 2 * 3 = 6 pixel bytes, so with
  // a 4-byte header the buffer must be exactly 10 bytes. pos never passes n, so n - pos does not
  // wrap. Keeping w and h within 32 bits keeps the product inside 64 bits.
  return w <= UINT32_MAX && h <= UINT32_MAX && (w + 7) / 8 * h == n - pos;
}
bool sniff_tga(const uint8_t* d, size_t n) {
  static constexpr char kFooter[] = "TRUEVISION-XFILE.";
  // The footer test comes first and is decisive on its own. It needs at least 26 + 18 bytes and
  // compares the last 18 bytes, which is the 17 letters plus the terminating zero byte.
  if (n >= 26 + 18 && std::memcmp(d + n - 18, kFooter, sizeof kFooter) == 0) return true;
  if (n < 18) return false;
  const uint8_t map_type = d[1], type = d[2], map_bits = d[7], depth = d[16];
  const uint8_t kind = type & 7;
  // Only the low bits of the type may be set, and kind = type & 7 must be 1 to 3. Bit 3 is
  // allowed, so types 1 to 3 and 9 to 11 pass. For example, type 10 gives kind 2, and type 4 is
  // rejected.
  if (map_type > 1 || (type & ~0x0F) || kind < 1 || kind > 3 || (type & 4)) return false;
  if (map_type == 1 && map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) return false;
  // Kind 1 needs a colour map and 8-bit pixels. Kinds 2 and 3 accept only the listed depths.
  if (kind == 1 && (map_type != 1 || depth != 8)) return false;
  if (kind == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  if (kind == 3 && depth != 8 && depth != 16) return false;
  // Width (offset 12) and height (offset 14) must be nonzero, and the top two bits of byte 17 must
  // be clear.
  return le16(d + 12) > 0 && le16(d + 14) > 0 && (d[17] & 0xC0) == 0;
}
// Formats only the classic layer and the rp_ loads read: asked after every kit format.
bool sniff_psd(const uint8_t* d, size_t n) { return starts(d, n, "8BPS", 4); }
bool sniff_iff(const uint8_t* d, size_t n) {
  // "FORM" at offset 0 and one of two four-byte tags at offset 8.
  return starts(d, n, "FORM", 4) && (starts(d, n, "ILBM", 4, 8) || starts(d, n, "PBM ", 4, 8));
}
bool sniff_cel(const uint8_t* d, size_t n) {
  // Either a 16-bit value at offset 0 or one of two values at offset 4. The second case needs n >=
  // 6.
  return le16(d) == 0x9119 || (n >= 6 && (le16(d + 4) == 0xAF11 || le16(d + 4) == 0xAF12));
}

// clang-format off
const FormatEntry kRows[] = {
    {.id = Format::Wsq, .name = "wsq", .extensions = "wsq", .reads = true, .writes = true,
     .signature = Format::Wsq, .sniff = sniff_wsq, .detect_rank = 7, .load64 = Load64::Wsq, .load_keys = u"WSQ",
     .classic = {{{u".wsq", P::LayerWsq}}},
     .save64 = {1, u"wsq"}, .save_classic = {1, u".wsq"}, .save_filter = "WSQ Files (*.wsq)|*.wsq"},
    {.id = Format::Bmp, .name = "bmp", .extensions = "bmp dib", .reads = true, .writes = true,
     .signature = Format::Bmp, .sniff = sniff_bmp, .detect_rank = 10, .load64 = Load64::Kit, .load_keys = u"BMP",
     .classic = {{{u".bmp", P::Picture}, {u".dib", P::Picture}, {u".rle", P::Picture}}},
     .save64 = {2, u"bmp"}, .save_classic = {2, u".bmp"}, .save_filter = "Windows BMP (*.bmp)|*.bmp",
     .read = read_bmp, .write = write_bmp},
    {.id = Format::Gif, .name = "gif", .extensions = "gif", .reads = true, .writes = true,
     .signature = Format::Gif, .sniff = sniff_gif, .detect_rank = 3, .load64 = Load64::Kit, .load_keys = u"GIF",
     .classic = {{{u".gif", P::System}}},
     .save64 = {13, u"gif"},
     .read = read_gif, .write = write_gif},
    {.id = Format::Jpeg, .name = "jpeg", .extensions = "jpg jpeg jpe jfif jfi", .reads = true, .writes = true,
     .signature = Format::Jpeg, .sniff = sniff_jpeg, .detect_rank = 2, .load64 = Load64::Kit, .load_keys = u"JPG JPE JFI",
     .classic = {{{u".jpg", P::Jpeg}, {u".jpeg", P::Jpeg}, {u".jpe", P::Jpeg}, {u".jfif", P::Picture}}},
     .save64 = {5, u"jpg"}, .save_classic = {5, u".jpg"}, .save_filter = "JPEG Files (*.jpg)|*.jpg",
     .read = read_jpeg, .write = jpeg_writer},
    {.id = Format::Png, .name = "png", .extensions = "png", .reads = true, .writes = true,
     .signature = Format::Png, .sniff = sniff_png, .detect_rank = 1, .load64 = Load64::Kit, .load_keys = u"PNG",
     .classic = {{{u".png", P::Layer}}},
     .save64 = {4, u"png"}, .save_classic = {4, u".png"}, .save_filter = "PNG Files (*.png)|*.png",
     .read = read_png, .write = write_png},
    {.id = Format::Ico, .name = "ico", .extensions = "ico cur", .reads = true, .writes = false,
     .signature = Format::Ico, .sniff = sniff_ico, .detect_rank = 17, .load64 = Load64::Kit, .load_keys = u"ICO",
     .classic = {{{u".ico", P::Icon}}},
     .read = read_ico},
    {.id = Format::Tiff, .name = "tiff", .extensions = "tif tiff", .reads = true, .writes = true,
     .signature = Format::Tiff, .sniff = sniff_tiff, .detect_rank = 9, .load64 = Load64::Kit, .load_keys = u"TIF",
     .classic = {{{u".tif", P::LayerTiff}, {u".tiff", P::System}}},
     .save64 = {3, u"tif"}, .save_classic = {3, u".tif"}, .save_filter = "TIFF Files (*.tif)|*.tif",
     .read = read_tiff, .write = tiff_writer},
    {.id = Format::Tga, .name = "tga", .extensions = "tga", .reads = true, .writes = true,
     .signature = Format::Tga, .sniff = sniff_tga, .detect_rank = 19, .load64 = Load64::Kit, .load_keys = u"TGA",
     .classic = {{{u".tga", P::Layer}, {u".win", P::Picture}, {u".vst", P::Picture}, {u".vda", P::Picture},
                  {u".icb", P::Picture}}},
     .save64 = {6, u"tga"}, .save_classic = {6, u".tga"}, .save_filter = "Targa Files (*.tga)|*.tga",
     .read = read_tga, .write = tga_writer},
    {.id = Format::Pcx, .name = "pcx", .extensions = "pcx pcc", .reads = true, .writes = true,
     .signature = Format::Pcx, .sniff = sniff_pcx, .detect_rank = 16, .load64 = Load64::Kit, .load_keys = u"PCX",
     .classic = {{{u".pcx", P::Layer}, {u".pcc", P::Picture}}},
     .save64 = {17, u"pcx"},
     .read = read_pcx, .write = write_pcx},
    {.id = Format::Wbmp, .name = "wbmp", .extensions = "wbmp wbm", .reads = true, .writes = true,
     .signature = Format::Wbmp, .sniff = sniff_wbmp, .detect_rank = 18, .load64 = Load64::Kit, .load_keys = u"WBM",
     .read = read_wbmp, .write = write_wbmp},
    {.id = Format::Jp2, .name = "jp2", .extensions = "jp2 jpk", .reads = true, .writes = true,
     .signature = Format::Jp2, .sniff = sniff_jp2, .detect_rank = 5, .load64 = Load64::Kit, .load_keys = u"JP2 JPK",
     .classic = {{{u".jp2", P::Layer}}},
     .save64 = {8, u"jp2"}, .save_classic = {8, u".jp2"}, .save_filter = "JPEG-2000 Part-1 (*.jp2)|*.jp2",
     .read = read_jpeg2000, .write = jp2_writer},
    {.id = Format::J2k, .name = "j2k", .extensions = "j2k jpc j2c", .reads = true, .writes = true,
     .signature = Format::J2k, .sniff = sniff_j2k, .detect_rank = 6, .load64 = Load64::Kit, .load_keys = u"JPC",
     .classic = {{{u".jpc", P::Layer}}},
     .save64 = {9, u"jpc"}, .save_classic = {9, u".jpc"},
     .save_filter = "JPEG-2000 Code Stream (*.jpc)|*.jpc",
     .read = read_jpeg2000, .write = j2k_writer},
    {.id = Format::Pgx, .name = "pgx", .extensions = "pgx", .reads = true, .writes = true,
     .signature = Format::Pgx, .sniff = sniff_pgx, .detect_rank = 14, .load64 = Load64::Kit, .load_keys = u"PGX",
     .read = read_pgx, .write = write_pgx},
    {.id = Format::Pnm, .name = "pnm", .extensions = "pnm", .reads = true, .writes = true,
     .signature = Format::Pnm, .sniff = sniff_pnm, .detect_rank = 15, .load64 = Load64::Kit, .load_keys = u"PNM",
     .save64 = {14, u"pnm"},
     .read = read_pnm, .write = write_pnm},
    {.id = Format::Pbm, .name = "pbm", .extensions = "pbm", .reads = true, .writes = true,
     .signature = Format::Pnm, .load64 = Load64::OwnPnm, .load_keys = u"PBM",
     .classic = {{{u".pbm", P::Pnm}}},
     .save64 = {10, u"pbm"}, .save_classic = {10, u".pbm"},
     .read = read_pnm, .pnm = &kPbm},
    {.id = Format::Pgm, .name = "pgm", .extensions = "pgm", .reads = true, .writes = true,
     .signature = Format::Pnm, .load64 = Load64::OwnPnm, .load_keys = u"PGM",
     .classic = {{{u".pgm", P::Pnm}}},
     .save64 = {11, u"pgm"}, .save_classic = {11, u".pgm"},
     .read = read_pnm, .pnm = &kPgm},
    {.id = Format::Ppm, .name = "ppm", .extensions = "ppm", .reads = true, .writes = true,
     .signature = Format::Pnm, .load64 = Load64::OwnPnm, .load_keys = u"PPM",
     .classic = {{{u".ppm", P::Pnm}}},
     .save64 = {12, u"ppm"}, .save_classic = {12, u".ppm"},
     .read = read_pnm, .pnm = &kPpm},
    {.id = Format::Ras, .name = "ras", .extensions = "ras sun", .reads = true, .writes = true,
     .signature = Format::Ras, .sniff = sniff_ras, .detect_rank = 11, .load64 = Load64::Kit, .load_keys = u"RAS",
     .save64 = {15, u"ras"},
     .read = read_ras, .write = write_ras},
    {.id = Format::Mng, .name = "mng", .extensions = "mng jng", .reads = true, .writes = true,
     .signature = Format::Mng, .sniff = sniff_mng, .detect_rank = 4, .load64 = Load64::Kit, .load_keys = u"MNG JNG",
     .save64 = {16, u"mng"},
     .read = read_mng, .write = write_mng},
    {.id = Format::Sgi, .name = "sgi", .extensions = "sgi rgb rgba bw", .reads = true, .writes = true,
     .signature = Format::Sgi, .sniff = sniff_sgi, .detect_rank = 13,
     .classic = {{{u".rgb", P::Layer}, {u".rgba", P::Layer}, {u".sgi", P::Picture}, {u".bw", P::Picture}}},
     .save_classic = {7, u".rgb"}, .save_filter = "SGI Files (*.rgb)|*.rgb",
     .read = read_sgi, .write = sgi_writer},
    {.id = Format::Psd, .name = "psd", .extensions = "psd psb pdd", .reads = true, .writes = false,
     .signature = Format::Psd, .sniff = sniff_psd, .detect_rank = 20,
     .classic = {{{u".psd", P::Layer}, {u".pdd", P::Picture}}},
     .read = read_psd},
    {.id = Format::Iff, .name = "iff", .extensions = "iff ilbm lbm", .reads = true, .writes = false,
     .signature = Format::Iff, .sniff = sniff_iff, .detect_rank = 21,
     .classic = {{{u".iff", P::Layer}}},
     .read = read_iff},
    {.id = Format::Cel, .name = "cel", .extensions = "cel fli flc", .reads = true, .writes = false,
     .signature = Format::Cel, .sniff = sniff_cel, .detect_rank = 22,
     .classic = {{{u".cel", P::Layer}}},
     .read = read_cel},
    {.id = Format::Wmf, .name = "wmf", .extensions = "wmf emf", .reads = true, .writes = false,
     .signature = Format::Wmf, .sniff = sniff_metafile, .detect_rank = 12, .load64 = Load64::Kit, .load_keys = u"WMF EMF",
     .classic = {{{u".wmf", P::Metafile}, {u".emf", P::Metafile}}},
     .read = read_metafile},
    {.id = Format::Raw, .name = "raw", .extensions = "dng cr2 crw nef arw erf 3fr dcr x3f mef raf mrw pef sr2 orf raw",
     .reads = true, .writes = false,
     .signature = Format::Raw, .sniff = sniff_raw, .detect_rank = 8, .load64 = Load64::Kit,
     .load_keys = u"RAW CRW CR2 DNG ARW ERF 3FR DCR X3F MEF RAF MRW PEF SR2 ORF",
     .read = read_raw},
    // Extensions the classic flavour hands to its general picture loader, which has no
    // reader for them: the load fails. Not a format of the library.
    {.classic = {{{u".fax", P::Picture}, {u".scr", P::Picture}, {u".rpf", P::Picture}, {u".rla", P::Picture},
                  {u".pic", P::Picture}, {u".pcd", P::Picture}, {u".cut", P::Picture}, {u".psp", P::Picture}}}},
};
// clang-format on

bool is_layer_path(ClassicPath p) { return p == P::Layer || p == P::LayerWsq || p == P::LayerTiff; }

}  // namespace

// This includes the nameless last row, whose id is Format::Unknown and whose name is null.
std::span<const FormatEntry> format_rows() { return kRows; }

// A linear scan returning the first row with the id. Format::Unknown finds the nameless
// extensions-only row, since no earlier row has that id.
const FormatEntry* row_of(Format id) {
  for (const FormatEntry& row : kRows)
    if (row.id == id) return &row;
  return nullptr;
}

// Splits on single spaces. Leading, trailing or repeated spaces add no empty words, so "A  B"
// gives "A" and "B". A null or empty list gives no words.
std::vector<std::u16string> list_words(const char16_t* list) {
  std::vector<std::u16string> words;
  for (const char16_t* p = list; p && *p;) {
    const char16_t* end = p;
    while (*end && *end != u' ') ++end;
    if (end != p) words.emplace_back(p, end);
    // Steps past the space that ended the word, or stays on the terminator so the loop stops.
    p = *end ? end + 1 : end;
  }
  return words;
}

// The comparison is exact and case-sensitive, over rows in table order. For example, "JPE" finds
// the jpeg row and "jpe" finds nothing. An empty key never matches, and rows with null load_keys
// add no words.
const FormatEntry* row_for_load_key(const std::u16string& key) {
  for (const FormatEntry& row : kRows)
    for (const std::u16string& k : list_words(row.load_keys))
      if (!key.empty() && k == key) return &row;
  return nullptr;
}

namespace {

// The row whose save code of one flavour is `code`; null for 0 and codes no row has.
const FormatEntry* row_for_save(int32_t code, SaveCode FormatEntry::*flavour) {
  // The member pointer picks save64 or save_classic. Code 0 is excluded, so the many rows left at
  // the default code can never match a request for 0.
  for (const FormatEntry& row : kRows)
    if ((row.*flavour).code != 0 && (row.*flavour).code == code) return &row;
  return nullptr;
}

}  // namespace

// For example, 13 finds the gif row. The same code asked through row_for_save_classic gives null,
// because gif has no classic save code.
const FormatEntry* row_for_save64(int32_t code) { return row_for_save(code, &FormatEntry::save64); }

// The match is exact and case-sensitive against the row's extensions, including the dot. ".tif"
// takes LayerTiff and ".tiff" takes System, both in the tiff row, while ".TIF" finds nothing.
// Unused slots of the fixed-size array keep a null extension and are skipped. Extensions of the
// last row return that row, with its Unknown id and the Picture path.
ClassicChoice classic_choice(const std::u16string& extension) {
  for (const FormatEntry& row : kRows)
    for (const ClassicName& n : row.classic)
      if (n.extension && extension == n.extension) return {&row, n.path};
  return {};
}

const FormatEntry* row_for_save_classic(int32_t code) {
  return row_for_save(code, &FormatEntry::save_classic);
}

// Only extensions whose path is Layer, LayerWsq or LayerTiff count. When writing, rows without a
// classic save code are skipped, so for example the psd row answers "PSD" only when reading.
const FormatEntry* row_for_layer_key(const std::string& key, bool for_writing) {
  for (const FormatEntry& row : kRows) {
    if (for_writing && row.save_classic.code == 0) continue;
    for (const ClassicName& n : row.classic) {
      if (!n.extension || !is_layer_path(n.path)) continue;
      std::string layer;
      // Takes up to three characters after the dot and upper-cases only ASCII a to z, keeping
      // digits and other characters as they are. For example, ".rgba" gives "RGB", which finds the
      // sgi row, and ".jpc" gives "JPC", which finds the j2k row.
      for (const char16_t* c = n.extension + 1; *c && layer.size() < 3; ++c)
        layer += static_cast<char>(*c >= u'a' && *c <= u'z' ? *c - u'a' + u'A' : *c);
      // The key must equal the built string exactly, so a key in lower case or longer than three
      // letters never matches.
      if (layer == key) return &row;
    }
  }
  return nullptr;
}

}  // namespace rp::raster
