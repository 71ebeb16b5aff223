// Transactions read, written, validated and their images decoded, on files made by the
// library's own encoders and on hand-made damaged ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "nist/images.h"
#include "nist/transaction.h"
#include "nist/validate.h"
#include "raster/codec_jpeg.h"
#include "tests/nist/fixtures.h"
#include "type8/fields.h"
#include "wsq/decoder.h"

namespace rp::test {
namespace {

using nist::Finding;
using nist::Transaction;

// Bundles everything read_transaction reports, so each test can check the result, the notes and
// the error from one call.
struct Read {
  bool ok = false;
  Transaction t;
  std::vector<Finding> notes;
  std::string error;
};

// Reads the whole buffer; ok is false when reading fails, and then error holds the message that
// the tests match by its start.
Read read(const std::vector<uint8_t>& bytes) {
  Read r;
  r.ok = nist::read_transaction(bytes.data(), bytes.size(), r.t, r.notes, r.error);
  return r;
}

// Collects validate_transaction's findings into a fresh list, so an empty result means the
// transaction passed.
std::vector<Finding> validate(const Transaction& t) {
  std::vector<Finding> findings;
  nist::validate_transaction(t, findings);
  return findings;
}

// Joins the findings' text, one per line; tests compare it against "" for no findings or search it
// for one message.
std::string texts(const std::vector<Finding>& findings) {
  std::string s;
  for (const Finding& f : findings) s += f.text() + "\n";
  return s;
}

// Builds and writes the full transaction once for the whole suite; each test reads bytes_ afresh,
// and transaction_ keeps the records as they were made, before writing, for comparison.
class FullTransaction : public testing::Test {
 protected:
  // full_transaction throws on any encoder or finish failure, which fails the suite's setup before
  // any test runs.
  static void SetUpTestSuite() {
    transaction_ = new Transaction(full_transaction());
    bytes_ = new std::vector<uint8_t>(write(*transaction_));
  }
  static void TearDownTestSuite() {
    delete transaction_;
    delete bytes_;
  }
  static Transaction* transaction_;
  static std::vector<uint8_t>* bytes_;
};
// Both pointers are null outside the suite and set only between SetUpTestSuite and
// TearDownTestSuite.
Transaction* FullTransaction::transaction_ = nullptr;
std::vector<uint8_t>* FullTransaction::bytes_ = nullptr;

// Round trip: read the written bytes, compare every record with what was made, then write what was
// read and require the same bytes.
TEST_F(FullTransaction, ReadsBackEveryRecordAndRewritesTheSameBytes) {
  const Read r = read(*bytes_);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.notes.empty()) << texts(r.notes);
  // One Type-1, one Type-2, then one record per image spec, in the order full_specs lists them.
  ASSERT_EQ(r.t.records.size(), 2 + full_specs().size());
  for (size_t i = 0; i < r.t.records.size(); ++i) {
    const nist::Record& got = r.t.records[i];
    const nist::Record& made = transaction_->records[i];
    EXPECT_EQ(got.type, made.type) << i;
    EXPECT_EQ(got.binary, nist::is_binary_type(got.type));
    // Every field the caller gave comes back (LEN and the content list are the writer's).
    for (const nist::Field& f : made.fields) {
      // Tag 1 is the length the writer computes, and in record 0 tag 3 is the content list the
      // writer builds, so neither holds the caller's value.
      if (f.tag == 1 || (i == 0 && f.tag == 3)) continue;
      ASSERT_TRUE(got.value(f.tag)) << nist::field_label(got.type, f.tag);
      EXPECT_EQ(*got.value(f.tag), f.value) << nist::field_label(got.type, f.tag);
    }
    // LEN must equal the length the reader measured for the record.
    EXPECT_EQ(std::to_string(got.length), *got.value(1)) << i;
  }
  // Records must sit end to end from offset 0 with no gap, and the last one must end exactly at
  // the end of the file.
  size_t end = 0;
  for (const nist::Record& rec : r.t.records) {
    EXPECT_EQ(rec.offset, end);
    end += rec.length;
  }
  EXPECT_EQ(end, bytes_->size());
  EXPECT_EQ(write(r.t), *bytes_);
}

// The content list gives the Type-2 record IDC 00 and numbers the image records 01, 02 and so on,
// in spec order.
TEST_F(FullTransaction, ContentListNamesEveryRecordWithItsIdc) {
  const Read r = read(*bytes_);
  ASSERT_TRUE(r.ok) << r.error;
  // Subfield 1 with a count of 9 (the Type-2 record plus the eight image specs), then the Type-2
  // entry; each image adds RS, its type, US and a two-digit IDC.
  std::string expected = std::string("1") + nist::kUS + "9" + nist::kRS + "2" + nist::kUS + "00";
  int idc = 1;
  for (const ImageSpec& s : full_specs()) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", idc++);
    expected += nist::kRS + std::to_string(s.type) + nist::kUS + buf;
  }
  EXPECT_EQ(*r.t.records[0].value(3), expected);
}

// A transaction the library made itself must produce no findings at all.
TEST_F(FullTransaction, Validates) {
  const Read r = read(*bytes_);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(texts(validate(r.t)), "");
}

TEST_F(FullTransaction, ImagesDecodeToTheirSizeAndResolution) {
  const Read r = read(*bytes_);
  ASSERT_TRUE(r.ok) << r.error;
  // Records 0 and 1 are Type-1 and Type-2, so record i holds the image made from spec i - 2.
  for (size_t i = 2; i < r.t.records.size(); ++i) {
    const ImageSpec& s = full_specs()[i - 2];
    nist::ExtractedImage image;
    std::string error;
    ASSERT_TRUE(nist::extract_image(r.t, i, image, error)) << error;
    EXPECT_EQ(image.width, s.width) << i;
    EXPECT_EQ(image.height, s.height) << i;
    EXPECT_EQ(image.gray.size(), static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
    EXPECT_EQ(image.ppi, 500) << i;  // 19.69 ppmm for binary records, HPS for tagged ones
    const std::string want = s.compression;
    EXPECT_EQ(image.compression, want) << i;
  }
}

// Only lossless encodings are compared pixel for pixel; the lossy WSQ20 and JPEGB records are
// skipped.
TEST_F(FullTransaction, LosslessImagesComeBackExactly) {
  const Read r = read(*bytes_);
  ASSERT_TRUE(r.ok) << r.error;
  // The seed starts at 1 and advances with each record, the same sequence full_transaction used,
  // so ridges reproduces each record's source pixels.
  uint32_t seed = 1;
  for (size_t i = 2; i < r.t.records.size(); ++i, ++seed) {
    const ImageSpec& s = full_specs()[i - 2];
    const std::string c = s.compression;
    if (c != "PNG" && c != "NONE" && c != "JP2L" && c != "G4") continue;
    auto pixels = ridges(s.width, s.height, seed);
    if (s.type == 8)  // bi-level: a pixel above 128 is white
      for (uint8_t& p : pixels) p = p > 128 ? 255 : 0;
    nist::ExtractedImage image;
    std::string error;
    ASSERT_TRUE(nist::extract_image(r.t, i, image, error)) << error;
    EXPECT_EQ(image.gray, pixels) << "record " << i << " " << c;
  }
}

// For WSQ, the gray pixels extract_image returns must equal those the WSQ decoder gives for the
// same stream.
TEST_F(FullTransaction, WsqImagesArePixelIdenticalToDecodingTheStreamDirectly) {
  const Read r = read(*bytes_);
  ASSERT_TRUE(r.ok) << r.error;
  int checked = 0;
  // Starts past Type-1 and skips records that have no image, that fail to extract or that are not
  // WSQ20.
  for (size_t i = 1; i < r.t.records.size(); ++i) {
    nist::ExtractedImage image;
    std::string error;
    if (!nist::has_image(r.t.records[i]) || !nist::extract_image(r.t, i, image, error) ||
        image.compression != "WSQ20")
      continue;
    uint8_t* pixels = nullptr;
    int32_t w, h, d, ppi, lossy, enc, sw;
    ASSERT_EQ(wsq::wsq_decode_mem(pixels, w, h, d, ppi, lossy, enc, sw,
                                  reinterpret_cast<const uint8_t*>(image.data.data()),
                                  static_cast<int32_t>(image.data.size())),
              0);
    // The decoder's buffer is released with std::free when hold leaves scope, even when the EXPECT
    // below fails.
    std::unique_ptr<uint8_t, decltype(&std::free)> hold(pixels, &std::free);
    EXPECT_EQ(image.gray, std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h)));
    ++checked;
  }
  // full_specs has two WSQ20 entries, Type-4 and Type-14, so exactly two records must be checked.
  EXPECT_EQ(checked, 2);
}

// Every prefix shorter than the whole file, from empty up to one byte short, must fail to read.
TEST_F(FullTransaction, EveryTruncationFailsWithAnErrorNamingARecord) {
  for (size_t n = 0; n < bytes_->size(); ++n) {
    // An exact-size copy, so that reading a byte past n is caught by the sanitizers.
    std::unique_ptr<uint8_t[]> cut(new uint8_t[n + 1]);
    std::memcpy(cut.get(), bytes_->data(), n);
    Transaction t;
    std::vector<Finding> notes;
    std::string error;
    ASSERT_FALSE(nist::read_transaction(cut.get(), n, t, notes, error)) << n;
    // rfind at position 0 tests that the error starts with "record " or "file: ".
    ASSERT_TRUE(error.rfind("record ", 0) == 0 || error.rfind("file: ", 0) == 0) << n << ": " << error;
    // A failed read leaves no partly read records behind.
    EXPECT_TRUE(t.records.empty());
  }
}

// Bytes that look like separators or tags inside image data must stay data, both in a tagged
// Type-10 field and in a binary Type-4 record.
TEST(TransactionRead, SeparatorsInsideBinaryImageDataAreData) {
  Transaction t;
  t.records.push_back(type1_record());
  nist::Record face;
  face.type = 10;
  std::string data;
  // The four separator constants, followed by text shaped like a field tag.
  for (char c : {nist::kFS, nist::kGS, nist::kRS, nist::kUS, '1', '0', '.', '0', '0', '1', ':'}) data += c;
  // Takes ten bytes of the literal: its nine characters and its terminating zero byte.
  data += std::string("\x1C\x1D" "10.999:", 10);
  face.fields = {{1, "0"}, {2, "1"}, {999, data}};
  t.records.push_back(face);
  nist::Record type4;
  type4.type = 4;
  type4.binary = true;
  // Type-4 fields by number: 2 IDC, 6 HLL, 7 VLL, and 9 the image bytes, here the four ASCII
  // control bytes FS, GS, RS and US.
  type4.fields = {{2, "2"}, {6, "1"}, {7, "1"}, {9, std::string("\x1C\x1D\x1E\x1F", 4)}};
  t.records.push_back(type4);
  std::string error;
  ASSERT_TRUE(nist::finish_transaction(t, 500, error)) << error;
  const auto bytes = write(t);
  const Read r = read(bytes);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.t.records.size(), 3u);
  EXPECT_EQ(*r.t.records[1].value(999), data);
  EXPECT_EQ(*r.t.records[2].value(9), std::string("\x1C\x1D\x1E\x1F", 4));
  // Rewriting the records that were read must reproduce the same bytes.
  EXPECT_EQ(write(r.t), bytes);
}

// Replaces the first occurrence of `from` in the file's text.
std::vector<uint8_t> replaced(const std::vector<uint8_t>& bytes, const std::string& from, const std::string& to) {
  std::string s = as_text(bytes);
  const size_t at = s.find(from);
  // A pattern that is not found fails the test through EXPECT_NE, and the bytes come back
  // unchanged.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Builds a two-record tagged file: a Type-1 record whose content list names one Type-2 record with
// IDC 00, then that Type-2 record.
std::string small_tagged_file() {
  const std::string US(1, nist::kUS), RS(1, nist::kRS), GS(1, nist::kGS), FS(1, nist::kFS);
  const std::string t1 = "1.002:0500" + GS + "1.003:1" + US + "1" + RS + "2" + US + "00" + GS + "1.004:X" + FS;
  const std::string t2 = "2.002:00" + GS + "2.018:NAME" + FS;
  // LEN counts its own digits, so the loop tries digit counts until the total has that many
  // digits; for the 20-byte Type-2 body, one digit gives 28 (two digits, rejected) and two digits
  // give 29, so the record starts "2.001:29".
  auto with_len = [&](const std::string& type, const std::string& body) {
    for (size_t digits = 1;; ++digits) {
      // A record is the type, ".001:" (type.size() + 5 bytes), the LEN digits, one GS and the
      // body.
      const size_t n = type.size() + 5 + digits + 1 + body.size();
      if (std::to_string(n).size() == digits) return type + ".001:" + std::to_string(n) + GS + body;
    }
  };
  return with_len("1", t1) + with_len("2", t2);
}

TEST(TransactionRead, LyingLengthsAndCountsFailOrAreNoted) {
  const std::string good = small_tagged_file();
  const std::vector<uint8_t> bytes(good.begin(), good.end());
  ASSERT_TRUE(read(bytes).ok) << read(bytes).error;
  const std::string US(1, nist::kUS), RS(1, nist::kRS);
  struct Case {
    const char* name;
    std::string from, to;
    bool ok;
    const char* expect;  // start of the error, or text of a note
  };
  // The characters between "1.001:" and the first GS, which is the Type-1 LEN: 43 for this file
  // (six tag bytes, two digits, one GS and the 34-byte body).
  const std::string len1 = as_text(bytes).substr(6, as_text(bytes).find(nist::kGS) - 6);
  // The content-list edits hit Type-1's 1.003 field, the first place "2" US "00" occurs; the
  // "grown" case lengthens Type-1 without changing its LEN, so the LEN boundary falls inside that
  // field.
  const std::vector<Case> cases{
      {"Type-1 LEN past the end", "1.001:" + len1, "1.001:99999", false, "record 0 (Type-1) field 1.001 LEN: 99999 runs past"},
      {"Type-1 LEN too short", "1.001:" + len1, "1.001:3", false, "record 0 (Type-1) field 1.001 LEN: 3 is shorter"},
      {"Type-2 LEN past the end", "2.001:", "2.001:9", false, "record 1 (Type-2) field 2.001 LEN: 9"},
      {"count above the list", "1" + US + "1" + RS, "1" + US + "5" + RS, true, "says 5 records but lists 1"},
      {"Type-1 grown past its LEN", "2" + US + "00", "2" + US + "00" + RS + "14" + US + "01", false,
       "record 0 (Type-1) field 1.003 CNT: no field tag follows it"},
      {"record type not a number", "2" + US + "00", "X" + US + "00", false, "record 0 (Type-1) field 1.003 CNT"},
      {"not a transaction", "1.001:", "2.001:", false, "file: not a transaction"},
  };
  for (const Case& c : cases) {
    const Read r = read(replaced(bytes, c.from, c.to));
    EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.error;
    // A read that succeeds must carry a note containing expect; a failed read must give an error
    // that starts with it.
    if (c.ok) EXPECT_NE(texts(r.notes).find(c.expect), std::string::npos) << c.name << ": " << texts(r.notes);
    else EXPECT_EQ(r.error.rfind(c.expect, 0), 0u) << c.name << ": " << r.error;
  }
}

// Cutting the file before "2.001:" leaves only Type-1, whose content list still names a Type-2
// record; one extra byte on the full file is read with a note instead.
TEST(TransactionRead, MissingRecordAndTrailingBytes) {
  const std::string good = small_tagged_file();
  std::vector<uint8_t> bytes(good.begin(), good.end());
  // Only Type-1: the content list names a record the file lacks.
  const std::vector<uint8_t> first(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(good.find("2.001:")));
  const Read missing = read(first);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error.rfind("record 1 (Type-2): missing", 0), 0u) << missing.error;
  // One stray byte past the records the content list names is accepted and reported as a note, not
  // as an error.
  bytes.push_back('x');
  const Read extra = read(bytes);
  ASSERT_TRUE(extra.ok) << extra.error;
  EXPECT_EQ(texts(extra.notes), "file: 1 bytes after the last record the content list names\n");
}

// Overwrites the Type-4 record's length with values the reader must reject before it relies on
// them.
TEST(TransactionRead, BinaryRecordLengthsAreCheckedBeforeUse) {
  Transaction t = full_transaction();
  const auto bytes = write(t);
  const Read good = read(bytes);
  ASSERT_TRUE(good.ok);
  // Record 2 comes from the first image spec, a WSQ20 Type-4, whose binary header starts with a
  // 4-byte length.
  const size_t at = good.t.records[2].offset;  // the Type-4 record
  struct Case {
    uint32_t length;
    const char* expect;
  };
  for (const Case& c : {Case{5, "record 2 (Type-4) field 4.001 LEN: 5 is shorter than the record's first 18 bytes"},
                        Case{0xFFFFFFF0u, "record 2 (Type-4) field 4.001 LEN: 4294967280 runs past the end"}}) {
    auto damaged = bytes;
    // Stores the length big-endian: byte b takes bits 31 - 8b down, so 0xFFFFFFF0 becomes FF FF FF
    // F0.
    for (int b = 0; b < 4; ++b) damaged[at + static_cast<size_t>(b)] = static_cast<uint8_t>(c.length >> (24 - 8 * b));
    const Read r = read(damaged);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(c.expect, 0), 0u) << r.error;
  }
}

TEST(TransactionRead, LenientFormsAreReadAndNoted) {
  const std::string US(1, nist::kUS), RS(1, nist::kRS), GS(1, nist::kGS), FS(1, nist::kFS);
  // Two-digit field numbers and no FS at the end of the last record.
  const std::string body = "1.02:0300" + GS + "1.03:1" + US + "0" + GS + "1.04:X";
  std::string file;
  // The same self-counting LEN search with the shorter "1.01:" tag: the 25-byte body with two
  // digits gives 33.
  for (size_t digits = 1;; ++digits) {
    const size_t n = 5 + digits + 1 + body.size();
    if (std::to_string(n).size() == digits) {
      file = "1.01:" + std::to_string(n) + GS + body;
      break;
    }
  }
  const Read r = read(std::vector<uint8_t>(file.begin(), file.end()));
  ASSERT_TRUE(r.ok) << r.error;
  // CNT "1" US "0" lists no further records, so Type-1 alone is a complete file.
  EXPECT_EQ(*r.t.records[0].value(2), "0300");
  EXPECT_EQ(*r.t.records[0].value(4), "X");
  // A missing final FS is accepted, with a note.
  EXPECT_NE(texts(r.notes).find("record 0 (Type-1): the record's last byte is not FS"), std::string::npos)
      << texts(r.notes);
}

// Retags the Type-2 record as Type-9 while the content list still says Type-2: the reader keeps
// Type-9 and notes it, and validation reports the mismatch in 1.003.
TEST(TransactionRead, RecordTaggedAsAnotherTypeKeepsItsOwn) {
  const std::string US(1, nist::kUS), RS(1, nist::kRS);
  const std::string good = small_tagged_file();
  std::string s = good;
  // Only matches after the first FS, inside the second record, change; each of its "2.0" tags
  // becomes "9.0".
  for (size_t at = s.find("2.0"); at != std::string::npos; at = s.find("2.0", at + 1))
    if (at > good.find(nist::kFS)) s[at] = '9';
  const Read r = read(std::vector<uint8_t>(s.begin(), s.end()));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.t.records[1].type, 9);
  EXPECT_EQ(texts(r.notes), "record 1 (Type-9): the content list gives Type-2; the record's tags say Type-9\n");
  EXPECT_NE(texts(validate(r.t)).find("record 0 (Type-1) field 1.003 CNT: subfield 2 names Type-2, record 1 is Type-9"),
            std::string::npos)
      << texts(validate(r.t));
}

TEST(TransactionRead, RecordOfManyRepeatedFields) {
  // 200000 fields, most of them repeats: read in one pass, noted once.
  Transaction t;
  t.records.push_back(type1_record());
  nist::Record r;
  r.type = 2;
  r.fields.push_back({2, "00"});
  // Tags cycle through 3 to 902, so every field after the first 900 repeats an earlier tag.
  for (int32_t k = 0; k < 200000; ++k) r.fields.push_back({3 + k % 900, "x"});
  t.records.push_back(std::move(r));
  const Read back = read(write(t));
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.t.records[1].fields.size(), 200002u);  // LEN, IDC and the 200000
  EXPECT_EQ(texts(back.notes), "record 1 (Type-2) field 2.003: appears more than once; the first is used\n");
}

// Older binary Types 3, 5 and 6 and a user-defined binary Type-7 must be written, read and
// validated, and the three image types decoded.
TEST(TransactionImages, OlderBinaryTypesAndUserDefinedRecords) {
  Transaction t;
  t.records.push_back(type1_record());
  const auto pixels = ridges(24, 16, 5);
  struct Case {
    int32_t type;
    const char* compression;
  };
  for (const Case& s : {Case{3, "NONE"}, Case{5, "NONE"}, Case{6, "G4"}}) {
    nist::Record r;
    std::string error;
    ASSERT_TRUE(nist::make_image_record(s.type, pixels.data(), 24, 16, 500, s.compression, 0, r, error)) << error;
    t.records.push_back(std::move(r));
  }
  nist::Record user;
  user.type = 7;
  user.binary = true;
  // Eleven bytes, including a separator byte and a zero byte; the explicit length keeps the zero
  // byte in the string.
  user.fields = {{2, "4"}, {3, std::string("\x1C\x00any bytes", 11)}};
  t.records.push_back(user);
  std::string error;
  ASSERT_TRUE(nist::finish_transaction(t, 500, error)) << error;
  const auto bytes = write(t);
  const Read r = read(bytes);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.t.records.size(), 5u);
  // The user record's data comes back byte for byte; its 11 bytes plus 5 header bytes give the LEN
  // of 16 checked next.
  EXPECT_EQ(*r.t.records[4].value(3), std::string("\x1C\x00any bytes", 11));
  EXPECT_EQ(*r.t.records[4].value(1), "16");  // 5 header bytes and the data
  EXPECT_EQ(texts(validate(r.t)), "");
  auto bilevel = pixels;
  for (uint8_t& p : bilevel) p = p > 128 ? 255 : 0;
  // Type-3 keeps gray pixels; Types 5 and 6 are bi-level, so their expected pixels are thresholded
  // as in Type-8, with anything above 128 becoming 255.
  const std::vector<uint8_t>* expected[] = {&pixels, &bilevel, &bilevel};
  for (size_t i = 1; i <= 3; ++i) {
    nist::ExtractedImage image;
    ASSERT_TRUE(nist::extract_image(r.t, i, image, error)) << error;
    EXPECT_EQ(image.gray, *expected[i - 1]) << i;
  }
}

// Each case edits one field of a freshly read full transaction and looks for one finding; records
// 2 to 9 follow full_specs, so record 4 is the third image, with IDC 3 in the content list.
TEST(TransactionValidate, FindingsNameRecordAndField) {
  struct Case {
    const char* name;
    size_t record;
    int32_t tag;
    std::string value;  // empty: remove the field
    const char* expect;
  };
  const std::vector<Case> cases{
      {"version", 0, 2, "0900", "record 0 (Type-1) field 1.002 VER: \"0900\" is not a version"},
      {"date", 0, 5, "20261332", "record 0 (Type-1) field 1.005 DAT: \"20261332\" is not a date YYYYMMDD"},
      {"missing ORI", 0, 8, "", "record 0 (Type-1) field 1.008 ORI: mandatory field missing"},
      {"compression code", 7, 11, "WSQ", "record 7 (Type-14) field 14.011 CGA: \"WSQ\" is not a compression code"},
      {"WSQ frame against HLL", 7, 6, "81", "record 7 (Type-14) field 14.999 DATA: the WSQ20 image is 80 x 72, HLL x VLL say 81 x 72"},
      {"binary header against the stream", 2, 7, "79", "record 2 (Type-4) field 4.009 DATA: the WSQ20 image is 96 x 80, HLL x VLL say 96 x 79"},
      {"finger position", 2, 4, "21", "record 2 (Type-4) field 4.004 FGP: the first finger position is not 0 to 20"},
      {"signature representation", 3, 4, "3", "record 3 (Type-8) field 8.004 SRT: \"3\" is not a number from 0 to 2"},
      {"missing FGP", 7, 13, "", "record 7 (Type-14) field 14.013 FGP: mandatory field missing"},
      {"damaged JPEG", 5, 999, "\xFF\xD8garbage", "record 5 (Type-10) field 10.999 DATA: the JPEGB data does not decode"},
      {"IDC against the content list", 4, 2, "7", "record 4 (Type-8) field 8.002 IDC: IDC 7 but the content list gives 3"},
  };
  const auto bytes = write(full_transaction());
  for (const Case& c : cases) {
    Read r = read(bytes);
    ASSERT_TRUE(r.ok);
    nist::Record& rec = r.t.records[c.record];
    // An empty value removes every field with that tag instead of setting it.
    if (c.value.empty()) std::erase_if(rec.fields, [&](const nist::Field& f) { return f.tag == c.tag; });
    else rec.set(c.tag, c.value);
    EXPECT_NE(texts(validate(r.t)).find(c.expect), std::string::npos) << c.name << ":\n" << texts(validate(r.t));
  }
}

// Each case edits a fresh full transaction so that write_transaction refuses it; the error must
// match exactly, and out must stay empty.
TEST(TransactionWrite, RefusesWhatCannotBeWritten) {
  struct Case {
    const char* name;
    size_t record;
    int32_t tag;
    std::string value;
    const char* expect;
  };
  const std::vector<Case> cases{
      {"separator in text", 1, 18, std::string("A") + nist::kGS, "record 1 (Type-2) field 2.018: a text value may not hold GS or FS"},
      {"header number too large", 2, 6, "65536", "record 2 (Type-4) field 4.006 HLL: \"65536\" is not a number below 65536"},
      {"header not a number", 2, 3, "x", "record 2 (Type-4) field 4.003 IMP: \"x\" is not a number below 256"},
      {"two image fields", 7, 0, "", "record 7 (Type-14) field 14.999 DATA: the image field can appear only once"},
      {"seven finger positions", 2, 4, "1\x1E" "2\x1E" "3\x1E" "4\x1E" "5\x1E" "6\x1E" "7", "record 2 (Type-4) field 4.004 FGP: holds more than 6 numbers"},
  };
  for (const Case& c : cases) {
    Transaction t = full_transaction();
    // Tag 0 adds a second 999 image field instead of setting one.
    if (c.tag) t.records[c.record].set(c.tag, c.value);
    else t.records[c.record].fields.push_back({999, "again"});
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(nist::write_transaction(t, out, error)) << c.name;
    EXPECT_EQ(error, c.expect) << c.name;
    EXPECT_TRUE(out.empty());
  }
}

TEST(TransactionWrite, LengthFieldCountsItsOwnDigits) {
  // Records whose length crosses from 2 to 3 digits as LEN's own digits are counted.
  for (size_t text = 80; text < 100; ++text) {
    Transaction t;
    t.records.push_back(type1_record());
    nist::Record r;
    r.type = 2;
    r.fields = {{2, "00"}, {18, std::string(text, 'A')}};
    t.records.push_back(r);
    const auto bytes = write(t);
    const Read back = read(bytes);
    ASSERT_TRUE(back.ok) << back.error;
    // Each text length must read back with no notes and with LEN equal to the measured record
    // length.
    EXPECT_TRUE(back.notes.empty()) << texts(back.notes);
    EXPECT_EQ(std::to_string(back.t.records[1].length), *back.t.records[1].value(1));
  }
}

// Removing TCN (1.009) from Type-1 makes finish_transaction fail, because that field has no
// default.
TEST(TransactionBuild, Type1FieldsWithoutDefaultMustBeGiven) {
  Transaction t;
  t.records.push_back(type1_record());
  std::erase_if(t.records[0].fields, [](const nist::Field& f) { return f.tag == 9; });
  std::string error;
  EXPECT_FALSE(nist::finish_transaction(t, 0, error));
  EXPECT_EQ(error, "record 0 (Type-1) field 1.009 TCN: must be given");
}

// Each case asks make_image_record for something its type cannot hold, and the exact error text is
// checked.
TEST(TransactionBuild, ImageRecordsRefuseWhatTheirTypeCannotHold) {
  const auto pixels = ridges(70, 70);
  struct Case {
    int32_t type;
    const char* compression;
    int32_t width;
    const char* expect;
  };
  // Width 0 in the last case gives an image with no pixels.
  for (const Case& c : {Case{8, "WSQ20", 70, "Type-8 record: bi-level records take NONE or G4, not \"WSQ20\""},
                        Case{14, "LZW", 70, "Type-14 record: compression \"LZW\" is not written here"},
                        Case{7, "NONE", 70, "Type-7 record: not an image record type made here"},
                        Case{4, "WSQ20", 0, "Type-4 record: no pixels"}}) {
    nist::Record r;
    std::string error;
    EXPECT_FALSE(nist::make_image_record(c.type, pixels.data(), c.width, 70, 500, c.compression, 0, r, error));
    EXPECT_EQ(error, c.expect);
  }
}

TEST(TransactionImages, Type8BitsAreBlackAsOne) {
  // A white image with one black pixel at the top left: uncompressed 0x80 then zeros.
  std::vector<uint8_t> pixels(16 * 2, 255);
  pixels[0] = 0;
  nist::Record r;
  std::string error;
  ASSERT_TRUE(nist::make_image_record(8, pixels.data(), 16, 2, 500, "NONE", 0, r, error)) << error;
  // Sixteen pixels per row fill two bytes, and two rows make four bytes; only the first bit is
  // set, giving 0x80.
  EXPECT_EQ(*r.value(8), std::string("\x80\x00\x00\x00", 4));
}

// Each case starts from its own copy of the read transaction, so one case's edit does not reach
// the next.
TEST(TransactionImages, RecordsWithoutImagesOrWithBadHeadersFailClearly) {
  Read r = read(write(full_transaction()));
  ASSERT_TRUE(r.ok);
  struct Case {
    size_t record;
    int32_t tag;
    std::string value;
    const char* expect;
  };
  // Tag 0 leaves the record unchanged; record 9 is the 20 x 10 Type-14 NONE image, so HLL 30000
  // needs 300000 bytes, and 99999999 times 10 lines is more than 268435456 pixels.
  for (const Case& c : {Case{1, 0, "", "record 1 (Type-2): the record holds no image"},
                        Case{3, 4, "2", "record 3 (Type-8) field 8.004 SRT: the signature is vector data, not an image"},
                        Case{2, 8, "9", "record 2 (Type-4) field 4.008 GCA: compression 9 is not defined"},
                        Case{9, 6, "30000", "record 9 (Type-14) field 14.999 DATA: shorter than HLL x VLL pixels"},
                        Case{9, 7, "0", "record 9 (Type-14) field 14.007 VLL: not a line count"},
                        Case{9, 6, "99999999", "record 9 (Type-14) field 14.006 HLL: more than 268435456 pixels"},
                        Case{20, 0, "", "record 20: there are 10 records"}}) {
    Read copy = r;
    if (c.tag) copy.t.records[c.record].set(c.tag, c.value);
    nist::ExtractedImage image;
    std::string error;
    EXPECT_FALSE(nist::extract_image(copy.t, c.record, image, error));
    EXPECT_EQ(error, c.expect);
  }
  // A vector signature and a user-defined record hold no picture to extract.
  Read vector = r;
  // SRT 2 makes the Type-8 signature vector data.
  vector.t.records[3].set(4, "2");
  EXPECT_FALSE(nist::has_image(vector.t.records[3]));
  nist::Record user;
  user.type = 7;
  user.binary = true;
  EXPECT_FALSE(nist::has_image(user));
}

}  // namespace
}  // namespace rp::test
