#include "raster/registry.h"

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
#include "raster/pnm.h"

namespace rp::raster {
namespace {

using P = ClassicPath;

constexpr OwnPnm kPbm{"pbm", read_pbm, write_pbm, "PBM Image Library (64-bit) Error"};
constexpr OwnPnm kPgm{"pgm", read_pgm, write_pgm, "PGM Image Library (64-bit) Error"};
constexpr OwnPnm kPpm{"ppm", read_ppm, write_ppm, "PPM Image Library (64-bit) Error"};

// Writers with their default settings: JPEG quality 90, TIFF LZW, Targa and SGI uncompressed,
// JPEG 2000 lossless.
CodecStatus jpeg_writer(const Image& i, std::vector<uint8_t>& o) { return write_jpeg(i, o); }
CodecStatus tiff_writer(const Image& i, std::vector<uint8_t>& o) { return write_tiff(i, o); }
CodecStatus tga_writer(const Image& i, std::vector<uint8_t>& o) { return write_tga(i, o); }
CodecStatus sgi_writer(const Image& i, std::vector<uint8_t>& o) { return write_sgi(i, o); }
CodecStatus jp2_writer(const Image& i, std::vector<uint8_t>& o) {
  return write_jpeg2000(i, Jpeg2000Kind::Jp2, 1.0, o);
}
CodecStatus j2k_writer(const Image& i, std::vector<uint8_t>& o) {
  return write_jpeg2000(i, Jpeg2000Kind::J2k, 1.0, o);
}

// clang-format off
const FormatEntry kRows[] = {
    {.id = Format::Wsq, .name = "wsq", .extensions = "wsq", .reads = true, .writes = true,
     .signature = Format::Wsq, .load64 = Load64::Wsq, .load_keys = u"WSQ",
     .classic = {{{u".wsq", P::LayerWsq}}},
     .save64 = {1, u"wsq"}, .save_classic = {1, u".wsq"}, .save_filter = "WSQ Files (*.wsq)|*.wsq"},
    {.id = Format::Bmp, .name = "bmp", .extensions = "bmp dib", .reads = true, .writes = true,
     .signature = Format::Bmp, .load64 = Load64::Kit, .load_keys = u"BMP",
     .classic = {{{u".bmp", P::Picture}, {u".dib", P::Picture}, {u".rle", P::Picture}}},
     .save64 = {2, u"bmp"}, .save_classic = {2, u".bmp"}, .save_filter = "Windows BMP (*.bmp)|*.bmp",
     .read = read_bmp, .write = write_bmp},
    {.id = Format::Gif, .name = "gif", .extensions = "gif", .reads = true, .writes = true,
     .signature = Format::Gif, .load64 = Load64::Kit, .load_keys = u"GIF",
     .classic = {{{u".gif", P::System}}},
     .save64 = {13, u"gif"},
     .read = read_gif, .write = write_gif},
    {.id = Format::Jpeg, .name = "jpeg", .extensions = "jpg jpeg jpe jfif jfi", .reads = true, .writes = true,
     .signature = Format::Jpeg, .load64 = Load64::Kit, .load_keys = u"JPG JPE JFI",
     .classic = {{{u".jpg", P::Jpeg}, {u".jpeg", P::Jpeg}, {u".jpe", P::Jpeg}, {u".jfif", P::Picture}}},
     .save64 = {5, u"jpg"}, .save_classic = {5, u".jpg"}, .save_filter = "JPEG Files (*.jpg)|*.jpg",
     .read = read_jpeg, .write = jpeg_writer},
    {.id = Format::Png, .name = "png", .extensions = "png", .reads = true, .writes = true,
     .signature = Format::Png, .load64 = Load64::Kit, .load_keys = u"PNG",
     .classic = {{{u".png", P::Layer}}},
     .save64 = {4, u"png"}, .save_classic = {4, u".png"}, .save_filter = "PNG Files (*.png)|*.png",
     .read = read_png, .write = write_png},
    {.id = Format::Ico, .name = "ico", .extensions = "ico cur", .reads = true, .writes = false,
     .signature = Format::Ico, .load64 = Load64::Kit, .load_keys = u"ICO",
     .classic = {{{u".ico", P::Icon}}},
     .read = read_ico},
    {.id = Format::Tiff, .name = "tiff", .extensions = "tif tiff", .reads = true, .writes = true,
     .signature = Format::Tiff, .load64 = Load64::Kit, .load_keys = u"TIF",
     .classic = {{{u".tif", P::LayerTiff}, {u".tiff", P::System}}},
     .save64 = {3, u"tif"}, .save_classic = {3, u".tif"}, .save_filter = "TIFF Files (*.tif)|*.tif",
     .read = read_tiff, .write = tiff_writer},
    {.id = Format::Tga, .name = "tga", .extensions = "tga", .reads = true, .writes = true,
     .signature = Format::Tga, .load64 = Load64::Kit, .load_keys = u"TGA",
     .classic = {{{u".tga", P::Layer}, {u".win", P::Picture}, {u".vst", P::Picture}, {u".vda", P::Picture},
                  {u".icb", P::Picture}}},
     .save64 = {6, u"tga"}, .save_classic = {6, u".tga"}, .save_filter = "Targa Files (*.tga)|*.tga",
     .read = read_tga, .write = tga_writer},
    {.id = Format::Pcx, .name = "pcx", .extensions = "pcx pcc", .reads = true, .writes = true,
     .signature = Format::Pcx, .load64 = Load64::Kit, .load_keys = u"PCX",
     .classic = {{{u".pcx", P::Layer}, {u".pcc", P::Picture}}},
     .save64 = {17, u"pcx"},
     .read = read_pcx, .write = write_pcx},
    {.id = Format::Wbmp, .name = "wbmp", .extensions = "wbmp wbm", .reads = true, .writes = true,
     .signature = Format::Wbmp, .load64 = Load64::Kit, .load_keys = u"WBM",
     .read = read_wbmp, .write = write_wbmp},
    {.id = Format::Jp2, .name = "jp2", .extensions = "jp2 jpk", .reads = true, .writes = true,
     .signature = Format::Jp2, .load64 = Load64::Kit, .load_keys = u"JP2 JPK",
     .classic = {{{u".jp2", P::Layer}}},
     .save64 = {8, u"jp2"}, .save_classic = {8, u".jp2"}, .save_filter = "JPEG-2000 Part-1 (*.jp2)|*.jp2",
     .read = read_jpeg2000, .write = jp2_writer},
    {.id = Format::J2k, .name = "j2k", .extensions = "j2k jpc j2c", .reads = true, .writes = true,
     .signature = Format::J2k, .load64 = Load64::Kit, .load_keys = u"JPC",
     .classic = {{{u".jpc", P::Layer}}},
     .save64 = {9, u"jpc"}, .save_classic = {9, u".jpc"},
     .save_filter = "JPEG-2000 Code Stream (*.jpc)|*.jpc",
     .read = read_jpeg2000, .write = j2k_writer},
    {.id = Format::Pgx, .name = "pgx", .extensions = "pgx", .reads = true, .writes = true,
     .signature = Format::Pgx, .load64 = Load64::Kit, .load_keys = u"PGX",
     .read = read_pgx, .write = write_pgx},
    {.id = Format::Pnm, .name = "pnm", .extensions = "pnm", .reads = true, .writes = true,
     .signature = Format::Pnm, .load64 = Load64::Kit, .load_keys = u"PNM",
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
     .signature = Format::Ras, .load64 = Load64::Kit, .load_keys = u"RAS",
     .save64 = {15, u"ras"},
     .read = read_ras, .write = write_ras},
    {.id = Format::Mng, .name = "mng", .extensions = "mng jng", .reads = true, .writes = true,
     .signature = Format::Mng, .load64 = Load64::Kit, .load_keys = u"MNG JNG",
     .save64 = {16, u"mng"},
     .read = read_mng, .write = write_mng},
    {.id = Format::Sgi, .name = "sgi", .extensions = "sgi rgb rgba bw", .reads = true, .writes = true,
     .signature = Format::Sgi,
     .classic = {{{u".rgb", P::Layer}, {u".rgba", P::Layer}, {u".sgi", P::Picture}, {u".bw", P::Picture}}},
     .save_classic = {7, u".rgb"}, .save_filter = "SGI Files (*.rgb)|*.rgb",
     .read = read_sgi, .write = sgi_writer},
    {.id = Format::Psd, .name = "psd", .extensions = "psd psb pdd", .reads = true, .writes = false,
     .signature = Format::Psd,
     .classic = {{{u".psd", P::Layer}, {u".pdd", P::Picture}}},
     .read = read_psd},
    {.id = Format::Iff, .name = "iff", .extensions = "iff ilbm lbm", .reads = true, .writes = false,
     .signature = Format::Iff,
     .classic = {{{u".iff", P::Layer}}},
     .read = read_iff},
    {.id = Format::Cel, .name = "cel", .extensions = "cel fli flc", .reads = true, .writes = false,
     .signature = Format::Cel,
     .classic = {{{u".cel", P::Layer}}},
     .read = read_cel},
    {.id = Format::Wmf, .name = "wmf", .extensions = "wmf emf", .reads = true, .writes = false,
     .signature = Format::Wmf, .load64 = Load64::Kit, .load_keys = u"WMF EMF",
     .classic = {{{u".wmf", P::Metafile}, {u".emf", P::Metafile}}},
     .read = read_metafile},
    {.id = Format::Raw, .name = "raw", .extensions = "dng cr2 crw nef arw erf 3fr dcr x3f mef raf mrw pef sr2 orf raw",
     .reads = true, .writes = false,
     .signature = Format::Raw, .load64 = Load64::Kit,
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

std::span<const FormatEntry> format_rows() { return kRows; }

const FormatEntry* row_of(Format id) {
  for (const FormatEntry& row : kRows)
    if (row.id == id) return &row;
  return nullptr;
}

std::vector<std::u16string> list_words(const char16_t* list) {
  std::vector<std::u16string> words;
  for (const char16_t* p = list; p && *p;) {
    const char16_t* end = p;
    while (*end && *end != u' ') ++end;
    if (end != p) words.emplace_back(p, end);
    p = *end ? end + 1 : end;
  }
  return words;
}

const FormatEntry* row_for_load_key(const std::u16string& key) {
  for (const FormatEntry& row : kRows)
    for (const std::u16string& k : list_words(row.load_keys))
      if (!key.empty() && k == key) return &row;
  return nullptr;
}

const FormatEntry* row_for_save64(int32_t code) {
  for (const FormatEntry& row : kRows)
    if (row.save64.code != 0 && row.save64.code == code) return &row;
  return nullptr;
}

ClassicChoice classic_choice(const std::u16string& extension) {
  for (const FormatEntry& row : kRows)
    for (const ClassicName& n : row.classic)
      if (n.extension && extension == n.extension) return {&row, n.path};
  return {};
}

const FormatEntry* row_for_save_classic(int32_t code) {
  for (const FormatEntry& row : kRows)
    if (row.save_classic.code != 0 && row.save_classic.code == code) return &row;
  return nullptr;
}

const FormatEntry* row_for_layer_key(const std::string& key, bool for_writing) {
  for (const FormatEntry& row : kRows) {
    if (for_writing && row.save_classic.code == 0) continue;
    for (const ClassicName& n : row.classic) {
      if (!n.extension || !is_layer_path(n.path)) continue;
      std::string layer;
      for (const char16_t* c = n.extension + 1; *c && layer.size() < 3; ++c)
        layer += static_cast<char>(*c >= u'a' && *c <= u'z' ? *c - u'a' + u'A' : *c);
      if (layer == key) return &row;
    }
  }
  return nullptr;
}

}  // namespace rp::raster
