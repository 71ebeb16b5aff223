// Each built library behaves as its flavour policy record says (the record the property
// forms' tests hand in): export names, default comment, Software number, gray rule, TIFF
// settings, the converter box and the stream decode's bookkeeping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "api/flavour.h"
#include "common/library.h"
#include "wsq/decoder.h"
#include "wsq/encode/encode_helpers.h"

using rp::test::Flavour;
using rp::test::Library;

namespace {

class FlavourPolicy : public testing::TestWithParam<Flavour> {
 protected:
  FlavourPolicy()
      : lib(GetParam()), policy(lib.classic() ? rp::api::kClassicFlavour : rp::api::k64Flavour) {
    rp::test::capture(lib, seen);
  }
  Library lib;
  const rp::api::Flavour& policy;
  rp::test::Captured seen;
};

TEST_P(FlavourPolicy, LibraryBehavesAsItsRecordSays) {
  // The export names carry the record's prefix, and only that one.
  void* handle = dlopen(lib.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  const std::string prefix = policy.export_prefix;
  const std::string other = prefix.empty() ? "_" : "";
  EXPECT_NE(dlsym(handle, (prefix + "WSQ_encode_stream").c_str()), nullptr);
  EXPECT_EQ(dlsym(handle, (other + "WSQ_encode_stream").c_str()), nullptr);
  dlclose(handle);

  const char* comment = RP_FN(lib, ReadWSQ_comment)();
  if (policy.default_comment) {
    ASSERT_NE(comment, nullptr);
    EXPECT_STREQ(comment, policy.default_comment);
  } else {
    EXPECT_EQ(comment, nullptr);
  }
  EXPECT_EQ(RP_FN(lib, ReadTIFFpredictor)(), policy.property_forms ? 2 : 0);

  RP_FN(lib, ShowFileConverter)();
  if (policy.converter_text) {
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0].caption, policy.captions.converter);
    EXPECT_EQ(seen.boxes[0].text, policy.converter_text);
  } else {
    EXPECT_TRUE(seen.boxes.empty());
  }

  // A stream this library writes carries its Software number; decoding one stores the
  // number only where the record says so.
  const rp::test::Gray g = rp::test::corpus_image("plain_97x131.pgm");
  uint8_t* stream = nullptr;
  int32_t length = 0;
  ASSERT_EQ(RP_FN(lib, WSQ_encode_stream)(g.pixels.data(), g.width, g.height, 0.75, 500, nullptr, &stream, &length),
            1);
  ASSERT_NE(stream, nullptr);
  uint8_t* pixels = nullptr;
  int32_t w, h, depth, ppi, lossy, encoder, software = 0;
  ASSERT_EQ(rp::wsq::wsq_decode_mem(pixels, w, h, depth, ppi, lossy, encoder, software, stream, length), 0);
  std::free(pixels);
  EXPECT_EQ(software, policy.software_number);
  uint8_t* decoded = nullptr;
  char* text = nullptr;
  ASSERT_EQ(RP_FN(lib, WSQ_decode_stream)(stream, length, &decoded, &w, &h, &ppi, &text), 1);
  EXPECT_EQ(RP_FN(lib, ReadWSQ_implementation_number)(),
            policy.stream_decode_sets_numbers ? policy.software_number : 0);

  // The gray rule of the library's own loads: a colour pixel through rp_load_memory.
  const uint8_t ppm[] = {'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 200, 10, 40};
  rp_image image{};
  ASSERT_EQ(RP_FN(lib, rp_load_memory)(ppm, sizeof ppm, nullptr, &image), RP_OK);
  const uint8_t expected = policy.gray_rule == rp::raster::GrayRule::Average
                               ? (200 + 10 + 40) / 3
                               : (306 * 200 + 601 * 10 + 117 * 40) >> 10;
  EXPECT_EQ(image.pixels[0], expected);
  RP_FN(lib, rp_free)(image.pixels);
}

INSTANTIATE_TEST_SUITE_P(Flavours, FlavourPolicy, testing::ValuesIn(rp::test::both_flavours()),
                         rp::test::flavour_param_name);

}  // namespace
