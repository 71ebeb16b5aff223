// Library-wide settings of both flavours, through the built libraries.
#include <gtest/gtest.h>

#include <cstring>

#include "common/library.h"

using rp::test::Flavour;
using rp::test::Library;

TEST(Settings, SixtyFourDefaults) {
  Library lib(Flavour::SixtyFour);
  EXPECT_EQ(RP_FN(lib, ReadWSQ_bitrate)(), 0.75);
  EXPECT_EQ(RP_FN(lib, ReadWSQ_ppi)(), 500);
  EXPECT_EQ(RP_FN(lib, ReadWSQ_comment)(), nullptr);
  EXPECT_EQ(RP_FN(lib, ReadWSQ_implementation_number)(), 0);
  EXPECT_EQ(RP_FN(lib, ReadTIFFpredictor)(), 0);
  EXPECT_EQ(RP_FN(lib, ReadTIFFcompression)(), 0);
}

// Unlike the 64-bit flavour, a comment is set by default and the predictor reads 2 while
// compression reads 0. ASSERT_NE stops the test before STREQ could be given a null pointer.
TEST(Settings, ClassicDefaults) {
  Library lib(Flavour::Classic);
  EXPECT_EQ(RP_FN(lib, ReadWSQ_bitrate)(), 0.75);
  EXPECT_EQ(RP_FN(lib, ReadWSQ_ppi)(), 500);
  ASSERT_NE(RP_FN(lib, ReadWSQ_comment)(), nullptr);
  EXPECT_STREQ(RP_FN(lib, ReadWSQ_comment)(), "Tessamir");
  EXPECT_EQ(RP_FN(lib, ReadWSQ_implementation_number)(), 0);
  EXPECT_EQ(RP_FN(lib, ReadTIFFcompression)(), 0);
  EXPECT_EQ(RP_FN(lib, ReadTIFFpredictor)(), 2);
}

// Empty fixture; each TEST_P on it runs once for every flavour that both_flavours returns.
class BothFlavours : public testing::TestWithParam<Flavour> {};

TEST_P(BothFlavours, WsqSettersRoundTrip) {
  Library lib(GetParam());
  RP_FN(lib, WriteWSQ_bitrate)(2.25);
  RP_FN(lib, WriteWSQ_ppi)(1000);
  // Static, so the array keeps one fixed address for the pointer comparison below and stays alive
  // while the library holds it.
  static const char comment[] = "left index finger";
  RP_FN(lib, WriteWSQ_comment)(comment);
  EXPECT_EQ(RP_FN(lib, ReadWSQ_bitrate)(), 2.25);
  EXPECT_EQ(RP_FN(lib, ReadWSQ_ppi)(), 1000);
  // The setting is the caller's pointer itself, not a copy.
  EXPECT_EQ(RP_FN(lib, ReadWSQ_comment)(), comment);
  // Writing null clears the setting rather than keeping the previous pointer.
  RP_FN(lib, WriteWSQ_comment)(nullptr);
  EXPECT_EQ(RP_FN(lib, ReadWSQ_comment)(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Flavours, BothFlavours, testing::ValuesIn(rp::test::both_flavours()),
                         rp::test::flavour_param_name);

TEST(Settings, ClassicTiffCompressionMapping) {
  Library lib(Flavour::Classic);
  auto write = RP_FN(lib, WriteTIFFcompression);
  auto read = RP_FN(lib, ReadTIFFcompression);
  auto read_pred = RP_FN(lib, ReadTIFFpredictor);
  RP_FN(lib, WriteTIFFpredictor)(7);
  struct Case {
    int32_t written, read_back, predictor_after;
  };
  // 1 (ZIP) also resets the predictor to 2; the others leave it.
  const Case cases[] = {{2, 2, 7}, {1, 1, 2}, {0, 0, 2}, {5, 0, 2}, {-1, 0, 2}, {2, 2, 2}};
  for (const Case& c : cases) {
    write(c.written);
    EXPECT_EQ(read(), c.read_back) << "WriteTIFFcompression(" << c.written << ")";
    EXPECT_EQ(read_pred(), c.predictor_after) << "WriteTIFFcompression(" << c.written << ")";
  }
}

TEST(Settings, ClassicPredictorKeepsLow16Bits) {
  Library lib(Flavour::Classic);
  // 70000 - 65536 = 4464, and -1 keeps its low 16 bits as 0xFFFF = 65535.
  RP_FN(lib, WriteTIFFpredictor)(70000);
  EXPECT_EQ(RP_FN(lib, ReadTIFFpredictor)(), 4464);
  RP_FN(lib, WriteTIFFpredictor)(-1);
  EXPECT_EQ(RP_FN(lib, ReadTIFFpredictor)(), 65535);
}

TEST(Settings, SixtyFourTiffSettersHaveNoEffect) {
  Library lib(Flavour::SixtyFour);
  RP_FN(lib, WriteTIFFcompression)(1);
  RP_FN(lib, WriteTIFFpredictor)(3);
  RP_FN(lib, SetShowFilePropertiesDialog)(1);
  EXPECT_EQ(RP_FN(lib, ReadTIFFcompression)(), 0);
  EXPECT_EQ(RP_FN(lib, ReadTIFFpredictor)(), 0);
  // The three are one and the same empty function in this flavour.
  EXPECT_EQ(lib.raw("WriteTIFFcompression"), lib.raw("WriteTIFFpredictor"));
  EXPECT_EQ(lib.raw("WriteTIFFcompression"), lib.raw("SetShowFilePropertiesDialog"));
}

// Each flavour is checked in its own block, with its own Library and capture; only the 64-bit one
// shows a single box, with no icon.
TEST(Settings, ShowFileConverter) {
  {
    Library lib(Flavour::SixtyFour);
    rp::test::Captured shown;
    rp::test::capture(lib, shown);
    RP_FN(lib, ShowFileConverter)();
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].caption, "Quillon (64-bit)");
    EXPECT_EQ(shown.boxes[0].text,
              "Graphic file format converter is not available in Windows 64-bit version of "
              "Quillon.\nGraphic file format converter is available only in Windows 32-bit "
              "version of Quillon.");
    EXPECT_EQ(shown.boxes[0].icon, RIDGEPAK_ICON_NONE);
  }
  {
    Library lib(Flavour::Classic);
    rp::test::Captured shown;
    rp::test::capture(lib, shown);
    RP_FN(lib, ShowFileConverter)();
    EXPECT_TRUE(shown.boxes.empty());
  }
}
