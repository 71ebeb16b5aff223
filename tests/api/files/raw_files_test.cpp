// Whole-file reading and writing with the image-file layer's messages.
#include "raster/raw_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/capture.h"

using namespace rp::raster;
using rp::test::DiagCapture;

// The folder under the system temp path is shared by every case below and removed only at the end,
// so an ASSERT that fails first leaves it behind.
TEST(RawFiles, ReadAndWrite) {
  const auto dir = std::filesystem::temp_directory_path() / "ridgepak-raw-files";
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "a.bin").string();
  const uint8_t bytes[] = {9, 8, 7};
  ASSERT_EQ(write_raw_from_memsize(name.c_str(), bytes, 3), 0);
  std::vector<uint8_t> back;
  ASSERT_EQ(read_raw_from_filesize(name.c_str(), back), 0);
  EXPECT_EQ(back, std::vector<uint8_t>(bytes, bytes + 3));

  const std::string empty = (dir / "empty.wsq").string();
  std::ofstream(empty).close();
  // The empty file reads as success, and the read replaces the three bytes `back` held from the
  // first case.
  ASSERT_EQ(read_raw_from_filesize(empty.c_str(), back), 0);
  EXPECT_TRUE(back.empty());

  // From here the capture collects the library's diagnostic text, and each clear() makes the next
  // check see only its own message.
  DiagCapture diag;
  const std::string missing = (dir / "missing.bin").string();
  EXPECT_EQ(read_raw_from_filesize(missing.c_str(), back), -2);
  EXPECT_EQ(diag.text(), "ERROR : filesize : file " + missing + " could not be opened\n");
  diag.clear();
  const std::string nodir = (dir / "no" / "x.bin").string();
  // The write does not create missing folders, so a path under "no" fails to open and returns -2.
  EXPECT_EQ(write_raw_from_memsize(nodir.c_str(), bytes, 3), -2);
  EXPECT_EQ(diag.text(), "ERROR: write_raw_from_memsize : fopen : " + nodir + "\n");
  diag.clear();
  // A file past the cap is refused before any memory is taken (a sparse file: no disk used).
  const std::string huge = (dir / "huge.pgm").string();
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, kMaxFileBytes + 1);
  // The cap is checked against the file's size, so -3 comes back with `back` still empty.
  EXPECT_EQ(read_raw_from_filesize(huge.c_str(), back), -3);
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(diag.text(), "ERORR : read_raw_from_filesize : malloc : idata\n");
  std::filesystem::remove_all(dir);
}

TEST(RawFiles, LayerMessages) {
  // Each code maps to fixed text, which is compared whole.
  EXPECT_EQ(layer_error_message(0), "No Error");
  EXPECT_EQ(layer_error_message(8), "Unsupported file format option");
  EXPECT_EQ(layer_error_message(10), "Unsupported file extension");
  EXPECT_EQ(layer_error_message(16), "Corrupt File");
}
