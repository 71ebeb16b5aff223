// The library's own PBM/PGM/PPM codec: exact headers, gray rules, header parsing, bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "raster/pnm.h"
#include "tests/raster/formats/helpers.h"

namespace rp::raster {
namespace {

// The string's chars become the bytes of the file, so a test can write a header as text and put
// raw sample bytes after it with escapes.
std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Planes of a w x h picture whose every pixel is (r, g, b).
std::vector<uint8_t> flat_planes(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  // The layout is plane-major: all w*h red samples, then all green, then all blue. The tests read
  // pixel i of plane p at p*w*h + i.
  std::vector<uint8_t> p(3 * static_cast<size_t>(w) * h);
  std::fill(p.begin(), p.begin() + w * h, r);
  std::fill(p.begin() + w * h, p.begin() + 2 * w * h, g);
  std::fill(p.begin() + 2 * w * h, p.end(), b);
  return p;
}

// PGM takes one byte a pixel and PPM three. PBM has no maximum-value line, and its rows are padded
// to whole bytes: width 640 gives 80 bytes a row, and width 9 gives 2.
TEST(Pnm, WritersPutTheExactHeader) {
  struct Case {
    int (*write)(const uint8_t*, int32_t, int32_t, std::vector<uint8_t>&);
    int32_t w, h;
    std::string header;
    size_t data;
  } cases[] = {
      {write_pgm, 640, 480, "P5\n# Created by Tessamir Quillon\n640 480\n255\n", 640 * 480},
      {write_ppm, 3, 2, "P6\n# Created by Tessamir Quillon\n3 2\n255\n", 18},
      {write_pbm, 640, 480, "P4\n# Created by Tessamir Quillon\n640 480\n", 80 * 480},
      {write_pbm, 9, 1, "P4\n# Created by Tessamir Quillon\n9 1\n", 2},
  };
  for (const Case& c : cases) {
    const auto planes = flat_planes(c.w, c.h, 1, 2, 3);
    std::vector<uint8_t> file;
    ASSERT_EQ(c.write(planes.data(), c.w, c.h, file), 1);
    ASSERT_GE(file.size(), c.header.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + c.header.size()), c.header);
    // The total size must equal header plus data exactly, so any trailing byte fails.
    EXPECT_EQ(file.size(), c.header.size() + c.data) << c.header;
  }
}

// The mean is truncated, and P4 thresholds it, not each channel. For example, (128 + 128 + 127) /
// 3 = 127 is black, although two channels are 128. Likewise (255 + 0 + 0) / 3 = 85 and (255 + 255
// + 130) / 3 = 213.
TEST(Pnm, GrayRulesOfTheWriters) {
  struct Case {
    uint8_t r, g, b;
    uint8_t pgm;   // (R + G + B) / 3
    bool black;    // P4 bit: gray below 128
  } cases[] = {
      {10, 20, 30, 20, true}, {127, 127, 127, 127, true}, {128, 128, 128, 128, false},
      {255, 0, 0, 85, true},  {255, 255, 130, 213, false}, {0, 0, 0, 0, true}, {255, 255, 255, 255, false},
      {128, 128, 127, 127, true},
  };
  for (const Case& c : cases) {
    const auto planes = flat_planes(1, 1, c.r, c.g, c.b);
    std::vector<uint8_t> pgm, pbm;
    ASSERT_EQ(write_pgm(planes.data(), 1, 1, pgm), 1);
    ASSERT_EQ(write_pbm(planes.data(), 1, 1, pbm), 1);
    EXPECT_EQ(pgm.back(), c.pgm);
    // A 1 x 1 picture has a single data byte, with its pixel in the top bit. A set bit (0x80)
    // means black.
    EXPECT_EQ(pbm.back(), c.black ? 0x80 : 0x00) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST(Pnm, RoundTripsKeepEveryPixel) {
  const int32_t w = 37, h = 11;
  std::vector<uint8_t> planes(3 * w * h);
  // The sample values vary irregularly across the three planes, so the byte order and the plane
  // order are both exercised.
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(i * 131 + i / 7);
  std::vector<uint8_t> file, back;
  int32_t rw = 0, rh = 0;
  // PPM keeps the colours.
  ASSERT_EQ(write_ppm(planes.data(), w, h, file), 1);
  ASSERT_EQ(read_ppm(file.data(), file.size(), back, rw, rh), 1);
  EXPECT_EQ(rw, w);
  EXPECT_EQ(rh, h);
  EXPECT_EQ(back, planes);
  // PGM gives (R + G + B) / 3 in all three planes.
  ASSERT_EQ(write_pgm(planes.data(), w, h, file), 1);
  ASSERT_EQ(read_pgm(file.data(), file.size(), back, rw, rh), 1);
  ASSERT_EQ(back.size(), planes.size());
  // A PGM read writes the one gray sample into all three planes.
  for (int i = 0; i < w * h; ++i) {
    const int gray = (planes[i] + planes[w * h + i] + planes[2 * w * h + i]) / 3;
    ASSERT_EQ(back[i], gray);
    ASSERT_EQ(back[w * h + i], gray);
    ASSERT_EQ(back[2 * w * h + i], gray);
  }
  // PBM gives 0 below 128 and 255 from 128 on.
  ASSERT_EQ(write_pbm(planes.data(), w, h, file), 1);
  ASSERT_EQ(read_pbm(file.data(), file.size(), back, rw, rh), 1);
  for (int i = 0; i < w * h; ++i) {
    const int gray = (planes[i] + planes[w * h + i] + planes[2 * w * h + i]) / 3;
    ASSERT_EQ(back[i], gray < 128 ? 0 : 255) << i;
    // A PBM read also fills every plane with the same value, so the blue plane matches the red
    // one.
    ASSERT_EQ(back[2 * w * h + i], back[i]);
  }
}

// The picture is all black, so gray is 0 and every bit is 1. Each row is 0xFF, then 0x80: one
// pixel bit followed by seven zero padding bits.
TEST(Pnm, BitmapRowsArePaddedToBytes) {
  // Width 9: two bytes a row. Written padding bits are 0; read padding bits are ignored.
  std::vector<uint8_t> planes = flat_planes(9, 2, 0, 0, 0);
  std::vector<uint8_t> file;
  ASSERT_EQ(write_pbm(planes.data(), 9, 2, file), 1);
  const std::vector<uint8_t> data(file.end() - 4, file.end());
  EXPECT_EQ(data, (std::vector<uint8_t>{0xFF, 0x80, 0xFF, 0x80}));

  auto mine = bytes_of("P4\n9 2\n");
  // Row 1 is 0xAA 0x00, giving bits 101010100 and seven ignored zeros. On reading, a 1 bit becomes
  // 0 and a 0 bit becomes 255, which is where the expected rows come from.
  for (uint8_t b : {0x55, 0x7F, 0xAA, 0x00}) mine.push_back(b);  // row 0: 010101010 + 1111111 padding
  std::vector<uint8_t> out;
  int32_t w = 0, h = 0;
  ASSERT_EQ(read_pbm(mine.data(), mine.size(), out, w, h), 1);
  ASSERT_EQ(w, 9);
  ASSERT_EQ(h, 2);
  const std::vector<uint8_t> row0(out.begin(), out.begin() + 9), row1(out.begin() + 9, out.begin() + 18);
  EXPECT_EQ(row0, (std::vector<uint8_t>{255, 0, 255, 0, 255, 0, 255, 0, 255}));
  EXPECT_EQ(row1, (std::vector<uint8_t>{0, 255, 0, 255, 0, 255, 0, 255, 255}));
}

TEST(Pnm, HeaderParsing) {
  // Both tokens parse to 3 through leading zeros. The 127-byte one is accepted and the 128-byte
  // one rejected, which pins the token length limit. The same limit holds for the maximum value.
  const std::string long127 = std::string(126, '0') + "3";
  const std::string long128 = std::string(127, '0') + "3";
  struct Case {
    const char* what;
    int (*read)(const uint8_t*, size_t, std::vector<uint8_t>&, int32_t&, int32_t&);
    std::string file;
    int status;
    int32_t w, h;
  } cases[] = {
      {"comment line before the sizes", read_pgm, "P5\n# a comment\n3 2\n255\nabcdef", 1, 3, 2},
      {"comment right after the magic", read_pgm, "P5# x\n3 2\n255\nabcdef", 1, 3, 2},
      {"width starting with 9", read_pgm, "P5\n900 1\n255\n" + std::string(900, 'x'), 1, 900, 1},
      {"space separated", read_ppm, "P6 2 1 255 abcdef", 1, 2, 1},
      {"carriage returns end up inside tokens", read_pgm, "P5\r\n3 2\r\n255\r\nabcdef", 1, 3, 2},
      {"P6 data read as PGM", read_pgm, "P6\n1 1\n255\nabc", -1, 0, 0},
      {"P5 data read as PBM", read_pbm, "P5\n1 1\n255\na", -1, 0, 0},
      {"two bytes", read_pgm, "P5", -1, 0, 0},
      {"empty", read_ppm, "", -1, 0, 0},
      {"lower-case magic", read_pgm, "p5\n1 1\n255\na", -1, 0, 0},
      {"no digit at all", read_pgm, "P5\n# only a comment\n", 1, 0, 0},
      {"127-byte token", read_pgm, "P5\n" + long127 + " 1\n255\nabc", 1, 3, 1},
      {"128-byte token", read_pgm, "P5\n" + long128 + " 1\n255\nabc", -1, 0, 0},
      {"128-byte maximum value", read_pgm, "P5\n1 1\n" + long128 + "\na", -1, 0, 0},
      {"a tab breaks the header", read_pgm, "P5\n3\t2\n255\nabcdef", -1, 0, 0},
      {"pgm data one byte short", read_pgm, "P5\n3 2\n255\nabcde", -1, 0, 0},
      {"ppm data one byte short", read_ppm, "P6\n2 1\n255\nabcde", -1, 0, 0},
      {"absurd size", read_pgm, "P5\n100000 100000\n255\n", -1, 0, 0},
      {"absurd bitmap size", read_pbm, "P4\n4000000000 4000000000\n", -1, 0, 0},
      {"bitmap larger than a bitmap may be", read_pbm, "P4\n20000 20000\n", -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An exact-size heap copy, so that a read past the end is caught by the sanitizers.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.file.size() + 1]);
    std::memcpy(exact.get(), c.file.data(), c.file.size());
    std::vector<uint8_t> planes;
    int32_t w = -1, h = -1;
    ASSERT_EQ(c.read(exact.get(), c.file.size(), planes, w, h), c.status);
    // For failing cases only the status is checked; w, h and planes are left unexamined.
    if (c.status != 1) continue;
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    // Every reader returns three planes, whatever the kind, so a 3 x 2 PGM gives 18 bytes.
    EXPECT_EQ(planes.size(), 3u * c.w * c.h);
  }
}

TEST(Pnm, PgmSamplesGoToAllPlanes) {
  // The comment line "# c" is skipped. The six samples then appear once in each plane, in row
  // order.
  const auto file = bytes_of("P5\n# c\n3 2\n255\n\x01\x02\x03\x04\x05\x06");
  std::vector<uint8_t> planes;
  int32_t w = 0, h = 0;
  ASSERT_EQ(read_pgm(file.data(), file.size(), planes, w, h), 1);
  EXPECT_EQ(planes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
}

// Width 16 needs 2 bytes a row, or 6 bytes for 3 rows, but only 1 byte is given. The read still
// reports success. The 0xFF byte makes pixels 0 to 7 black (0), and every pixel past the data
// stays white.
TEST(Pnm, TruncatedBitmapLeavesUnreachedPixelsWhite) {
  auto file = bytes_of("P4\n16 3\n");
  file.push_back(0xFF);  // only the first 8 pixels of 48 are in the file
  std::vector<uint8_t> planes;
  int32_t w = 0, h = 0;
  ASSERT_EQ(read_pbm(file.data(), file.size(), planes, w, h), 1);
  ASSERT_EQ(planes.size(), 3u * 48);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(planes[i], i < 8 ? 0 : 255) << i;
}

TEST(Pnm, WritersRefuseNoPicture) {
  // The output starts non-empty so the test can see that a refused write empties it.
  std::vector<uint8_t> file{1, 2, 3};
  const auto planes = flat_planes(1, 1, 0, 0, 0);
  EXPECT_EQ(write_pgm(planes.data(), 0, 1, file), -1);
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(write_ppm(nullptr, 1, 1, file), -1);
  // A zero width, null planes and a negative height each give -1.
  EXPECT_EQ(write_pbm(planes.data(), 1, -5, file), -1);
}

// netpbm reads what we write, with the same pixels, and we read what netpbm writes.
TEST(Pnm, NetpbmAgrees) {
  RP_NEED_TOOL("/usr/bin/pnmtopnm");
  test::TempDir dir;
  const int32_t w = 13, h = 5;
  std::vector<uint8_t> planes(3 * w * h);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(i * 89 + 3);
  // Ours to plain (text) any-maps through netpbm; the numbers are parsed here.
  auto plain_numbers = [&](const std::string& path) {
    std::ifstream in(path);
    std::string magic, token;
    std::vector<int> numbers;
    in >> magic;
    while (in >> token) {
      if (token[0] == '#') {
        std::getline(in, token);
        continue;
      }
      numbers.push_back(std::stoi(token));
    }
    return numbers;
  };
  std::vector<uint8_t> file;
  ASSERT_EQ(write_ppm(planes.data(), w, h, file), 1);
  test::save(dir.file("a.ppm"), file);
  ASSERT_TRUE(test::run("pnmtopnm -plain " + dir.file("a.ppm") + " > " + dir.file("a_plain.ppm")));
  auto numbers = plain_numbers(dir.file("a_plain.ppm"));
  // Three header numbers come first, then three samples per pixel.
  ASSERT_EQ(numbers.size(), 3u + 3 * w * h);
  EXPECT_EQ(numbers[0], w);
  EXPECT_EQ(numbers[1], h);
  for (int i = 0; i < w * h; ++i)
    for (int p = 0; p < 3; ++p) ASSERT_EQ(numbers[3 + 3 * i + p], planes[p * w * h + i]);

  ASSERT_EQ(write_pbm(planes.data(), w, h, file), 1);
  test::save(dir.file("a.pbm"), file);
  ASSERT_TRUE(test::run("pnmtopnm -plain " + dir.file("a.pbm") + " > " + dir.file("a_plain.pbm")));
  // Plain PBM digits may run together; count the ones.
  std::ifstream text(dir.file("a_plain.pbm"));
  std::string all((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
  // This skips two newlines, the one after "P1" and the one after the sizes, so the text must have
  // no comment line there.
  all = all.substr(all.find('\n', all.find('\n') + 1) + 1);  // past "P1" and the sizes
  std::string bits;
  for (char c : all)
    if (c == '0' || c == '1') bits += c;
  ASSERT_EQ(bits.size(), static_cast<size_t>(w * h));
  for (int i = 0; i < w * h; ++i) {
    const int gray = (planes[i] + planes[w * h + i] + planes[2 * w * h + i]) / 3;
    // In plain PBM, '1' is black, so a gray below 128 must give '1'.
    ASSERT_EQ(bits[i], gray < 128 ? '1' : '0') << i;
  }

  // netpbm's raw gray map of a plain one written here.
  std::ostringstream plain;
  plain << "P2\n" << w << " " << h << "\n255\n";
  // The values i*37 % 256 are written with a newline after the last pixel of each row.
  for (int i = 0; i < w * h; ++i) plain << (i * 37 % 256) << (i % w == w - 1 ? "\n" : " ");
  {
    std::ofstream out(dir.file("b_plain.pgm"));
    out << plain.str();
  }
  // Without -plain, the tool writes the raw P5 form, which is the form read_pgm parses.
  ASSERT_TRUE(test::run("pnmtopnm " + dir.file("b_plain.pgm") + " > " + dir.file("b.pgm")));
  const auto raw = test::load(dir.file("b.pgm"));
  int32_t rw = 0, rh = 0;
  std::vector<uint8_t> back;
  ASSERT_EQ(read_pgm(raw.data(), raw.size(), back, rw, rh), 1);
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  // Only the first plane is compared, since PGM copies the same sample into the others.
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(back[i], i * 37 % 256);
}

}  // namespace
}  // namespace rp::raster
