// Whole runs with the real libraries: pictures acquired from WSQ and other files, documents
// exported to WSQ and other formats, checked against what the libraries themselves give.
#include <gtest/gtest.h>

#include <fstream>

#include "common/library.h"
#include "common/pictures.h"
#include "plugins/host/document_file.h"
#include "support.h"
#include "tests/raster/formats/metafiles.h"

namespace rp::test {
namespace {

std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A gray picture with some structure: w x h bytes, top row first.
std::vector<uint8_t> gray_picture(int32_t w, int32_t h) {
  std::vector<uint8_t> g;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      g.push_back(static_cast<uint8_t>((x * 7 + y * 3 + (x * y) % 29) & 0xFF));
  return g;
}

// The WSQ stream the 64-bit library's encoder makes of a gray picture.
std::vector<uint8_t> wsq_of(const Library& lib, const std::vector<uint8_t>& gray, int32_t w,
                            int32_t h, double bitrate, int32_t ppi) {
  uint8_t* stream = nullptr;
  int32_t length = 0;
  RP_FN(lib, WSQ_encode_stream)(gray.data(), w, h, bitrate, ppi, nullptr, &stream, &length);
  std::vector<uint8_t> out(stream, stream + (stream ? length : 0));
  RP_FN(lib, WSQ_encode_stream)(gray.data(), w, h, bitrate, ppi, nullptr, &stream, &length);
  return out;
}

// The picture a library loads from a file, as the host's document of 3 planes.
host::Document loaded_by(const Library& lib, const fs::path& path) {
  host::Document d;
  d.planes = 3;
  const HBITMAP bitmap = RP_FN(lib, CreateBMPFromFile)(path.c_str());
  RidgepakBitmapInfo info{};
  if (!bitmap || RP_FN(lib, ReadDIBInfo)(bitmap, &info) != 1 || info.bits_per_pixel != 24) return d;
  std::vector<uint8_t> rows(static_cast<size_t>(info.stride) * std::abs(info.height));
  RP_FN(lib, ReadDIBPixels)(bitmap, rows.data(), static_cast<int32_t>(rows.size()));
  d.rows = std::abs(info.height);
  d.columns = info.width;
  for (int32_t y = 0; y < d.rows; ++y) {
    const int32_t stored = info.height < 0 ? y : d.rows - 1 - y;
    const uint8_t* p = rows.data() + static_cast<size_t>(stored) * info.stride;
    for (int32_t x = 0; x < d.columns; ++x, p += 3)
      d.pixels.insert(d.pixels.end(), {p[2], p[1], p[0]});
  }
  return d;
}

// Input pictures in a module's folder: a WSQ file, a colour PNG and a 1 x 1 PNG.
struct Inputs {
  fs::path wsq, png, dot;
};

Inputs make_inputs(const ModuleFolder& folder) {
  Library lib(Flavour::SixtyFour);
  Inputs in{folder / "print.wsq", folder / "photo.png", folder / "dot.png"};
  write_bytes(in.wsq, wsq_of(lib, gray_picture(97, 83), 97, 83, 0.75, 500));
  std::string error;
  EXPECT_TRUE(host::write_document(test_document(5, 7, 3, 3), in.png.string(), &error)) << error;
  host::Document dot = test_document(1, 1, 3);
  dot.pixels = {200, 100, 50};
  EXPECT_TRUE(host::write_document(dot, in.dot.string(), &error)) << error;
  return in;
}

// Acquiring a WSQ file and PNG files: the document holds the library's picture, red, green,
// blue in that order, rows from the top; two runs in one process.
TEST(EndToEnd, AcquireFiles) {
  ModuleFolder folder(Side::Import, Beside::Real);
  const Inputs in = make_inputs(folder);
  Library reference(Flavour::Classic);
  Hosted h(folder);
  for (const fs::path& file : {in.wsq, in.png, in.dot}) {
    SCOPED_TRACE(file.filename());
    const host::Document want = loaded_by(reference, file);
    ASSERT_GT(want.rows, 0);
    h.choose(file.string());
    const host::AcquireRun run = h.acquire();
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.images.size(), 1u);
    const host::Document& got = run.images[0];
    EXPECT_EQ(got.rows, want.rows);
    EXPECT_EQ(got.columns, want.columns);
    EXPECT_EQ(got.planes, 3);
    EXPECT_EQ(got.pixels, want.pixels);
    EXPECT_EQ(got.name, file.string());
  }
  EXPECT_EQ(loaded_by(reference, in.dot).pixels, (std::vector<uint8_t>{200, 100, 50}));
  EXPECT_TRUE(h.boxes.empty());
}

// Metafiles of both kinds open as pictures of their stated size: white, with what they draw.
TEST(EndToEnd, AcquireMetafiles) {
  ModuleFolder folder(Side::Import, Beside::Real);
  mf::Wmf w;
  w.window(0, 0, 1440, 720).brush(0xFF0000).pen(0, 1, 5).select(0).select(1).rectangle(0, 0, 720, 720);
  write_bytes(folder / "half.wmf", w.bytes(true, 0, 0, 1440, 720, 1440));  // one inch by a half: 96 x 48
  mf::Emf e;
  e.brush(1, 0xFF0000).pen(2, 0, 1, 5).select(1).select(2).rectangle(0, 0, 48, 48);
  write_bytes(folder / "half.emf", e.bytes(0, 0, 2540, 1270, 1920, 1080, 508, 286));  // 96 x 48 at 96 ppi
  Hosted h(folder);
  for (const char* name : {"half.wmf", "half.emf"}) {
    SCOPED_TRACE(name);
    h.choose((folder / name).string());
    const host::AcquireRun run = h.acquire();
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.images.size(), 1u);
    const host::Document& got = run.images[0];
    ASSERT_EQ(got.columns, 96);
    ASSERT_EQ(got.rows, 48);
    ASSERT_EQ(got.planes, 3);
    for (int32_t x : {0, 47, 48, 95}) {
      const size_t at = (static_cast<size_t>(20) * 96 + x) * 3;
      const std::vector<uint8_t> want = x < 48 ? std::vector<uint8_t>{255, 0, 0} : std::vector<uint8_t>{255, 255, 255};
      EXPECT_EQ(std::vector<uint8_t>(got.pixels.begin() + at, got.pixels.begin() + at + 3), want) << x;
    }
  }
  EXPECT_TRUE(h.boxes.empty());
}

// The record Start fills: every field as the host reads it, the buffer exactly rows x
// columns x 3 bytes with rowBytes = columns x 3; a 1 x 1 picture gives 3 bytes.
TEST(EndToEnd, AcquireRecord) {
  ModuleFolder folder(Side::Import, Beside::Real);
  const Inputs in = make_inputs(folder);
  Library reference(Flavour::Classic);
  Hosted h(folder);
  for (const fs::path& file : {in.png, in.dot}) {
    SCOPED_TRACE(file.filename());
    const host::Document want = loaded_by(reference, file);
    h.choose(file.string());
    AcquireRecord r{};
    ASSERT_EQ(h.module().call(kSelectorPrepare, &r), 0);
    ASSERT_EQ(h.module().call(kSelectorStart, &r), 0);
    EXPECT_EQ(r.imageSize.v, want.rows);
    EXPECT_EQ(r.imageSize.h, want.columns);
    EXPECT_EQ(r.theRect.bottom, want.rows);
    EXPECT_EQ(r.theRect.right, want.columns);
    EXPECT_EQ(r.rowBytes, want.columns * 3);
    EXPECT_EQ(r.colBytes, 3);
    EXPECT_EQ(r.planeBytes, 1);
    ASSERT_NE(r.data, nullptr);
    const auto* data = static_cast<const uint8_t*>(r.data);
    EXPECT_EQ(std::vector<uint8_t>(data, data + want.pixels.size()), want.pixels);
    ASSERT_EQ(h.module().call(kSelectorContinue, &r), 0);
    EXPECT_EQ(r.data, nullptr);
    ASSERT_EQ(h.module().call(kSelectorFinish, &r), 0);
    EXPECT_EQ(r.acquireAgain, 0);
    ASSERT_EQ(h.module().call(kSelectorFinalize, &r), 0);
  }
}

// Files the library cannot load: an empty image; the library's own box, if it shows one,
// reaches the host's handler too (the module handed it over when it bound the library).
TEST(EndToEnd, AcquireUnreadable) {
  struct Case {
    const char* file;
    std::vector<Box> boxes;
  };
  const Case cases[] = {
      {"missing.wsq", {{"Quillon Error", "Error opening file for reading", RIDGEPAK_ICON_ERROR}}},
      {"empty.wsq", {}},  // a failed decode speaks on the diagnostic stream only
      {"text.png", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ModuleFolder folder(Side::Import, Beside::Real);
    write_bytes(folder / "empty.wsq", {});
    write_bytes(folder / "text.png", {'n', 'o', 't', '\n'});
    Hosted h(folder);
    h.choose((folder / c.file).string());
    const host::AcquireRun run = h.acquire();
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.images.size(), 1u);
    EXPECT_EQ(run.images[0].rows, 0);
    EXPECT_EQ(run.images[0].columns, 0);
    EXPECT_EQ(h.boxes, c.boxes);
  }
}

// The dialogs' previews load through the library: a WSQ file (through the graphic class)
// and a PNG show the library's picture.
TEST(EndToEnd, Previews) {
  for (Side side : {Side::Import, Side::Export}) {
    ModuleFolder folder(side, Beside::Real);
    const Inputs in = make_inputs(folder);
    Library reference(side == Side::Import ? Flavour::Classic : Flavour::SixtyFour);
    struct Seen {
      std::vector<std::string> files;
      std::vector<host::Document> previews;
    } seen{{in.wsq.string(), in.png.string(), (folder / "none.png").string()}, {}};
    Hosted h(folder);
    h.module().set_file_dialog_presenter(
        [](RidgepakFileDialog* d, const RidgepakFileDialogOps* ops, void* user) {
          auto& s = *static_cast<Seen*>(user);
          for (const std::string& f : s.files) {
            ops->selection_changed(d, f.c_str());
            host::Document p;
            p.planes = 3;
            const uint8_t* bgra = nullptr;
            if (ops->preview(d, &bgra, &p.columns, &p.rows))
              for (int32_t i = 0; i < p.rows * p.columns; ++i, bgra += 4)
                p.pixels.insert(p.pixels.end(), {bgra[2], bgra[1], bgra[0]});
            s.previews.push_back(p);
          }
          return 2;
        },
        &seen);
    if (side == Side::Import)
      EXPECT_EQ(h.acquire().result, kResultCancelled);
    else
      EXPECT_EQ(h.export_document(test_document(1, 1, 3)).result, kResultCancelled);
    ASSERT_EQ(seen.previews.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
      const host::Document want = loaded_by(reference, seen.files[i]);
      ASSERT_GT(want.rows, 0) << seen.files[i];
      EXPECT_EQ(seen.previews[i].rows, want.rows) << seen.files[i];
      EXPECT_EQ(seen.previews[i].columns, want.columns);
      EXPECT_EQ(seen.previews[i].pixels, want.pixels);
    }
    EXPECT_EQ(seen.previews[2].rows, 0);  // a missing file shows no picture
  }
}

// Exports to WSQ: the file is what the library's encoder makes of the document's luminance
// at the bit rate and ppi the form gave (letters in the bit-rate box: 0.75; Cancel: the
// boxes as they stand).
TEST(EndToEnd, ExportWsq) {
  struct Case {
    const char* what;
    platform::FormScript form;
    double bitrate;
    int32_t ppi;
  };
  const Case cases[] = {
      {"boxes as they open", platform::FormScript().click("OKBtn"), 0.75, 500},
      {"letters in the bit-rate box",
       platform::FormScript().set_text("BitrateEdit", "fast").click("OKBtn"), 0.75, 500},
      {"Cancel",
       platform::FormScript()
           .set_text("BitrateEdit", "1.5")
           .set_text("ppiEdit", "1000")
           .click("CancelBtn"),
       1.5, 1000},
  };
  Library reference(Flavour::SixtyFour);
  const host::Document doc = test_document(83, 97, 3, 11);
  std::vector<uint8_t> gray;
  for (size_t i = 0; i < doc.pixels.size(); i += 3)
    gray.push_back(luminance({doc.pixels[i + 2], doc.pixels[i + 1], doc.pixels[i]}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleFolder folder(Side::Export, Beside::Real);
    Hosted h(folder);
    h.choose((folder / "scan").string(), 1);
    h.forms.then(c.form);
    EXPECT_EQ(h.export_document(doc).result, 0);
    EXPECT_EQ(file_bytes(folder / "scan.wsq"), wsq_of(reference, gray, 97, 83, c.bitrate, c.ppi));
    EXPECT_TRUE(h.boxes.empty());
  }
}

// Other formats: the library appends its format's extension to a name with another one, and
// writes nothing for SGI.
TEST(EndToEnd, ExportOtherFormats) {
  struct Case {
    std::string chosen;
    int32_t filter;
    std::string written;  // "" when nothing is written
    std::vector<uint8_t> magic;
  };
  const Case cases[] = {
      {"scan.png", 3, "scan.png.tif", {'I', 'I', 42, 0}},
      {"scan.png", 4, "scan.png", {0x89, 'P', 'N', 'G'}},
      {"scan.bmp", 2, "scan.bmp", {'B', 'M'}},
      {"scan.rgb", 7, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen + " " + std::to_string(c.filter));
    ModuleFolder folder(Side::Export, Beside::Real);
    Hosted h(folder);
    h.choose((folder / c.chosen).string(), c.filter);
    EXPECT_EQ(h.export_document(test_document(4, 6, 4)).result, 0);
    std::vector<std::string> pictures;
    for (const auto& e : fs::directory_iterator(folder.dir()))
      if (e.path().filename().string().rfind("scan", 0) == 0)
        pictures.push_back(e.path().filename().string());
    if (c.written.empty()) {
      EXPECT_TRUE(pictures.empty());
      continue;
    }
    EXPECT_EQ(pictures, std::vector<std::string>{c.written});
    const std::vector<uint8_t> bytes = file_bytes(folder / c.written);
    ASSERT_GE(bytes.size(), c.magic.size());
    EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin()));
    EXPECT_TRUE(h.boxes.empty());
  }
}

// Round trip: a document exported as PNG and acquired again is the same document.
TEST(EndToEnd, ExportThenAcquire) {
  ModuleFolder out(Side::Export, Beside::Real);
  ModuleFolder in(Side::Import, Beside::Real);
  const host::Document doc = test_document(9, 13, 3, 5);
  {
    Hosted h(out);
    h.choose((in / "round.png").string(), 4);
    ASSERT_EQ(h.export_document(doc).result, 0);
  }
  Hosted h(in);
  h.choose((in / "round.png").string());
  const host::AcquireRun run = h.acquire();
  ASSERT_EQ(run.images.size(), 1u);
  EXPECT_EQ(run.images[0].pixels, doc.pixels);
}

}  // namespace
}  // namespace rp::test
