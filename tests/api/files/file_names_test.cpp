// File names: the library's UTF-8 to UTF-16 converter and the extension rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_io.h"
#include "raster/file_names.h"

using namespace rp::platform;
using namespace rp::raster;

// Valid sequences of one to four bytes must decode exactly. Each malformed case (stray, truncated,
// overlong, surrogate, above range, bad lead byte, cut by the end) must become one U+FFFD, not one
// per byte, and the bytes after it must decode afresh: "a\x80b" keeps both letters.
TEST(FileNames, Utf8ToUtf16) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"scan.wsq", u"scan.wsq"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},                 // two-byte sequences
      {"\xE2\x82\xAC", u"\u20AC"},                            // three bytes
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},                  // U+1F600 as a surrogate pair
      {"a\x80" "b", u"a\uFFFD" "b"},                          // stray continuation byte
      {"\xC3" "x", u"\uFFFDx"},                               // truncated sequence
      {"\xC0\xAF", u"\uFFFD"},                                // overlong "/"
      {"\xE0\x80\xAF", u"\uFFFD"},                            // overlong, three bytes
      {"\xED\xA0\x80", u"\uFFFD"},                            // a surrogate value
      {"\xF4\x90\x80\x80", u"\uFFFD"},                        // above U+10FFFF
      {"\xFF" "z", u"\uFFFDz"},                               // no sequence starts with 0xFF
      {"\xE2\x82", u"\uFFFD"},                                // cut by the end of the text
  };
  // Streaming c.utf8 prints the raw input bytes when a case fails.
  for (const Case& c : cases) EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
  // The reverse direction joins a surrogate pair back into a single four-byte sequence.
  EXPECT_EQ(utf16_to_utf8(u"\u00E9\xD83D\xDE00"), "\xC3\xA9\xF0\x9F\x98\x80");
}

// The load key is the text after the last dot, upper-cased and cut to three characters: "JPEG"
// gives JPE and "wsqx" gives WSQ. A dot in a folder name still counts ("/data/my.dir/scan" gives
// DIR), only the last extension of "tar.gz" is used, two letters stay two, and no dot gives an
// empty key.
TEST(FileNames, LoadKeys) {
  struct Case {
    std::u16string name, key;
  };
  const Case cases[] = {
      {u"photo.JPEG", u"JPE"}, {u"photo.jpeg", u"JPE"}, {u"scan.tiff", u"TIF"},
      {u"image.wsqx", u"WSQ"}, {u"a.tg", u"TG"},         {u"x.WSQ", u"WSQ"},
      {u"/data/my.dir/scan", u"DIR"},                    {u"scan", u""},
      {u"archive.tar.gz", u"GZ"},
  };
  for (const Case& c : cases) EXPECT_EQ(load_key(c.name), c.key);
}

// The extension is appended unless the name's key already equals it, ignoring case. Because the
// key is cut to three letters, "image.wsqx" counts as already ending in wsq.
TEST(FileNames, SixtyFourSaveNames) {
  struct Case {
    std::u16string name, ext, result;
  };
  const Case cases[] = {
      {u"scan.BMP", u"bmp", u"scan.BMP"},        {u"scan.jpg", u"bmp", u"scan.jpg.bmp"},
      {u"scan", u"bmp", u"scan.bmp"},            {u"out.bmp", u"wsq", u"out.bmp.wsq"},
      {u"out.tif", u"png", u"out.tif.png"},      {u"scan.png", u"tif", u"scan.png.tif"},
      {u"image.wsqx", u"wsq", u"image.wsqx"},
  };
  for (const Case& c : cases) EXPECT_EQ(append_extension_unless_key(c.name, c.ext), c.result);
  // A name without a dot gives a save key of four spaces, not an empty string.
  EXPECT_EQ(save_key(u"scan"), u"    ");
}

// Unlike load_key, classic_extension keeps the dot and the whole extension, lower-cased and uncut
// (".tiff"). It ignores dots in folder names.
TEST(FileNames, ClassicExtensions) {
  EXPECT_EQ(classic_extension(u"scan.TIFF"), u".tiff");
  EXPECT_EQ(classic_extension(u"scan.tif"), u".tif");
  EXPECT_EQ(classic_extension(u"/my.dir/scan"), u"");
  EXPECT_EQ(classic_extension(u"photo.JPG"), u".jpg");
  struct Case {
    std::u16string name, ext, result;
  };
  const Case cases[] = {
      {u"scan.jpg", u".bmp", u"scan.bmp"}, {u"out.bmp", u".wsq", u"out.wsq"},
      {u"scan", u".tif", u"scan.tif"},     {u"/my.dir/scan", u".png", u"/my.dir/scan.png"},
      {u"out.tif", u".png", u"out.png"},
  };
  // change_extension replaces an existing extension instead of appending. A name without one gets
  // it added, and the folder's dot is left alone.
  for (const Case& c : cases) EXPECT_EQ(change_extension(c.name, c.ext), c.result);
}

TEST(FileIo, WholeFiles) {
  const auto dir = std::filesystem::temp_directory_path() / "ridgepak-file-io";
  std::filesystem::create_directories(dir);
  // The non-ASCII name checks that a UTF-16 path reaches the file system as the same UTF-8 name.
  const std::u16string name = utf8_to_utf16((dir / "\xC3\xA9t\xC3\xA9.bin").c_str());
  const uint8_t bytes[] = {1, 2, 3, 0, 255};
  ASSERT_EQ(write_whole_file(name, bytes, sizeof bytes), WriteStatus::Ok);
  EXPECT_TRUE(std::filesystem::exists(dir / "\xC3\xA9t\xC3\xA9.bin"));
  std::vector<uint8_t> back;
  ASSERT_EQ(read_whole_file(name, back), ReadStatus::Ok);
  EXPECT_EQ(back, std::vector<uint8_t>(bytes, bytes + 5));
  // A limit of 4 bytes below the file's 5 gives TooLarge and clears back, even though back held
  // the previous read.
  EXPECT_EQ(read_whole_file(name, back, 4), ReadStatus::TooLarge);
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(read_whole_file(utf8_to_utf16((dir / "missing").c_str()), back), ReadStatus::OpenFailed);
  // write_whole_file does not create missing folders.
  EXPECT_EQ(write_whole_file(utf8_to_utf16((dir / "no/such/dir/x").c_str()), bytes, 1),
            WriteStatus::OpenFailed);
  // An ASSERT failure above returns before this cleanup; create_directories at the start accepts a
  // folder that is left over.
  std::filesystem::remove_all(dir);
}
