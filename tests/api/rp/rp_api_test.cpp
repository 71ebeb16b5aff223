// The reentrant rp_ functions through both built libraries: the same bytes and pixels as the
// stream exports, loads by content with the recorded resolution, saves in every writable
// format, whole-or-nothing files, and failures that say why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/api/rp/rp_support.h"
#include "common/pictures.h"
#include "raster/codec_png.h"
#include "raster/codec_tiff.h"

namespace {

namespace fs = std::filesystem;
using rp::test::Flavour;
using rp::test::Gray;
using rp::test::Library;
using rp::test::Rp;
using json = nlohmann::json;

// Each test gets the library of its flavour, an Rp wrapper over it, and a fresh temporary folder
// that is deleted afterwards.
class RpApi : public testing::TestWithParam<Flavour> {
 protected:
  RpApi() : lib_(GetParam()), rp_(lib_) {
    std::string tmpl = (fs::temp_directory_path() / "rp-api-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer. On failure
    // the constructor throws and the test does not run.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
  }
  ~RpApi() override {
    // The error_code overload keeps remove_all from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Names come back sorted, so a test can compare the folder's contents to an exact list, for
  // instance to prove no temporary file was left behind.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Library lib_;
  Rp rp_;
  fs::path dir_;
};

Gray small_fingerprint() { return rp::test::corpus_image("plain_97x131.pgm"); }

// A 24-bit picture of the core's own form, written by its PNG writer.
std::vector<uint8_t> colour_png(int32_t w, int32_t h, int32_t xdpi, int32_t ydpi, bool with_resolution) {
  rp::raster::Image image;
  EXPECT_TRUE(rp::raster::create_image(image, w, h, 24));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = image.row(y) + 3 * x;
      // Byte 0 gets x*7, byte 1 gets y*5 and byte 2 gets x+y, all wrapping at 256. At (39, 29)
      // that gives 17, 145 and 68. LoadFindsTheFormatByContent… reads byte 2 as red and byte 0 as
      // blue.
      p[0] = static_cast<uint8_t>(x * 7), p[1] = static_cast<uint8_t>(y * 5), p[2] = static_cast<uint8_t>(x + y);
    }
  image.xdpi = xdpi, image.ydpi = ydpi;
  // With with_resolution false the PNG records no resolution, and a load must then report 0 rather
  // than the 96 stored in the image.
  image.resolution_recorded = with_resolution;
  image.exact_resolution = true;
  std::vector<uint8_t> out;
  EXPECT_EQ(rp::raster::write_png(image, out), rp::raster::CodecStatus::Ok);
  return out;
}

TEST_P(RpApi, VersionIsTheProjectVersion) {
  std::ifstream cmake(std::string(RIDGEPAK_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string text((std::istreambuf_iterator<char>(cmake)), {});
  const size_t at = text.find("project(ridgepak VERSION ");
  ASSERT_NE(at, std::string::npos);
  int major = -1, minor = -1, patch = -1;
  // sscanf must fill all three numbers, so a version line that is not x.y.z fails here.
  ASSERT_EQ(std::sscanf(text.c_str() + at, "project(ridgepak VERSION %d.%d.%d", &major, &minor, &patch), 3);
  EXPECT_EQ(std::string(rp_.version()),
            std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch));
  EXPECT_STREQ(rp_.version(), RIDGEPAK_VERSION_STRING);
  EXPECT_EQ(RIDGEPAK_VERSION_MAJOR, major);
  EXPECT_EQ(RIDGEPAK_VERSION_MINOR, minor);
  EXPECT_EQ(RIDGEPAK_VERSION_PATCH, patch);
  // The packed number puts two decimal places each for minor and patch: version 1.2.3 gives 10203.
  EXPECT_EQ(RIDGEPAK_VERSION_NUMBER, RIDGEPAK_VERSION_MAJOR * 10000 + RIDGEPAK_VERSION_MINOR * 100 + RIDGEPAK_VERSION_PATCH);
}

TEST_P(RpApi, WsqEncodeAndDecodeMatchTheStreamExports) {
  struct Case {
    const char* image;
    double rate;
    int32_t ppi;
    const char* comment;
  };
  // The three comment values cover no comment (nullptr), text, and an empty string.
  const Case cases[] = {{"plain_97x131.pgm", 0.75, 500, nullptr},
                        {"plain_416x416.pgm", 2.25, 1000, "scanned twice"},
                        {"rolled_1001x333.pgm", 0.3, 250, ""}};
  auto encode_stream = RP_FN(lib_, WSQ_encode_stream);
  auto decode_stream = RP_FN(lib_, WSQ_decode_stream);
  uint8_t* classic_stream = nullptr;
  uint8_t* classic_pixels = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const Gray g = rp::test::corpus_image(c.image);
    ASSERT_GT(g.width, 0);
    int32_t len = 0;
    // The classic export returns its stream through classic_stream and len. The rp_ encode with
    // the same rate, ppi and comment must give the same bytes.
    encode_stream(g.pixels.data(), g.width, g.height, c.rate, c.ppi, c.comment, &classic_stream, &len);
    ASSERT_NE(classic_stream, nullptr);
    rp_options o{};
    o.bitrate = c.rate, o.ppi = c.ppi, o.comment = c.comment;
    const Rp::Bytes ours = rp_.encode(g, &o);
    ASSERT_EQ(ours.status, RP_OK) << ours.error;
    EXPECT_EQ(ours.bytes, std::vector<uint8_t>(classic_stream, classic_stream + len));

    int32_t w = 0, h = 0, ppi = 0;
    char* comment = nullptr;
    // The classic decode of the same bytes gives the reference pixels and size for the rp_ decode
    // below.
    decode_stream(ours.bytes.data(), static_cast<int32_t>(ours.bytes.size()), &classic_pixels, &w, &h, &ppi, &comment);
    ASSERT_NE(classic_pixels, nullptr);
    rp_image img{};
    // picture pairs the status of wsq_decode with the filled rp_image.
    const Rp::Picture back = rp_.picture(rp_.wsq_decode(ours.bytes.data(), ours.bytes.size(), &img), img);
    ASSERT_EQ(back.status, RP_OK) << back.error;
    EXPECT_EQ(back.gray.width, w);
    EXPECT_EQ(back.gray.height, h);
    EXPECT_EQ(back.gray.pixels, std::vector<uint8_t>(classic_pixels, classic_pixels + size_t(w) * h));
    // The ppi written into the stream comes back unchanged on both axes.
    EXPECT_EQ(back.ppi_x, c.ppi);
    EXPECT_EQ(back.ppi_y, c.ppi);
    EXPECT_EQ(back.format, "wsq");
  }
  // Zeroed options are the defaults: 0.75 bits per pixel at 500 ppi, no comment.
  const Gray g = small_fingerprint();
  // Both a zeroed rp_options and a null pointer must give the stream the export makes at 0.75 bits
  // per pixel and 500 ppi with no comment.
  int32_t len = 0;
  encode_stream(g.pixels.data(), g.width, g.height, 0.75, 500, nullptr, &classic_stream, &len);
  const rp_options zero{};
  EXPECT_EQ(rp_.encode(g, &zero).bytes, std::vector<uint8_t>(classic_stream, classic_stream + len));
  EXPECT_EQ(rp_.encode(g, nullptr).bytes, std::vector<uint8_t>(classic_stream, classic_stream + len));
}

// Every refused argument gives its status and a reason naming what is wrong.
TEST_P(RpApi, BadArgumentsAreRefusedWithAReason) {
  const Gray g = small_fingerprint();
  const Gray tiny = rp::test::noise_image(60, 60, 3);
  uint8_t* out = nullptr;
  size_t n = 0;
  rp_image img{};
  char* text = nullptr;
  // Builds options that differ from the zeroed defaults only in bitrate.
  auto with_rate = [](double r) {
    rp_options o{};
    o.bitrate = r;
    return o;
  };
  // 1e300 is a finite double but beyond the range of float, and is refused with the same reason as
  // NaN and infinity.
  const rp_options minus_one = with_rate(-1), nan = with_rate(std::nan("")),
                   inf = with_rate(std::numeric_limits<double>::infinity()), huge = with_rate(1e300);
  rp_options quality{};
  quality.quality = 101;
  rp_options page{};
  page.page = 1;
  rp_options negative_page{};
  negative_page.page = -2;
  // A valid PNG serves as input for the load and describe cases: a real picture of the wrong kind,
  // not garbage.
  const std::vector<uint8_t> png = rp_.save(g, "png").bytes;
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t status;
    const char* reason;  // a part of rp_last_error()
  };
  // reason only needs to appear somewhere in rp_last_error(), so the messages may carry more text
  // around it.
  const Case cases[] = {
      {"rate -1", [&] { return rp_.wsq_encode(g.pixels.data(), g.width, g.height, &minus_one, &out, &n); },
       RP_ERR_ARGUMENT, "bit rate -1 must be a positive finite number"},
      {"rate NaN", [&] { return rp_.wsq_encode(g.pixels.data(), g.width, g.height, &nan, &out, &n); },
       RP_ERR_ARGUMENT, "must be a positive finite number"},
      {"rate infinite", [&] { return rp_.wsq_encode(g.pixels.data(), g.width, g.height, &inf, &out, &n); },
       RP_ERR_ARGUMENT, "must be a positive finite number"},
      {"rate beyond float", [&] { return rp_.wsq_encode(g.pixels.data(), g.width, g.height, &huge, &out, &n); },
       RP_ERR_ARGUMENT, "must be a positive finite number"},
      {"60 x 60 encode", [&] { return rp_.wsq_encode(tiny.pixels.data(), 60, 60, nullptr, &out, &n); },
       RP_ERR_LIMIT, "image 60 x 60 too small"},
      {"null pixels", [&] { return rp_.wsq_encode(nullptr, 100, 100, nullptr, &out, &n); }, RP_ERR_ARGUMENT,
       "pixels is null"},
      {"null output", [&] { return rp_.wsq_encode(g.pixels.data(), g.width, g.height, nullptr, nullptr, &n); },
       RP_ERR_ARGUMENT, "out or out_size is null"},
      {"zero width", [&] { return rp_.save_memory(g.pixels.data(), 0, 5, "png", nullptr, &out, &n); },
       RP_ERR_ARGUMENT, "has a side below 1"},
      {"too many pixels", [&] { return rp_.save_memory(g.pixels.data(), 65536, 65536, "png", nullptr, &out, &n); },
       RP_ERR_LIMIT, "above the library's limit"},
      {"unknown format", [&] { return rp_.save_memory(g.pixels.data(), g.width, g.height, "webp", nullptr, &out, &n); },
       RP_ERR_UNSUPPORTED, "unknown format name \"webp\""},
      {"read-only format", [&] { return rp_.save_memory(g.pixels.data(), g.width, g.height, "psd", nullptr, &out, &n); },
       RP_ERR_UNSUPPORTED, "does not write it"},
      {"quality 101", [&] { return rp_.save_memory(g.pixels.data(), g.width, g.height, "jpeg", &quality, &out, &n); },
       RP_ERR_ARGUMENT, "JPEG quality 101 outside 1 .. 100"},
      {"no extension", [&] { return rp_.save_file(g.pixels.data(), g.width, g.height, "/tmp/x/noext", nullptr, nullptr); },
       RP_ERR_ARGUMENT, "has no extension"},
      {"null path", [&] { return rp_.load_file(nullptr, nullptr, &img); }, RP_ERR_ARGUMENT, "path is null"},
      {"null image", [&] { return rp_.load_memory(png.data(), png.size(), nullptr, nullptr); }, RP_ERR_ARGUMENT,
       "out is null"},
      {"page of a PNG", [&] { return rp_.load_memory(png.data(), png.size(), &page, &img); }, RP_ERR_UNSUPPORTED,
       "page selection applies to multi-page TIFF files, not to png"},
      {"negative page", [&] { return rp_.load_memory(png.data(), png.size(), &negative_page, &img); },
       RP_ERR_ARGUMENT, "page -2 is negative"},
      {"describe null", [&] { return rp_.wsq_describe(png.data(), png.size(), nullptr); }, RP_ERR_ARGUMENT,
       "json is null"},
      {"describe a PNG", [&] { return rp_.wsq_describe(png.data(), png.size(), &text); }, RP_ERR_FORMAT,
       "not a WSQ stream"},
      {"decode a PNG", [&] { return rp_.wsq_decode(png.data(), png.size(), &img); }, RP_ERR_CODEC,
       "WSQ decoding failed"},
      {"type-8 flag", [&] { return rp_.type8_encode(g.pixels.data(), g.width, g.height, 2, &out, &n); },
       RP_ERR_ARGUMENT, "compressed must be 0 or 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    out = nullptr;
    EXPECT_EQ(c.call(), c.status);
    EXPECT_NE(std::string(rp_.last_error()).find(c.reason), std::string::npos) << rp_.last_error();
    EXPECT_EQ(out, nullptr);
  }
  // A successful call clears the text.
  ASSERT_EQ(rp_.load_memory(png.data(), png.size(), nullptr, &img), RP_OK);
  rp_.free(img.pixels);
  EXPECT_STREQ(rp_.last_error(), "");
}

TEST_P(RpApi, LoadFailuresCarryTheirCause) {
  const Gray g = small_fingerprint();
  // Saves the fingerprint in format and keeps at most keep bytes. If the file is already shorter
  // it stays whole.
  auto truncated = [&](const char* format, size_t keep) {
    std::vector<uint8_t> b = rp_.save(g, format).bytes;
    b.resize(std::min(b.size(), keep));
    return b;
  };
  rp::test::write_bytes(path("short.png"), truncated("png", 200));
  rp::test::write_bytes(path("short.jpg"), truncated("jpeg", 300));
  // At 1200 bytes the JPEG header survives, so libjpeg starts decoding and reports the premature
  // end rather than a header error.
  rp::test::write_bytes(path("cut.jpg"), truncated("jpeg", 1200));  // header whole, data cut
  rp::test::write_bytes(path("short.tif"), truncated("tiff", 60));
  rp::test::write_bytes(path("short.gif"), truncated("gif", 30));
  rp::test::write_bytes(path("noise.bin"), {1, 2, 3, 4, 5, 6, 7, 8, 9});
  rp::test::write_bytes(path("empty.png"), {});
  // A folder named like a PNG, so the load must fail on what the path is, not on its extension.
  fs::create_directory(path("folder.png"));
  struct Case {
    std::string file;
    int32_t status;
    const char* reason;
  };
  const Case cases[] = {
      {"missing.png", RP_ERR_IO, "missing.png: No such file or directory"},
      {"folder.png", RP_ERR_IO, "folder.png: is a folder"},
      {"short.png", RP_ERR_FORMAT, "cannot read this png picture: libpng: "},
      {"short.jpg", RP_ERR_FORMAT, "cannot read this jpeg picture: libjpeg: "},
      {"cut.jpg", RP_ERR_FORMAT, "cannot read this jpeg picture: libjpeg: Premature end of JPEG file"},
      {"short.tif", RP_ERR_FORMAT, "cannot read this tiff picture: libtiff: "},
      {"short.gif", RP_ERR_FORMAT, "cannot read this gif picture: giflib: "},
      {"noise.bin", RP_ERR_FORMAT, "not a picture format the library reads"},
      {"empty.png", RP_ERR_FORMAT, "empty data"},
  };
  // Catches anything the library sends to its process-wide diagnostic and message-box sinks during
  // the loads.
  rp::test::Captured captured;
  rp::test::capture(lib_, captured);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Rp::Picture p = rp_.load(path(c.file));
    EXPECT_EQ(p.status, c.status);
    EXPECT_NE(p.error.find(c.reason), std::string::npos) << p.error;
    // Each message once, though the file may be opened twice.
    std::set<std::string> parts;
    // Splits the message at each "; " and fails on a repeated part; "a; b; a" fails on the third
    // insert. When no separator is left, find gives npos, min turns that into the size, and start
    // then passes the end.
    for (size_t start = 0; start < p.error.size();) {
      const size_t end = std::min(p.error.find("; ", start), p.error.size());
      EXPECT_TRUE(parts.insert(p.error.substr(start, end - start)).second) << p.error;
      start = end + 2;
    }
  }
  // The reasons went to the caller, not to the process-wide sinks.
  EXPECT_TRUE(captured.diagnostics.empty()) << captured.all_diagnostics();
  EXPECT_TRUE(captured.boxes.empty());
}

TEST_P(RpApi, LoadFindsTheFormatByContentAndKeepsTheRecordedResolution) {
  // named.jpg holds PNG bytes, so the reported format shows the load went by content, not by
  // extension.
  rp::test::write_bytes(path("named.jpg"), colour_png(40, 30, 300, 150, true));
  // A PNG without a recorded resolution loads with 0 ppi; the same picture recorded at 96 ppi
  // loads with 96.
  rp::test::write_bytes(path("plain.png"), colour_png(40, 30, 96, 96, false));
  rp::test::write_bytes(path("at96.png"), colour_png(40, 30, 96, 96, true));
  struct Case {
    const char* file;
    double x, y;
  };
  for (const Case& c : {Case{"named.jpg", 300, 150}, Case{"plain.png", 0, 0}, Case{"at96.png", 96, 96}}) {
    SCOPED_TRACE(c.file);
    const Rp::Picture p = rp_.load(path(c.file));
    ASSERT_EQ(p.status, RP_OK) << p.error;
    EXPECT_EQ(p.format, "png");
    EXPECT_EQ(p.gray.width, 40);
    EXPECT_EQ(p.gray.height, 30);
    EXPECT_NEAR(p.ppi_x, c.x, 0.5);
    EXPECT_NEAR(p.ppi_y, c.y, 0.5);
    EXPECT_EQ(p.page_count, 1);
    EXPECT_EQ(p.orientation, 1);
  }
  // Colour becomes gray by the library's rule, top row first.
  const Rp::Picture p = rp_.load(path("plain.png"));
  for (int32_t y : {0, 17, 29})
    for (int32_t x : {0, 9, 39}) {
      rp::test::Colour c;
      c.r = static_cast<uint8_t>(x + y), c.g = static_cast<uint8_t>(y * 5), c.b = static_cast<uint8_t>(x * 7);
      // The classic flavour turns colour into gray by the average rule, the other flavour by
      // luminance. The expected value is computed the same way from the colour written by
      // colour_png.
      const uint8_t want = lib_.classic() ? rp::test::average(c) : rp::test::luminance(c);
      // Row y of the stored picture counts from the bottom.
      EXPECT_EQ(p.gray.pixels[size_t(29 - y) * 40 + x], want) << x << "," << y;
    }
}

TEST_P(RpApi, JpegExifOrientationIsReported) {
  const Gray g = rp::test::noise_image(16, 8, 2);
  std::vector<uint8_t> jpeg = rp_.save(g, "jpeg").bytes;
  ASSERT_GT(jpeg.size(), 2u);
  // A plain JPEG, with no Exif, reports orientation 1.
  EXPECT_EQ(rp_.load(jpeg).orientation, 1);
  for (bool little : {false, true}) {
    // APP1 "Exif": a TIFF header and one directory entry, Orientation (0x0112) SHORT 6.
    std::vector<uint8_t> tiff = little ? std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                                                              1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0}
                                       : std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3,
                                                              0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    // The APP1 length byte counts itself (2), "Exif" with its two zero bytes (6) and the 26-byte
    // TIFF block: 34, which fits in the low byte, so the high byte stays 0.
    std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, static_cast<uint8_t>(2 + 6 + tiff.size()), 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    std::vector<uint8_t> with = jpeg;
    // Inserting at offset 2 puts the segment right after the SOI marker.
    with.insert(with.begin() + 2, app1.begin(), app1.end());
    const Rp::Picture p = rp_.load(with);
    ASSERT_EQ(p.status, RP_OK) << p.error;
    EXPECT_EQ(p.orientation, 6) << (little ? "II" : "MM");
    EXPECT_EQ(p.gray.width, 16);
  }
}

// Gray pixels through every writable format and back: the same pixels (the lossy formats
// close to them), the format named by content, and the resolution in every format that has
// a field for it; without a ppi none is invented.
TEST_P(RpApi, EveryWritableFormatRoundTrips) {
  char* text = nullptr;
  ASSERT_EQ(rp_.format_list(&text), RP_OK);
  const json formats = json::parse(rp_.take_text(text));
  // Formats outside this set have no resolution field and must load with 0 ppi whatever was asked.
  const std::set<std::string> with_resolution = {"bmp", "jpeg", "png", "tiff", "pcx", "jp2", "wsq"};
  const std::set<std::string> lossy = {"jpeg", "wsq"};
  const Gray g = small_fingerprint();
  int written = 0;
  for (const json& f : formats) {
    if (!f["write"].get<bool>()) continue;
    const std::string name = f["name"];
    SCOPED_TRACE(name);
    ++written;
    // Both 0 (no ppi given) and 333 are tried for every format.
    for (int32_t ppi : {0, 333}) {
      rp_options o{};
      o.ppi = ppi;
      const Rp::Bytes saved = rp_.save(g, name.c_str(), &o);
      ASSERT_EQ(saved.status, RP_OK) << saved.error;
      const Rp::Picture back = rp_.load(saved.bytes);
      ASSERT_EQ(back.status, RP_OK) << back.error;
      const std::string found = back.format == "pnm" ? "pnm" : back.format;
      // A gray picture saved as "pnm" comes back as "pgm", because the load names the format by
      // content.
      EXPECT_EQ(found, name == "pnm" ? "pgm" : name);
      ASSERT_EQ(back.gray.width, g.width);
      ASSERT_EQ(back.gray.height, g.height);
      // Only clearly dark (below 64) or clearly light (above 192) source pixels are checked; mid
      // grays may land on either level.
      if (name == "pbm" || name == "wbmp") {
        // Two levels: a dark pixel stays dark, a light one light.
        for (size_t i = 0; i < g.pixels.size(); ++i) {
          if (g.pixels[i] < 64 || g.pixels[i] > 192) {
            ASSERT_EQ(back.gray.pixels[i] > 127, g.pixels[i] > 127) << i;
          }
        }
      } else if (lossy.count(name)) {
        // The lossy formats must stay within a mean absolute error of 12 levels per pixel.
        double err = 0;
        for (size_t i = 0; i < g.pixels.size(); ++i) err += std::abs(back.gray.pixels[i] - g.pixels[i]);
        EXPECT_LT(err / g.pixels.size(), 12.0);
      } else {
        EXPECT_EQ(back.gray.pixels, g.pixels);
      }
      // wsq with no ppi is expected at its default of 500; other formats with a field give the
      // requested ppi or 0. For example: png at 0 gives 0, wsq at 0 gives 500, and a format
      // outside the set at 333 gives 0.
      const double want = with_resolution.count(name) ? (ppi ? ppi : name == "wsq" ? 500 : 0) : 0;
      EXPECT_NEAR(back.ppi_x, want, 0.5) << "ppi " << ppi;
      EXPECT_NEAR(back.ppi_y, want, 0.5) << "ppi " << ppi;
    }
  }
  // At least 18 formats must be writable, so a list that loses formats does not pass.
  EXPECT_GE(written, 18);
}

TEST_P(RpApi, FormatListAgreesWithTheLoadsAndSaves) {
  char* text = nullptr;
  ASSERT_EQ(rp_.format_list(&text), RP_OK);
  const json formats = json::parse(rp_.take_text(text));
  ASSERT_TRUE(formats.is_array());
  std::set<std::string> names, extensions;
  // 70 x 70 is above the size the WSQ encoder refuses (60 x 60 fails elsewhere), so a writable
  // format can only fail here because of its name.
  const Gray g = rp::test::noise_image(70, 70, 9);
  for (const json& f : formats) {
    const std::string name = f["name"];
    // Names must be unique, and so must extensions across all formats, or a file name would not
    // pick one format.
    EXPECT_TRUE(names.insert(name).second) << name;
    ASSERT_FALSE(f["extensions"].empty()) << name;
    for (const json& e : f["extensions"]) EXPECT_TRUE(extensions.insert(e.get<std::string>()).second) << e;
    // Each extension names its format when a file is saved under it.
    const std::string ext = f["extensions"][0];
    const int32_t st = rp_.save_file(g.pixels.data(), g.width, g.height, path("x." + ext).c_str(), nullptr, nullptr);
    // Saving under the first extension must succeed exactly for the formats the list marks
    // writable, and give RP_ERR_UNSUPPORTED for the rest.
    EXPECT_EQ(st, f["write"].get<bool>() ? RP_OK : RP_ERR_UNSUPPORTED) << name << " " << rp_.last_error();
  }
  for (const char* needed : {"wsq", "png", "jpeg", "tiff", "bmp", "jp2", "pgm"}) EXPECT_TRUE(names.count(needed)) << needed;
}

TEST_P(RpApi, MultiPageTiffPagesAreCountedAndSelected) {
  // Two pages of different sizes, written with libtiff.
  const std::string file = path("two.tif");
  TIFF* t = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (int page = 0; page < 2; ++page) {
    const uint32_t w = 30 + page * 10, h = 20;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // TIFF orientation BOTLEFT is code 4 and TOPLEFT code 1, the values the loads must report for
    // pages 1 and 0.
    TIFFSetField(t, TIFFTAG_ORIENTATION, page == 1 ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT);
    std::vector<uint8_t> row(w);
    for (uint32_t y = 0; y < h; ++y) {
      // Page 0 holds levels 0 to 19 and page 1 levels 100 to 119. Whichever row comes first, its
      // first pixel divided by 100 gives the page number.
      for (uint32_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(page * 100 + y);
      TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  rp_options o{};
  for (int32_t page : {0, 1}) {
    o.page = page;
    const Rp::Picture p = rp_.load(file, &o);
    ASSERT_EQ(p.status, RP_OK) << p.error;
    EXPECT_EQ(p.page_count, 2);
    EXPECT_EQ(p.gray.width, 30 + page * 10);
    EXPECT_EQ(p.orientation, page == 1 ? 4 : 1);
    EXPECT_EQ(p.gray.pixels[0] / 100, page);
  }
  // The file has pages 0 and 1, so page 2 is an argument error that names the page count.
  o.page = 2;
  const Rp::Picture p = rp_.load(file, &o);
  EXPECT_EQ(p.status, RP_ERR_ARGUMENT);
  EXPECT_NE(p.error.find("page 2 is not in the file (it has 2 pages)"), std::string::npos) << p.error;
}

TEST_P(RpApi, SaveFileWritesWholeOrNotAtAll) {
  const Gray g = small_fingerprint();
  const Gray tiny = rp::test::noise_image(60, 60, 5);
  const std::string target = path("print.wsq");
  rp::test::write_bytes(target, {'o', 'l', 'd'});
  // A failed encode leaves the old file and no other file behind.
  EXPECT_EQ(rp_.save_file(tiny.pixels.data(), 60, 60, target.c_str(), nullptr, nullptr), RP_ERR_LIMIT);
  EXPECT_EQ(rp::test::read_bytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(files(), std::vector<std::string>{"print.wsq"});
  // A good one replaces it.
  ASSERT_EQ(rp_.save_file(g.pixels.data(), g.width, g.height, target.c_str(), nullptr, nullptr), RP_OK)
      << rp_.last_error();
  // The saved file equals the encode with default options, so save_file adds nothing of its own.
  EXPECT_EQ(rp::test::read_bytes(target), rp_.encode(g).bytes);
  EXPECT_EQ(files(), std::vector<std::string>{"print.wsq"});
  // The format argument wins over the extension.
  ASSERT_EQ(rp_.save_file(g.pixels.data(), g.width, g.height, path("really.jpg").c_str(), "png", nullptr), RP_OK);
  EXPECT_EQ(rp_.load(path("really.jpg")).format, "png");
  // A folder that is not there.
  EXPECT_EQ(rp_.save_file(g.pixels.data(), g.width, g.height, path("none/x.png").c_str(), nullptr, nullptr), RP_ERR_IO);
  EXPECT_NE(std::string(rp_.last_error()).find("No such file or directory"), std::string::npos) << rp_.last_error();
  // Long names: no limit of the library's own.
  std::string deep = dir_.string();
  for (int i = 0; i < 4; ++i) {
    deep += "/" + std::string(100, static_cast<char>('a' + i));
    fs::create_directory(deep);
  }
  const std::string long_name = deep + "/fingerprint.png";
  ASSERT_GT(long_name.size(), 400u);
  ASSERT_EQ(rp_.save_file(g.pixels.data(), g.width, g.height, long_name.c_str(), nullptr, nullptr), RP_OK)
      << rp_.last_error();
  EXPECT_EQ(rp_.load(long_name).gray.pixels, g.pixels);
  // A symbolic link is written through: the link stays, its target gets the picture.
  rp::test::write_bytes(path("real.png"), {'x'});
  // The link target is relative, so it resolves to real.png in the same folder.
  fs::create_symlink("real.png", path("link.png"));
  ASSERT_EQ(rp_.save_file(g.pixels.data(), g.width, g.height, path("link.png").c_str(), nullptr, nullptr), RP_OK);
  EXPECT_TRUE(fs::is_symlink(path("link.png")));
  EXPECT_EQ(rp_.load(path("real.png")).gray.pixels, g.pixels);
  // An existing file keeps its permission bits.
  chmod(path("real.png").c_str(), 0640);
  ASSERT_EQ(rp_.save_file(g.pixels.data(), g.width, g.height, path("real.png").c_str(), nullptr, nullptr), RP_OK);
  EXPECT_EQ(fs::status(path("real.png")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_P(RpApi, DescribeGivesTheStreamLayout) {
  const Gray g = small_fingerprint();
  rp_options o{};
  // Quotes, a newline and a tab must survive JSON escaping and come back as the same text.
  o.comment = "line \"one\"\n\ttwo";
  const std::vector<uint8_t> stream = rp_.encode(g, &o).bytes;
  char* text = nullptr;
  ASSERT_EQ(rp_.wsq_describe(stream.data(), stream.size(), &text), RP_OK) << rp_.last_error();
  const json d = json::parse(rp_.take_text(text));
  EXPECT_EQ(d["schema_version"], 1);
  EXPECT_EQ(d["format"], "wsq");
  EXPECT_EQ(d["size"], stream.size());
  EXPECT_EQ(d["width"], g.width);
  EXPECT_EQ(d["height"], g.height);
  EXPECT_EQ(d["ppi"], 500);
  EXPECT_EQ(d["bit_depth"], 8);
  // bits_per_pixel is the whole stream in bits over the pixel count: 8 * size / (width * height).
  EXPECT_DOUBLE_EQ(d["bits_per_pixel"].get<double>(), 8.0 * stream.size() / (g.width * g.height));
  EXPECT_EQ(d["compressed_bits_per_pixel"], d["bits_per_pixel"]);
  // The Software field differs by flavour: 11281 for classic, 11280 otherwise.
  EXPECT_EQ(d["software"], lib_.classic() ? 11281 : 11280);
  EXPECT_EQ(d["complete"], true);
  // The first comment is the NIST_COM block with its PPI field, the second the caller's text.
  ASSERT_EQ(d["comments"].size(), 2u);
  EXPECT_EQ(d["comments"][0]["nist_com"]["PPI"], "500");
  EXPECT_EQ(d["comments"][1]["text"], "line \"one\"\n\ttwo");
  EXPECT_EQ(d["blocks"].size(), 3u);
  EXPECT_EQ(d["quantization"]["subbands"].size(), 64u);
  std::vector<std::string> markers;
  for (const json& s : d["segments"]) markers.push_back(s["marker"]);
  EXPECT_EQ(markers.front(), "SOI");
  EXPECT_EQ(markers.back(), "EOI");
  // The keys of the tool's info --json for a WSQ file, less "file", plus the new ones.
  std::set<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.insert(it.key());
  EXPECT_EQ(keys, (std::set<std::string>{"schema_version", "format", "size", "width", "height", "ppi", "bit_depth",
                                         "bits_per_pixel", "compressed_bits_per_pixel", "black", "white", "shift",
                                         "scale", "encoder", "software", "comments", "segments", "huffman_tables",
                                         "blocks", "quantization", "complete"}));
  // A cut stream is described up to the damage.
  const std::vector<uint8_t> cut(stream.begin(), stream.begin() + stream.size() / 2);
  ASSERT_EQ(rp_.wsq_describe(cut.data(), cut.size(), &text), RP_OK);
  const json c = json::parse(rp_.take_text(text));
  EXPECT_EQ(c["complete"], false);
  EXPECT_TRUE(c.contains("error"));
  // Bytes that are not UTF-8 in a comment still give valid JSON.
  o.comment = "\xff\xfe bad";
  const std::vector<uint8_t> odd = rp_.encode(g, &o).bytes;
  ASSERT_EQ(rp_.wsq_describe(odd.data(), odd.size(), &text), RP_OK);
  EXPECT_EQ(json::parse(rp_.take_text(text))["comments"][1]["text"], "\xef\xbf\xbd\xef\xbf\xbd bad");
}

TEST_P(RpApi, Type8FieldsMatchTheClassicExports) {
  const Gray g = rp::test::noise_image(77, 33, 4);
  for (int32_t compressed : {0, 1}) {
    SCOPED_TRACE(compressed);
    uint8_t* field = nullptr;
    size_t n = 0;
    ASSERT_EQ(rp_.type8_encode(g.pixels.data(), g.width, g.height, compressed, &field, &n), RP_OK) << rp_.last_error();
    const std::vector<uint8_t> ours = rp_.take(field, n);
    uint8_t* theirs = nullptr;
    int32_t len = 0;
    // Picks the classic export of the same kind as compressed, to compare byte for byte.
    auto make = compressed ? RP_FN(lib_, CreateNISTType8CompressedBinaryFieldfromImage)
                           : RP_FN(lib_, CreateNISTType8UncompressedBinaryFieldfromImage);
    // The classic exports report success as 1.
    ASSERT_EQ(make(g.pixels.data(), g.width, g.height, &theirs, &len), 1);
    EXPECT_EQ(ours, std::vector<uint8_t>(theirs, theirs + len));
    uint8_t* pixels = nullptr;
    ASSERT_EQ(rp_.type8_decode(ours.data(), ours.size(), g.width, g.height, compressed, &pixels), RP_OK);
    const std::vector<uint8_t> back = rp_.take(pixels, g.pixels.size());
    auto read = compressed ? RP_FN(lib_, CreateImageFromNISTType8CompressedBinaryField)
                           : RP_FN(lib_, CreateImageFromNISTType8UncompressedBinaryField);
    uint8_t* classic = read(ours.data(), static_cast<int32_t>(ours.size()), g.width, g.height);
    ASSERT_NE(classic, nullptr);
    EXPECT_EQ(back, std::vector<uint8_t>(classic, classic + g.pixels.size()));
    RP_FN(lib_, FreeNISTType8Image)(classic);
    // The field is two-level: a pixel comes back as 255 exactly where the source was above 128.
    for (size_t i = 0; i < g.pixels.size(); ++i) ASSERT_EQ(back[i] == 255, g.pixels[i] > 128) << i;
  }
}

// The rp_ functions leave the settings of the classic exports and their diagnostic sink alone.
TEST_P(RpApi, ClassicStateIsUntouched) {
  // Classic settings are set away from the defaults, so a reset by an rp_ call would show.
  RP_FN(lib_, WriteWSQ_bitrate)(2.25);
  RP_FN(lib_, WriteWSQ_ppi)(1000);
  rp::test::Captured captured;
  rp::test::capture(lib_, captured);
  const Gray g = small_fingerprint();
  const std::vector<uint8_t> stream = rp_.encode(g).bytes;
  rp_image img{};
  ASSERT_EQ(rp_.wsq_decode(stream.data(), stream.size(), &img), RP_OK);
  rp_.free(img.pixels);
  const Gray tiny = rp::test::noise_image(60, 60, 1);
  // The failing calls (a too-small encode and a decode of 10 bytes) must also leave the settings
  // and the sink alone.
  EXPECT_NE(rp_.encode(tiny).status, RP_OK);
  EXPECT_NE(rp_.wsq_decode(stream.data(), 10, &img), RP_OK);
  EXPECT_EQ(RP_FN(lib_, ReadWSQ_bitrate)(), 2.25);
  EXPECT_EQ(RP_FN(lib_, ReadWSQ_ppi)(), 1000);
  EXPECT_TRUE(captured.diagnostics.empty()) << captured.all_diagnostics();
  // The exports themselves still report through the sink.
  uint8_t* out = nullptr;
  int32_t len = 0;
  // The classic export on the same too-small picture does report through the sink, which shows the
  // capture was working.
  RP_FN(lib_, WSQ_encode_stream)(tiny.pixels.data(), 60, 60, 0.75, 500, nullptr, &out, &len);
  EXPECT_NE(captured.all_diagnostics().find("too small"), std::string::npos);
}

// ImageMagick as the peer: it reads the resolution the saves record, and the loads read the
// resolution and frame count of the files it writes.
std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST_P(RpApi, ResolutionAndFramesAgreeWithImageMagick) {
  constexpr char kConvert[] = "/usr/bin/convert";
  // A convert binary that does not call itself ImageMagick in its -version output also skips the
  // test.
  if (access(kConvert, X_OK) != 0 || run_output(std::string(kConvert) + " -version").find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "ImageMagick's convert is not installed";
  const Gray g = small_fingerprint();
  rp_options o{};
  o.ppi = 333;
  for (const char* ext : {"png", "jpg", "tif", "bmp", "pcx"}) {
    SCOPED_TRACE(ext);
    const std::string file = path(std::string("saved.") + ext);
    ASSERT_EQ(rp_.save_file(g.pixels.data(), g.width, g.height, file.c_str(), nullptr, &o), RP_OK) << rp_.last_error();
    const std::string seen =
        run_output(std::string(kConvert) + " '" + file + "' -units PixelsPerInch -format '%x %y' info:");
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(seen.c_str(), "%lf %lf", &x, &y), 2) << seen;
    EXPECT_NEAR(x, 333, 0.6);
    EXPECT_NEAR(y, 333, 0.6);
    // And a file ImageMagick writes at 250 x 125 ppi.
    const std::string theirs = path(std::string("theirs.") + ext);
    // The same picture written by ImageMagick at different horizontal and vertical densities
    // checks that the load keeps the two axes apart.
    run_output(std::string(kConvert) + " '" + file + "' -units PixelsPerInch -density 250x125 '" + theirs + "'");
    const Rp::Picture p = rp_.load(theirs);
    ASSERT_EQ(p.status, RP_OK) << p.error;
    EXPECT_NEAR(p.ppi_x, 250, 0.6);
    EXPECT_NEAR(p.ppi_y, 125, 0.6);
    EXPECT_EQ(p.gray.width, g.width);
  }
  // Three frames of a GIF animation.
  const std::string gif = path("three.gif");
  const std::string frame = path("saved.png");
  // Listing the frame three times gives a three-frame GIF.
  run_output(std::string(kConvert) + " '" + frame + "' '" + frame + "' '" + frame + "' '" + gif + "'");
  const Rp::Picture p = rp_.load(gif);
  ASSERT_EQ(p.status, RP_OK) << p.error;
  EXPECT_EQ(p.format, "gif");
  EXPECT_EQ(p.page_count, 3);
  rp_options second{};
  second.page = 1;
  // Page selection is for multi-page TIFF only, so a GIF with three frames still refuses page 1.
  EXPECT_EQ(rp_.load(gif, &second).status, RP_ERR_UNSUPPORTED);
}

// The README shows the example program as it is built and run by the example tests.
TEST(RpReadme, ShowsTheExampleProgramAsBuilt) {
  auto slurp = [](const std::string& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string readme = slurp(std::string(RIDGEPAK_SOURCE_DIR) + "/README.md");
  const std::string example = slurp(std::string(RIDGEPAK_SOURCE_DIR) + "/examples/rp_to_wsq.c");
  ASSERT_FALSE(example.empty());
  EXPECT_NE(readme.find("## From C in five lines"), std::string::npos);
  EXPECT_NE(readme.find("## Thread safety"), std::string::npos);
  // The example must appear verbatim inside a ```c fence, with its own last newline just before
  // the closing fence.
  EXPECT_NE(readme.find("```c\n" + example + "```"), std::string::npos);
}

// Runs every RpApi test once per flavour, named by flavour_param_name.
INSTANTIATE_TEST_SUITE_P(Flavours, RpApi, testing::ValuesIn(rp::test::both_flavours()), rp::test::flavour_param_name);

}  // namespace
