// The transaction exports of both libraries: build, open, fields, images, findings, handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "tests/common/library.h"
#include "tests/nist/fixtures.h"
#include "wsq/decoder.h"

namespace rp::test {
namespace {

// Each test runs once for every flavour that both_flavours() yields, and every export is reached
// through RP_FN on lib_, which is built from that flavour.
class NistExports : public testing::TestWithParam<Flavour> {
 protected:
  NistExports() : lib_(GetParam()) {}

  // The value goes in as bytes with an explicit size, so it may hold separators such as nist::kRS;
  // on failure the library's last error is printed beside the assertion.
  void set(NistBuilder b, int32_t record, int32_t field, const std::string& value) {
    ASSERT_EQ(RP_FN(lib_, NIST_builder_set_field)(b, record, field, reinterpret_cast<const uint8_t*>(value.data()),
                                                   value.size()),
              RP_OK)
        << RP_FN(lib_, NIST_last_error)();
  }

  // Types 1, 2, 4, 8, 10, 13, 14, 15 through the builder.
  std::vector<uint8_t> build() {
    // Builds records in order: Type-1 is record 0, the Type-2 record lands at index 1, and the six
    // images take indexes 2 to 7 with types 4, 8, 10, 13, 14 and 15, matching the types array in
    // BuildThenReadEveryRecord.
    NistBuilder b = nullptr;
    EXPECT_EQ(RP_FN(lib_, NIST_builder_new)(&b), RP_OK);
    for (auto [field, value] : {std::pair{4, "CAR"}, {5, "20261213"}, {7, "DAI1"}, {8, "ORI1"}, {9, "TCN1"}})
      set(b, 0, field, value);
    int32_t record = -1;
    // Record 0 is the Type-1 record, so the first added record must receive index 1.
    EXPECT_EQ(RP_FN(lib_, NIST_builder_add_record)(b, 2, &record), RP_OK);
    EXPECT_EQ(record, 1);
    set(b, 1, 18, std::string("DOE") + nist::kRS + "JANE");
    struct Case {
      int32_t type;
      const char* compression;
    };
    const auto pixels = ridges(88, 72);
    // Every image uses the same 88 x 72 ridge picture at 500 ppi; &record receives each new index,
    // but nothing reads it afterwards.
    for (const Case& s : {Case{4, "WSQ20"}, Case{8, "G4"}, Case{10, "JPEGB"}, Case{13, "JP2"}, Case{14, "WSQ20"},
                          Case{15, "PNG"}}) {
      EXPECT_EQ(RP_FN(lib_, NIST_builder_add_image)(b, s.type, pixels.data(), 88, 72, 500, s.compression, 0, &record),
                RP_OK)
          << RP_FN(lib_, NIST_last_error)();
    }
    set(b, 2, 4, "2");  // right index finger
    // The finished bytes come in a library buffer, so they are copied into the vector before
    // NIST_free releases it; the builder is freed last.
    uint8_t* bytes = nullptr;
    size_t size = 0;
    EXPECT_EQ(RP_FN(lib_, NIST_builder_finish)(b, &bytes, &size), RP_OK) << RP_FN(lib_, NIST_last_error)();
    std::vector<uint8_t> out(bytes, bytes + size);
    RP_FN(lib_, NIST_free)(bytes);
    EXPECT_EQ(RP_FN(lib_, NIST_builder_free)(b), RP_OK);
    return out;
  }

  Library lib_;
};

TEST_P(NistExports, BuildThenReadEveryRecord) {
  const auto bytes = build();
  NistTransaction t = nullptr;
  ASSERT_EQ(RP_FN(lib_, NIST_open)(bytes.data(), bytes.size(), &t), RP_OK) << RP_FN(lib_, NIST_last_error)();
  ASSERT_EQ(RP_FN(lib_, NIST_record_count)(t), 8);
  const int32_t types[] = {1, 2, 4, 8, 10, 13, 14, 15};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(RP_FN(lib_, NIST_record_type)(t, i), types[i]);
  const uint8_t* value = nullptr;
  size_t size = 0;
  ASSERT_EQ(RP_FN(lib_, NIST_field)(t, 2, 4, &value, &size), RP_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), size), "2\x1E" "255\x1E" "255\x1E" "255\x1E" "255\x1E" "255");
  ASSERT_EQ(RP_FN(lib_, NIST_field)(t, 1, 18, &value, &size), RP_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), size), "DOE\x1EJANE");
  // A missing field fails with RP_ERR_ARGUMENT, and the message names the record, its type and the
  // field as 2.019.
  EXPECT_EQ(RP_FN(lib_, NIST_field)(t, 1, 19, &value, &size), RP_ERR_ARGUMENT);
  EXPECT_STREQ(RP_FN(lib_, NIST_last_error)(), "record 1 (Type-2) has no field 2.019");
  ASSERT_EQ(RP_FN(lib_, NIST_field_count)(t, 1), 3);
  // Field indexes count from zero, so index 2 is the third field of the three that record 1 holds.
  EXPECT_EQ(RP_FN(lib_, NIST_field_tag)(t, 1, 2), 18);

  // An intact transaction yields no findings.
  EXPECT_EQ(RP_FN(lib_, NIST_finding_count)(t), 0);
  for (int32_t i = 2; i < 8; ++i) {
    NistImage image{};
    ASSERT_EQ(RP_FN(lib_, NIST_image)(t, i, &image), RP_OK) << RP_FN(lib_, NIST_last_error)();
    EXPECT_EQ(image.width, 88);
    EXPECT_EQ(image.height, 72);
    EXPECT_EQ(image.ppi, 500);
    EXPECT_GT(image.data_size, 0u);
    // WSQ streams are decoded directly; the expected software value depends only on whether lib_
    // is the classic flavour.
    if (std::string(image.compression) == "WSQ20") {
      // The stream names the flavour's software, as its other WSQ streams do.
      uint8_t* pixels = nullptr;
      int32_t w, h, d, ppi, lossy, encoder, software = 0;
      ASSERT_EQ(wsq::wsq_decode_mem(pixels, w, h, d, ppi, lossy, encoder, software, image.data,
                                    static_cast<int32_t>(image.data_size)),
                0);
      std::free(pixels);
      EXPECT_EQ(software, lib_.classic() ? 11281 : 11280);
    }
    // NIST_image allocates the pixels it returns, and the caller frees them with NIST_free on each
    // pass.
    RP_FN(lib_, NIST_free)(image.pixels);
  }
  NistImage none{};
  // Record 1 is the Type-2 text record: asking it for an image fails and leaves the pixels pointer
  // null.
  EXPECT_EQ(RP_FN(lib_, NIST_image)(t, 1, &none), RP_ERR_UNSUPPORTED);
  EXPECT_EQ(none.pixels, nullptr);

  uint8_t* again = nullptr;
  // Writing an opened transaction must reproduce the built bytes exactly.
  ASSERT_EQ(RP_FN(lib_, NIST_write)(t, &again, &size), RP_OK);
  EXPECT_EQ(std::vector<uint8_t>(again, again + size), bytes);
  RP_FN(lib_, NIST_free)(again);
  EXPECT_EQ(RP_FN(lib_, NIST_close)(t), RP_OK);
}

TEST_P(NistExports, FindingsOfADamagedTransaction) {
  auto bytes = build();
  // Type-14's HLL says 89: the WSQ frame disagrees.
  const std::string text(bytes.begin(), bytes.end());
  // In "14.006:88" the character at offset 8 is the second '8', so the write makes HLL read 89
  // while the WSQ frame still says 88.
  const size_t at = text.find("14.006:88");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 8] = '9';
  NistTransaction t = nullptr;
  // Such a mismatch still opens; it is reported as a finding instead, numbered from zero, so index
  // 1 is out of range.
  ASSERT_EQ(RP_FN(lib_, NIST_open)(bytes.data(), bytes.size(), &t), RP_OK);
  ASSERT_EQ(RP_FN(lib_, NIST_finding_count)(t), 1);
  NistFinding f{};
  ASSERT_EQ(RP_FN(lib_, NIST_finding)(t, 0, &f), RP_OK);
  EXPECT_EQ(f.record, 6);
  EXPECT_EQ(f.type, 14);
  EXPECT_EQ(f.field, 999);
  EXPECT_STREQ(f.text, "record 6 (Type-14) field 14.999 DATA: the WSQ20 image is 88 x 72, HLL x VLL say 89 x 72");
  EXPECT_EQ(RP_FN(lib_, NIST_finding)(t, 1, &f), RP_ERR_ARGUMENT);
  EXPECT_EQ(RP_FN(lib_, NIST_close)(t), RP_OK);
}

TEST_P(NistExports, DamagedFileFailsToOpenWithItsReason) {
  auto bytes = build();
  // Cutting the last 10 bytes breaks the length of the final record, record 7.
  bytes.resize(bytes.size() - 10);
  // The handle starts as a non-null value, so the check below shows that a failed open resets it
  // to null.
  NistTransaction t = reinterpret_cast<NistTransaction>(1);
  EXPECT_EQ(RP_FN(lib_, NIST_open)(bytes.data(), bytes.size(), &t), RP_ERR_FORMAT);
  EXPECT_EQ(t, nullptr);
  // rfind with position 0 tests that the message starts with the given prefix.
  EXPECT_EQ(std::string(RP_FN(lib_, NIST_last_error)()).rfind("record 7 (Type-15) field 15.001 LEN: ", 0), 0u)
      << RP_FN(lib_, NIST_last_error)();
  EXPECT_EQ(RP_FN(lib_, NIST_open_file)("/nonexistent/x.eft", &t), RP_ERR_IO);
}

TEST_P(NistExports, NullStaleAndForeignHandlesFailCleanly) {
  const auto bytes = build();
  NistTransaction t = nullptr;
  ASSERT_EQ(RP_FN(lib_, NIST_open)(bytes.data(), bytes.size(), &t), RP_OK);
  NistBuilder b = nullptr;
  ASSERT_EQ(RP_FN(lib_, NIST_builder_new)(&b), RP_OK);
  // A null handle, a builder handle cast to a transaction, and an arbitrary integer cast to a
  // handle must each be refused with the same message.
  const NistTransaction bad[] = {nullptr, reinterpret_cast<NistTransaction>(b),
                                 reinterpret_cast<NistTransaction>(uintptr_t{0xDEADBEEF})};
  for (NistTransaction h : bad) {
    EXPECT_EQ(RP_FN(lib_, NIST_record_count)(h), RP_ERR_ARGUMENT);
    EXPECT_STREQ(RP_FN(lib_, NIST_last_error)(), "not an open transaction handle");
    NistImage image{};
    EXPECT_EQ(RP_FN(lib_, NIST_image)(h, 2, &image), RP_ERR_ARGUMENT);
    EXPECT_EQ(RP_FN(lib_, NIST_finding_count)(h), RP_ERR_ARGUMENT);
    EXPECT_EQ(RP_FN(lib_, NIST_close)(h), RP_ERR_ARGUMENT);
  }
  EXPECT_EQ(RP_FN(lib_, NIST_builder_free)(reinterpret_cast<NistBuilder>(t)), RP_ERR_ARGUMENT);
  // Valid record indexes run from 0 to 7, so 8 and -1 are both refused.
  EXPECT_EQ(RP_FN(lib_, NIST_record_type)(t, 8), RP_ERR_ARGUMENT);
  EXPECT_EQ(RP_FN(lib_, NIST_record_type)(t, -1), RP_ERR_ARGUMENT);
  EXPECT_EQ(RP_FN(lib_, NIST_close)(t), RP_OK);
  // After the first close the handle is stale, so later calls on it fail.
  EXPECT_EQ(RP_FN(lib_, NIST_close)(t), RP_ERR_ARGUMENT);  // stale
  EXPECT_EQ(RP_FN(lib_, NIST_record_count)(t), RP_ERR_ARGUMENT);
  EXPECT_EQ(RP_FN(lib_, NIST_builder_free)(b), RP_OK);
  EXPECT_EQ(RP_FN(lib_, NIST_builder_free)(b), RP_ERR_ARGUMENT);
}

// An empty builder cannot finish: field 1.004 has no value, and the output pointer stays null.
TEST_P(NistExports, BuilderRefusesWhatItCannotWrite) {
  NistBuilder b = nullptr;
  ASSERT_EQ(RP_FN(lib_, NIST_builder_new)(&b), RP_OK);
  uint8_t* out = nullptr;
  size_t size = 0;
  EXPECT_EQ(RP_FN(lib_, NIST_builder_finish)(b, &out, &size), RP_ERR_ARGUMENT);
  EXPECT_STREQ(RP_FN(lib_, NIST_last_error)(), "record 0 (Type-1) field 1.004 TOT: must be given");
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(RP_FN(lib_, NIST_builder_add_record)(b, 4, nullptr), RP_ERR_ARGUMENT);
  EXPECT_EQ(RP_FN(lib_, NIST_builder_set_field)(b, 0, 3, reinterpret_cast<const uint8_t*>("x"), 1), RP_ERR_ARGUMENT);
  EXPECT_EQ(RP_FN(lib_, NIST_builder_set_field)(b, 5, 2, reinterpret_cast<const uint8_t*>("x"), 1), RP_ERR_ARGUMENT);
  const auto pixels = ridges(70, 70);
  // Adding a Type-4 WSQ image with a null index pointer is accepted, while the Type-8 image at
  // 1000 ppi and the Type-14 image with no compression name are refused.
  EXPECT_EQ(RP_FN(lib_, NIST_builder_add_image)(b, 4, pixels.data(), 70, 70, 500, "WSQ20", 0, nullptr), RP_OK);
  EXPECT_EQ(RP_FN(lib_, NIST_builder_add_image)(b, 8, pixels.data(), 70, 70, 1000, "G4", 0, nullptr), RP_ERR_ARGUMENT);
  EXPECT_EQ(RP_FN(lib_, NIST_builder_add_image)(b, 14, pixels.data(), 70, 70, 500, nullptr, 0, nullptr), RP_ERR_ARGUMENT);
  EXPECT_EQ(RP_FN(lib_, NIST_builder_free)(b), RP_OK);
}

TEST_P(NistExports, OneHandleReadFromSeveralThreads) {
  const auto bytes = build();
  NistTransaction t = nullptr;
  ASSERT_EQ(RP_FN(lib_, NIST_open)(bytes.data(), bytes.size(), &t), RP_OK);
  // The function pointers are resolved once, before the threads start, so the threads only call
  // them.
  auto image_fn = RP_FN(lib_, NIST_image);
  auto free_fn = RP_FN(lib_, NIST_free);
  auto count_fn = RP_FN(lib_, NIST_finding_count);
  std::vector<std::vector<uint8_t>> seen(4);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      EXPECT_EQ(count_fn(t), 0);
      NistImage image{};
      // Each thread decodes record 6, the Type-14 WSQ image, into its own slot; all copies must
      // match thread 0's, and the size check shows that thread 0 did get the 88 x 72 pixels.
      if (image_fn(t, 6, &image) == RP_OK) {
        seen[static_cast<size_t>(k)].assign(image.pixels, image.pixels + 88 * 72);
        free_fn(image.pixels);
      }
    });
  for (auto& th : threads) th.join();
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(seen[0].size(), 88u * 72u);
  EXPECT_EQ(RP_FN(lib_, NIST_close)(t), RP_OK);
}

// Test names are taken from flavour_param_name for each flavour.
INSTANTIATE_TEST_SUITE_P(Flavours, NistExports, testing::ValuesIn(both_flavours()), flavour_param_name);

}  // namespace
}  // namespace rp::test
