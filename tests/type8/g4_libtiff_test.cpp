// Our Group 4 codec against libtiff's CCITT Group 4 codec, both ways: libtiff decodes the
// streams we write, and we decode the streams libtiff writes, for random and structured
// images of several sizes (widths that are not multiples of 8 included).
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>

#include "type8/bilevel.h"
#include "type8/g4_decode.h"
#include "type8/g4_encode.h"

namespace rp {
namespace {

using test::Bilevel;
using test::Pattern;

class TempTiff {
 public:
  TempTiff() {
    // mkstemp replaces the six X's in place with a unique name and creates the file, so the string
    // must be writable; the descriptor is closed at once and libtiff reopens the file by path.
    std::string t = (std::filesystem::temp_directory_path() / "ridgepak-g4-XXXXXX").string();
    const int fd = mkstemp(t.data());
    if (fd >= 0) close(fd);
    path_ = t;
    // With a null warning handler, libtiff prints no warnings while these tests run.
    TIFFSetWarningHandler(nullptr);
  }
  ~TempTiff() { std::filesystem::remove(path_); }
  const char* path() const { return path_.c_str(); }

  // Opens for writing with the tags of a one-strip Group 4 bi-level image (black = 1).
  TIFF* create(int32_t width, int32_t height) const {
    // Opening with "w" truncates the empty file mkstemp created.
    TIFF* t = TIFFOpen(path(), "w");
    if (!t) return nullptr;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // MINISWHITE makes a 1 bit black, the same sense as the codec's rasters, where 0xF0 codes a
    // line starting with four black pixels.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holding every row, so strip 0 carries the whole Group 4 stream that the raw strip
    // calls write and read.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    return t;
  }

 private:
  std::string path_;
};

// Clears the bits beyond the width in each row (libtiff need not keep them 0).
std::vector<uint8_t> without_padding(std::vector<uint8_t> bits, int32_t width) {
  const size_t rb = (static_cast<size_t>(width) + 7) / 8;
  // The mask keeps the top width % 8 bits of each row's last byte. For width 12, rb is 2 and
  // 0xFF00 >> 4 is 0x0FF0, which casts to 0xF0. The test skips widths that are multiples of 8,
  // where the cast would give 0x00 and clear whole pixels.
  if (width % 8)
    for (size_t at = rb - 1; at < bits.size(); at += rb) bits[at] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
  return bits;
}

std::vector<uint8_t> libtiff_decodes(const std::vector<uint8_t>& stream, int32_t width, int32_t height) {
  TempTiff file;
  TIFF* t = file.create(width, height);
  if (!t) return {};
  // Our stream is stored as is, as strip 0, and the file is closed before it is reopened for
  // reading.
  const bool wrote = TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(stream.data()), static_cast<tmsize_t>(stream.size())) ==
                     static_cast<tmsize_t>(stream.size());
  TIFFClose(t);
  if (!wrote) return {};
  t = TIFFOpen(file.path(), "r");
  if (!t) return {};
  std::vector<uint8_t> bits((static_cast<size_t>(width) + 7) / 8 * static_cast<size_t>(height));
  const tmsize_t got = TIFFReadEncodedStrip(t, 0, bits.data(), static_cast<tmsize_t>(bits.size()));
  TIFFClose(t);
  // A short or failed decode returns an empty vector, which never equals a non-empty raster, so
  // the comparison fails.
  if (got != static_cast<tmsize_t>(bits.size())) return {};
  return without_padding(bits, width);
}

std::vector<uint8_t> libtiff_encodes(const Bilevel& b) {
  TempTiff file;
  TIFF* t = file.create(b.width, b.height);
  if (!t) return {};
  // The raster is copied so that libtiff is never handed the constant pixels of b.
  std::vector<uint8_t> raster = b.bits;
  const bool wrote = TIFFWriteEncodedStrip(t, 0, raster.data(), static_cast<tmsize_t>(raster.size())) ==
                     static_cast<tmsize_t>(raster.size());
  TIFFClose(t);
  if (!wrote) return {};
  t = TIFFOpen(file.path(), "r");
  if (!t) return {};
  uint64_t* counts = nullptr;
  std::vector<uint8_t> stream;
  // counts[0] is the length libtiff recorded for the single strip. A failed raw read clears the
  // stream, and the caller's ASSERT_FALSE(stream.empty()) then stops the test.
  if (TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts) {
    stream.resize(static_cast<size_t>(counts[0]));
    if (TIFFReadRawStrip(t, 0, stream.data(), static_cast<tmsize_t>(stream.size())) != static_cast<tmsize_t>(stream.size()))
      stream.clear();
  }
  TIFFClose(t);
  return stream;
}

struct Shape {
  int32_t width, height;
};
// These shapes include widths that are not multiples of 8, and lines of 2600 and 5200 pixels,
// whose runs can exceed 2560 and need the extended make-up codes.
const Shape kShapes[] = {{1, 1},   {7, 3},     {8, 8},     {12, 5},   {100, 37},
                         {257, 64}, {1728, 40}, {2600, 6}, {3001, 4}, {5200, 24}};

TEST(Group4VersusLibtiff, LibtiffDecodesOurStreams) {
  for (const Shape& s : kShapes) {
    for (int p = 0; p <= static_cast<int>(Pattern::Ladder); ++p) {
      const Bilevel b = test::make_bilevel(static_cast<Pattern>(p), s.width, s.height, static_cast<uint32_t>(p * 1000 + s.width));
      SCOPED_TRACE(testing::Message() << test::pattern_name(static_cast<Pattern>(p)) << " " << s.width << " x " << s.height);
      // Twice the raster is only a starting size; group4_compress grows the vector when the stream
      // is longer.
      std::vector<uint8_t> stream(2 * b.bits.size());
      size_t length = 0;
      ASSERT_EQ(type8::group4_compress(b.bits.data(), b.bits.size(), s.width, s.height, &stream, &length), type8::kG4Ok);
      stream.resize(length);
      EXPECT_EQ(libtiff_decodes(stream, s.width, s.height), b.bits);
    }
  }
}

TEST(Group4VersusLibtiff, WeDecodeLibtiffStreams) {
  for (const Shape& s : kShapes) {
    for (int p = 0; p <= static_cast<int>(Pattern::Ladder); ++p) {
      const Bilevel b = test::make_bilevel(static_cast<Pattern>(p), s.width, s.height, static_cast<uint32_t>(p * 77 + s.height));
      SCOPED_TRACE(testing::Message() << test::pattern_name(static_cast<Pattern>(p)) << " " << s.width << " x " << s.height);
      const std::vector<uint8_t> stream = libtiff_encodes(b);
      ASSERT_FALSE(stream.empty());
      // The buffer is prefilled with 0x5A, so any byte the decoder leaves unwritten shows up as a
      // mismatch.
      std::vector<uint8_t> bits(b.bits.size(), 0x5A);
      type8::G4Decoded done;
      ASSERT_EQ(type8::group4_decompress(stream.data(), stream.size(), s.width, s.height, bits.data(), bits.size(), &done),
                type8::kG4Ok);
      EXPECT_EQ(done.lines, s.height);
      EXPECT_EQ(bits, b.bits);
    }
  }
}

}  // namespace
}  // namespace rp
