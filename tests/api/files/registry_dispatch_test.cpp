// The file exports dispatch by the format registry: in each flavour, every save code of a row
// writes a file detected as that row, and every name the flavour loads the row by (64: each
// load key; classic: each extension) reads such a file back.
#include <filesystem>

#include "tests/api/files/support.h"
#include "raster/registry.h"

namespace rp::test {
namespace {

using namespace raster;

class RegistryDispatch : public FilesTest {
 protected:
  // A file of the row: the flavour's own save when it has a code for the row, else the
  // row's writer. Empty when the library writes no such file.
  std::vector<uint8_t> file_of(const FormatEntry& row, HBITMAP h, const Image& im) {
    const SaveCode& save = classic() ? row.save_classic : row.save64;
    if (save.code) {
      const std::string base = dir.file(std::string("saved_") + row.name);
      EXPECT_EQ(this->save(h, base, save.code), 1) << seen.all_diagnostics() << boxes();
      const std::string ext(save.extension, save.extension + std::char_traits<char16_t>::length(save.extension));
      const std::string path = base + (ext[0] == '.' ? "" : ".") + ext;
      EXPECT_TRUE(exists(path)) << path;
      return exists(path) ? test::load(path) : std::vector<uint8_t>{};
    }
    std::vector<uint8_t> bytes;
    if (!row.write) return {};
    for (const Image& candidate : {im, bilevel(im.width, im.height)}) {
      bytes.clear();
      if (row.write(candidate, bytes) == CodecStatus::Ok) return bytes;
    }
    ADD_FAILURE() << row.name << ": the writer takes no test picture";
    return {};
  }

  // The names this flavour loads the row by, as extensions with their dot.
  std::vector<std::string> load_names(const FormatEntry& row) {
    std::vector<std::string> names;
    if (classic()) {
      for (const ClassicName& n : row.classic)
        if (n.extension && (n.path != ClassicPath::Picture || row.read))
          names.emplace_back(n.extension, n.extension + std::char_traits<char16_t>::length(n.extension));
      return names;
    }
    for (const std::u16string& key : list_words(row.load_keys)) {
      std::string ext = ".";
      for (char16_t c : key) ext += static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
      names.push_back(ext);
    }
    return names;
  }
};

TEST_P(RegistryDispatch, EverySaveCodeAndLoadNameOfEveryRow) {
  const Image im = gray8(70, 66);
  HBITMAP h = bitmap(im);
  int n = 0;
  for (const FormatEntry& row : format_rows()) {
    if (!row.name) continue;
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> bytes = file_of(row, h, im);
    if (bytes.empty()) continue;  // a format the library only reads: its own tests bring files
    EXPECT_EQ(detect_format(bytes.data(), bytes.size()), row.signature);
    for (const std::string& ext : load_names(row)) {
      SCOPED_TRACE(ext);
      const std::string path = dir.file("load" + std::to_string(n++) + ext);
      test::save(path, bytes);
      const Image back = picture(load(path));
      EXPECT_EQ(back.width, im.width);
    }
  }
  EXPECT_TRUE(seen.boxes.empty()) << boxes();
}

RP_BOTH_FLAVOURS(RegistryDispatch);

}  // namespace
}  // namespace rp::test
