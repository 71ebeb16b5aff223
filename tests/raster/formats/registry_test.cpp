// The format registry: its rows agree with each other and with the codecs they name (every
// writer's file is read back by the row's reader and detected as the row), and they still hold
// every fact of the hand-written tables the dispatch used before.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "raster/codec_psd.h"
#include "raster/kit.h"
#include "raster/layer.h"
#include "raster/registry.h"
#include "tests/raster/formats/codecs.h"

namespace rp::test {
namespace {

using namespace raster;

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(Registry, KeysExtensionsAndCodesNameOneRowEach) {
  std::set<Format> ids;
  std::set<std::u16string> keys, classic;
  std::set<int32_t> codes64, codes_classic;
  for (const FormatEntry& row : format_rows()) {
    SCOPED_TRACE(row.name ? row.name : "(unlisted)");
    EXPECT_TRUE(ids.insert(row.id).second);
    for (const std::u16string& k : list_words(row.load_keys)) {
      EXPECT_TRUE(keys.insert(k).second) << narrow(k);
      EXPECT_EQ(k.size(), 3u) << narrow(k);  // only three-letter keys can match
      EXPECT_EQ(row_for_load_key(k), &row);
    }
    EXPECT_EQ(row.load64 == Load64::None, row.load_keys == nullptr);
    for (const ClassicName& n : row.classic) {
      if (!n.extension) continue;
      EXPECT_TRUE(classic.insert(n.extension).second) << narrow(n.extension);
      EXPECT_EQ(n.extension[0], u'.');
      EXPECT_EQ(classic_choice(n.extension).row, &row);
    }
    if (row.save64.code) {
      EXPECT_TRUE(codes64.insert(row.save64.code).second);
      EXPECT_EQ(row_for_save64(row.save64.code), &row);
    }
    if (row.save_classic.code) {
      EXPECT_TRUE(codes_classic.insert(row.save_classic.code).second);
      EXPECT_EQ(row_for_save_classic(row.save_classic.code), &row);
    }
    // A kit row has a kit format id and a reader; the own PNM rows have their codec.
    if (row.load64 == Load64::Kit) {
      EXPECT_GE(static_cast<int32_t>(row.id), 1);
      EXPECT_LE(static_cast<int32_t>(row.id), 19);
      EXPECT_NE(row.read, nullptr);
    }
    EXPECT_EQ(row.load64 == Load64::OwnPnm, row.pnm != nullptr);
    // What the rp_ list promises has a codec behind it.
    if (row.name) {
      EXPECT_STREQ(format_name(row.id), row.name);
    }
    if (row.reads && row.id != Format::Wsq) {
      EXPECT_NE(row.read, nullptr);
    }
    if (row.writes && row.id != Format::Wsq) {
      EXPECT_TRUE(row.write || row.pnm);
    }
    if (!row.writes) {
      EXPECT_EQ(row.write, nullptr);
    }
    // The export module's save filter names the classic save's extension.
    if (row.save_filter) {
      EXPECT_NE(row.save_classic.code, 0);
      EXPECT_TRUE(std::string(row.save_filter).ends_with("|*" + narrow(row.save_classic.extension)));
    }
  }
}

// The picture each writer takes: gray where it can, else one bit.
Image written_picture(const FormatEntry& row, std::vector<uint8_t>& bytes) {
  for (const Image& im : {gray8(37, 23), bilevel(37, 23), pattern(37, 23, 24, 11)}) {
    bytes.clear();
    if (row.write(im, bytes) == CodecStatus::Ok && !bytes.empty()) return im;
  }
  ADD_FAILURE() << row.name << ": the writer takes no test picture";
  return {};
}

TEST(Registry, EveryWriterIsReadBackAndDetectedAsItsRow) {
  for (const FormatEntry& row : format_rows()) {
    if (!row.write) continue;
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> bytes;
    const Image im = written_picture(row, bytes);
    EXPECT_EQ(detect_format(bytes.data(), bytes.size()), row.signature);
    Image back;
    ASSERT_EQ(row.read(bytes.data(), bytes.size(), back), CodecStatus::Ok);
    EXPECT_EQ(back.width, im.width);
    EXPECT_EQ(back.height, im.height);
    if (row.load64 == Load64::Kit) {
      Image kit;
      ASSERT_EQ(kit_encode(im, row.id, bytes), CodecStatus::Ok);
      EXPECT_EQ(kit_decode(row.id, bytes.data(), bytes.size(), kit), CodecStatus::Ok);
    }
  }
  // The own PNM codec's three kinds: detected as any-maps, read by the rows' reader.
  for (const FormatEntry& row : format_rows()) {
    if (!row.pnm) continue;
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> planes(3 * 12 * 5, 200), bytes;
    ASSERT_EQ(row.pnm->write(planes.data(), 12, 5, bytes), 1);
    EXPECT_EQ(detect_format(bytes.data(), bytes.size()), row.signature);
    Image back;
    EXPECT_EQ(row.read(bytes.data(), bytes.size(), back), CodecStatus::Ok);
    int32_t w = 0, h = 0;
    EXPECT_EQ(row.pnm->read(bytes.data(), bytes.size(), planes, w, h), 1);
    EXPECT_EQ(w, 12);
  }
}

// What the hand tables of the dispatch said, row for row.
TEST(Registry, HoldsTheFactsOfTheFormerTables) {
  // 64 load: key -> kit id, or the own paths.
  const std::map<std::string, Format> load64 = {
      {"WSQ", Format::Wsq}, {"PPM", Format::Ppm}, {"PGM", Format::Pgm}, {"PBM", Format::Pbm},
      {"BMP", Format::Bmp}, {"GIF", Format::Gif}, {"JPG", Format::Jpeg}, {"JPE", Format::Jpeg},
      {"JFI", Format::Jpeg}, {"PNG", Format::Png}, {"ICO", Format::Ico}, {"TIF", Format::Tiff},
      {"TGA", Format::Tga}, {"PCX", Format::Pcx}, {"WBM", Format::Wbmp}, {"WMF", Format::Wmf},
      {"EMF", Format::Wmf}, {"JP2", Format::Jp2}, {"JPK", Format::Jp2}, {"JPC", Format::J2k},
      {"PGX", Format::Pgx}, {"PNM", Format::Pnm}, {"RAS", Format::Ras}, {"MNG", Format::Mng},
      {"JNG", Format::Mng}, {"RAW", Format::Raw}, {"CRW", Format::Raw}, {"CR2", Format::Raw},
      {"DNG", Format::Raw}, {"ARW", Format::Raw}, {"ERF", Format::Raw}, {"3FR", Format::Raw},
      {"DCR", Format::Raw}, {"X3F", Format::Raw}, {"MEF", Format::Raw}, {"RAF", Format::Raw},
      {"MRW", Format::Raw}, {"PEF", Format::Raw}, {"SR2", Format::Raw}, {"ORF", Format::Raw},
  };
  size_t keys = 0;
  for (const FormatEntry& row : format_rows()) keys += list_words(row.load_keys).size();
  EXPECT_EQ(keys, load64.size());
  for (const auto& [key, id] : load64) {
    const FormatEntry* row = row_for_load_key(std::u16string(key.begin(), key.end()));
    ASSERT_NE(row, nullptr) << key;
    EXPECT_EQ(row->id, id) << key;
  }
  for (const char16_t* none : {u"SGI", u"JPEG", u"TG", u"", u"PSD", u"jpg"}) EXPECT_EQ(row_for_load_key(none), nullptr);

  // 64 save: code -> extension; 7 and codes outside 1 .. 17 save nothing.
  const char* const save64[] = {"wsq", "bmp", "tif", "png", "jpg", "tga", nullptr, "jp2", "jpc",
                                "pbm", "pgm", "ppm", "gif", "pnm", "ras", "mng", "pcx"};
  for (int32_t code = -1; code <= 18; ++code) {
    const FormatEntry* row = row_for_save64(code);
    const char* ext = code >= 1 && code <= 17 ? save64[code - 1] : nullptr;
    ASSERT_EQ(row != nullptr, ext != nullptr) << code;
    if (row) {
      EXPECT_EQ(narrow(row->save64.extension), ext) << code;
    }
  }
  // Classic save: codes 1 .. 12 with the extension they put on the name.
  const char* const save_classic[] = {".wsq", ".bmp", ".tif", ".png", ".jpg", ".tga",
                                      ".rgb", ".jp2", ".jpc", ".pbm", ".pgm", ".ppm"};
  for (int32_t code = -1; code <= 18; ++code) {
    const FormatEntry* row = row_for_save_classic(code);
    ASSERT_EQ(row != nullptr, code >= 1 && code <= 12) << code;
    if (row) {
      EXPECT_EQ(narrow(row->save_classic.extension), save_classic[code - 1]) << code;
    }
  }

  // Classic load: extension -> path.
  using P = ClassicPath;
  const std::map<std::string, P> classic = {
      {".wsq", P::LayerWsq}, {".jp2", P::Layer},    {".jpc", P::Layer},     {".bmp", P::Picture},
      {".tif", P::LayerTiff}, {".tiff", P::System}, {".png", P::Layer},     {".tga", P::Layer},
      {".cel", P::Layer},    {".rgb", P::Layer},    {".rgba", P::Layer},    {".gif", P::System},
      {".psd", P::Layer},    {".iff", P::Layer},    {".pcx", P::Layer},     {".rle", P::Picture},
      {".dib", P::Picture},  {".win", P::Picture},  {".vst", P::Picture},   {".vda", P::Picture},
      {".icb", P::Picture},  {".fax", P::Picture},  {".pcc", P::Picture},   {".scr", P::Picture},
      {".rpf", P::Picture},  {".rla", P::Picture},  {".sgi", P::Picture},   {".bw", P::Picture},
      {".pdd", P::Picture},  {".ppm", P::Pnm},      {".pgm", P::Pnm},       {".pbm", P::Pnm},
      {".pic", P::Picture},  {".pcd", P::Picture},  {".cut", P::Picture},   {".psp", P::Picture},
      {".ico", P::Icon},     {".wmf", P::Metafile}, {".emf", P::Metafile},  {".jfif", P::Picture},
      {".jpg", P::Jpeg},     {".jpeg", P::Jpeg},    {".jpe", P::Jpeg},
  };
  size_t names = 0;
  for (const FormatEntry& row : format_rows())
    for (const ClassicName& n : row.classic) names += n.extension != nullptr;
  EXPECT_EQ(names, classic.size());
  for (const auto& [ext, path] : classic) EXPECT_EQ(classic_choice(std::u16string(ext.begin(), ext.end())).path, path) << ext;
  for (const char16_t* none : {u".jfi", u".wbm", u".pnm", u"", u".JPG", u".j2k"}) EXPECT_EQ(classic_choice(none).row, nullptr);

  // The general picture loader's registrations.
  const std::map<std::string, raster::Reader> registered = {
      {".bmp", read_bmp}, {".dib", read_bmp}, {".rle", read_bmp}, {".win", read_tga}, {".vst", read_tga},
      {".vda", read_tga}, {".icb", read_tga}, {".pcc", read_pcx}, {".sgi", read_sgi}, {".bw", read_sgi},
      {".pdd", read_psd}, {".jfif", read_jpeg},
  };
  for (const auto& [ext, path] : classic) {
    const auto it = registered.find(ext);
    const ClassicChoice choice = classic_choice(std::u16string(ext.begin(), ext.end()));
    EXPECT_EQ(choice.path == ClassicPath::Picture ? choice.row->read : nullptr,
              it == registered.end() ? nullptr : it->second)
        << ext;
  }

  // The image-file layer's keys.
  const std::map<std::string, Format> layer_reads = {
      {"WSQ", Format::Wsq}, {"JP2", Format::Jp2}, {"JPC", Format::J2k}, {"TIF", Format::Tiff},
      {"PNG", Format::Png}, {"TGA", Format::Tga}, {"CEL", Format::Cel}, {"RGB", Format::Sgi},
      {"PSD", Format::Psd}, {"IFF", Format::Iff}, {"PCX", Format::Pcx}};
  const std::set<std::string> layer_writes = {"WSQ", "TIF", "PNG", "RGB", "TGA", "JP2", "JPC"};
  for (const std::string key : {"WSQ", "JP2", "JPC", "TIF", "PNG", "TGA", "CEL", "RGB", "PSD", "IFF", "PCX",
                                "BMP", "JPG", "SGI", "GIF", "PPM", "ICO", "PDD", ""}) {
    const auto it = layer_reads.find(key);
    const FormatEntry* read = row_for_layer_key(key, false);
    EXPECT_EQ(read ? read->id : Format::Unknown, it == layer_reads.end() ? Format::Unknown : it->second) << key;
    EXPECT_EQ(row_for_layer_key(key, true) != nullptr, layer_writes.count(key) == 1) << key;
  }

  // The kit's ids: 1 to 15, 17 and 19.
  for (int32_t id = -1; id <= 110; ++id)
    EXPECT_EQ(is_kit_format(static_cast<Format>(id)), (id >= 1 && id <= 15) || id == 17 || id == 19) << id;

  // The rp_ format list, in its order.
  std::string listed;
  for (const FormatEntry& row : format_rows())
    if (row.name) listed += std::string(listed.empty() ? "" : " ") + row.name;
  EXPECT_EQ(listed,
            "wsq bmp gif jpeg png ico tiff tga pcx wbmp jp2 j2k pgx pnm pbm pgm ppm ras mng sgi psd iff cel "
            "wmf raw");
}

// The formats only the classic layer and the rp_ loads read are named by their signatures too.
TEST(Registry, DetectNamesTheLayerOnlyFormats) {
  const std::vector<std::pair<std::string, Format>> cases = {
      {std::string("8BPS\0\1", 6), Format::Psd},
      {std::string("FORM\0\0\0\4ILBM", 12), Format::Iff},
      {std::string("FORM\0\0\0\4PBM ", 12), Format::Iff},
      {std::string("FORM\0\0\0\4AIFF", 12), Format::Unknown},
      {std::string("\x19\x91\0\0", 4), Format::Cel},
      {std::string("\0\0\0\0\x12\xAF", 6), Format::Cel},
  };
  for (const auto& [bytes, format] : cases) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(detect_format(p, bytes.size()), format) << format_name(format);
  }
}

// The signatures live in the rows: each format detect_format names has exactly one row with a
// test, the tests are asked in one order (distinct ranks), and the order that makes the loose
// header checks safe holds (camera raw before TIFF, every kit format before the layer-only ones).
TEST(Registry, EachSignatureIsOneRowsTestAskedInRankOrder) {
  std::set<int> ranks;
  std::map<Format, int> rank_of;
  for (const FormatEntry& row : format_rows()) {
    SCOPED_TRACE(row.name ? row.name : "(unlisted)");
    if (!row.sniff) continue;
    EXPECT_EQ(row.signature, row.id);
    EXPECT_GT(row.detect_rank, 0);
    EXPECT_TRUE(ranks.insert(row.detect_rank).second);
    rank_of[row.signature] = row.detect_rank;
  }
  for (const FormatEntry& row : format_rows()) {
    if (row.signature != Format::Unknown) {
      EXPECT_TRUE(rank_of.count(row.signature)) << format_name(row.signature);
    }
  }
  EXPECT_LT(rank_of[Format::Raw], rank_of[Format::Tiff]);
  for (Format layer_only : {Format::Psd, Format::Iff, Format::Cel}) {
    for (const auto& [format, rank] : rank_of) {
      if (is_kit_format(format)) {
        EXPECT_LT(rank, rank_of[layer_only]) << format_name(format);
      }
    }
  }
}

}  // namespace
}  // namespace rp::test
