// Damaged and hostile files: every reader stays inside its input, fails cleanly (an empty
// image and a status other than Ok) or reads a picture, and refuses absurd sizes at once.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include <zlib.h>

#include "raster/codec_cel.h"
#include "raster/codec_iff.h"
#include "raster/codec_psd.h"
#include "tests/raster/formats/codecs.h"
#include "tests/raster/formats/helpers.h"

namespace rp::test {
namespace {

// Calls the reader on an exact-size heap copy, so that a read past the end is caught.
CodecStatus read_exact(const Reader& read, const std::vector<uint8_t>& bytes, size_t n, Image& out) {
  // The buffer is exactly n bytes long, so a memory checker reports any read past the cut, which
  // reading from bytes.data() would hide behind the rest of the file. At n = 0 one byte is still
  // allocated so the pointer is real, but the reader is told the length is 0.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[n ? n : 1]);
  // Only the first n bytes are copied, so the reader sees a prefix of the file. The copy is
  // skipped for n = 0.
  if (n) std::memcpy(exact.get(), bytes.data(), n);
  return read(exact.get(), n, out);
}

// Every reader must meet this rule. On Ok the image must be valid and its pixel buffer must hold
// exactly stride × height bytes. Any other status must leave the image invalid, so a half-built
// picture counts as a failure here.
void expect_clean(CodecStatus s, const Image& out) {
  if (s == CodecStatus::Ok) {
    EXPECT_TRUE(out.valid());
    // Catches a reader that reports Ok but allocated or filled fewer rows than it claims.
    EXPECT_EQ(out.bits.size(), out.stride() * static_cast<size_t>(out.height));
  } else {
    EXPECT_FALSE(out.valid());
  }
}

// Collects the reader of each entry in codecs(), then adds five readers by hand: ico, raw, cel,
// psd and iff. Only the noise test uses the whole list.
std::vector<Reader> all_readers() {
  std::vector<Reader> readers;
  for (const Codec& c : codecs()) readers.push_back(c.read);
  for (Reader r : {Reader(raster::read_ico), Reader(raster::read_raw), Reader(raster::read_cel),
                   Reader(raster::read_psd), Reader(raster::read_iff)})
    readers.push_back(r);
  return readers;
}

// For each codec this writes a 24-bit 13×7 pattern and an 8-bit 9×5 pattern. It then feeds every
// cut from zero bytes up to one short of the full file. None of these cuts may crash, overrun or
// return a half-filled image.
TEST(Hostile, EveryTruncationFailsCleanly) {
  for (const Codec& c : codecs()) {
    SCOPED_TRACE(c.name);
    for (const Image& in : {pattern(13, 7, 24), pattern(9, 5, 8)}) {
      std::vector<uint8_t> bytes;
      ASSERT_EQ(c.write(in, bytes), CodecStatus::Ok);
      // Files over 600 bytes are sampled at about 300 cut points, and shorter files are cut at
      // every byte. For example, a 3000-byte file gives a step of 10, with cuts at 0, 10, …, 2990.
      const size_t step = bytes.size() > 600 ? bytes.size() / 300 : 1;
      for (size_t n = 0; n < bytes.size(); n += step) {
        Image out;
        expect_clean(read_exact(c.read, bytes, n, out), out);
      }
    }
  }
}

// A fixed seed replays the same damage on every run, so a failing round can be reproduced.
TEST(Hostile, RandomDamageFailsCleanly) {
  std::mt19937 rng(20240611);
  for (const Codec& c : codecs()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> good;
    ASSERT_EQ(c.write(pattern(11, 6, 24), good), CodecStatus::Ok);
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> bad = good;
      // Each of the 300 rounds overwrites one to four bytes of a fresh copy of the good file with
      // random values.
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < flips; ++i) {
        // Mostly in the header, where the sizes and offsets are.
        const size_t at = rng() % 2 ? rng() % std::min<size_t>(bad.size(), 64) : rng() % bad.size();
        bad[at] = static_cast<uint8_t>(rng());
      }
      Image out;
      // The damaged file is passed at its full length, so only the changed bytes differ from a
      // good read.
      expect_clean(read_exact(c.read, bad, bad.size(), out), out);
    }
  }
}

// The fuzz seeds (also the only samples of the formats we read but never write) are valid,
// and every cut or damaged form of them fails cleanly.
TEST(Hostile, DamagedSeedsFailCleanly) {
  // Each corpus folder name is paired with the reader that its files must pass. The folder names
  // the directory below fuzz/corpus.
  const std::pair<const char*, Reader> seeds[] = {
      {"bmp_read", raster::read_bmp}, {"tga_read", raster::read_tga}, {"pcx_read", raster::read_pcx},
      {"sgi_read", raster::read_sgi}, {"ras_read", raster::read_ras}, {"wbmp_read", raster::read_wbmp},
      {"pgx_read", raster::read_pgx}, {"ico_read", raster::read_ico}, {"cel_read", raster::read_cel},
      {"psd_read", raster::read_psd}, {"iff_read", raster::read_iff},
  };
  std::mt19937 rng(99);
  for (const auto& [dir, read] : seeds) {
    // The folder path is joined under RIDGEPAK_SOURCE_DIR.
    const std::filesystem::path folder = std::filesystem::path(RIDGEPAK_SOURCE_DIR) / "fuzz" / "corpus" / dir;
    size_t files = 0;
    // If the folder is missing, std::filesystem::directory_iterator throws, which fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      SCOPED_TRACE(entry.path().string());
      const auto good = load(entry.path().string());
      Image out;
      // The whole seed must read Ok first; a seed that fails outright would make its cuts and
      // damage meaningless.
      ASSERT_EQ(read_exact(read, good, good.size(), out), CodecStatus::Ok);
      ++files;
      // Unlike the codec test, every single prefix is tried here, with no sampling.
      for (size_t n = 0; n < good.size(); ++n) {
        Image cut;
        expect_clean(read_exact(read, good, n, cut), cut);
      }
      for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bad = good;
        // One to three random bytes anywhere, 200 rounds per file. The generator is shared across
        // all files, and std::filesystem directory order is unspecified. So which bytes a given
        // file receives can differ between systems.
        for (int i = 0, flips = 1 + static_cast<int>(rng() % 3); i < flips; ++i) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
        Image damaged;
        expect_clean(read_exact(read, bad, bad.size(), damaged), damaged);
      }
    }
    // An empty folder fails here, so a moved or emptied corpus is not silently skipped.
    EXPECT_GT(files, 0u) << dir;
  }
}

// Random bytes of lengths 0, 1, 17 and 600 go to every reader from all_readers(). expect_clean
// accepts either status, as long as the image agrees with it.
TEST(Hostile, EveryReaderRefusesNoise) {
  std::mt19937 rng(7);
  for (const Reader& read : all_readers()) {
    for (size_t n : {0u, 1u, 17u, 600u}) {
      std::vector<uint8_t> noise(n);
      for (auto& b : noise) b = static_cast<uint8_t>(rng());
      Image out;
      expect_clean(read_exact(read, noise, n, out), out);
    }
  }
}

// Writes each value as `width` bytes, lowest byte first, and drops higher bits. For example,
// le({65535, 1}, 2) gives FF FF 01 00, and le({0xFFFFFFF0}, 4) gives F0 FF FF FF.
std::vector<uint8_t> le(std::initializer_list<uint32_t> values, int width) {
  std::vector<uint8_t> out;
  for (uint32_t v : values)
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

// Appends four bytes per value through raster::put_be32.
std::vector<uint8_t> be32(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) raster::put_be32(out, v);
  return out;
}

// Joins the parts in the order given.
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Gives the string's characters as bytes, with no terminating zero.
std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// A PNG signature, a valid header chunk for a picture of w x h (8-bit RGB) and an empty
// image data chunk.
std::vector<uint8_t> png_with_header(uint32_t w, uint32_t h) {
  // Each chunk is written as a four-byte length counting only the data, then the type and data,
  // then a CRC. Because the image data chunk is empty, a reader can only pass a case built from
  // this by refusing on the header's size before it needs any pixels.
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) {
    // Writes the four bytes highest first, as chunk lengths and CRCs are stored.
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto chunk = [&](const char* type, std::vector<uint8_t> data) {
    put32(static_cast<uint32_t>(data.size()));
    // The type is put in front of the data so that one crc32 call covers both, while the length
    // written above still counts only the data.
    data.insert(data.begin(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // zlib's crc32 starts from 0 here.
    put32(static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
  };
  for (int b : {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) out.push_back(static_cast<uint8_t>(b));
  std::vector<uint8_t> header;
  for (uint32_t v : {w, h})
    for (int i = 3; i >= 0; --i) header.push_back(static_cast<uint8_t>(v >> (8 * i)));
  for (uint8_t b : {8, 2, 0, 0, 0}) header.push_back(b);
  chunk("IHDR", header);
  chunk("IDAT", {});
  return out;
}

// Headers that announce far more pixels than a picture may have, or than the file holds.
TEST(Hostile, AbsurdSizesAreRefusedBeforeReading) {
  using raster::read_bmp;
  // Builds a 70-byte file: a 54-byte header whose pixel offset field is 54, followed by 16 zero
  // bytes, which are the only pixel data. Width and height go in as raw 32-bit values, so
  // 0xFFFFFFF0 reads as −16 and 0xFFFFFFF6 as −10 when signed. For the "rows missing" case, 4000 ×
  // 3 × 4000 = 48,000,000 bytes are announced against 16 present.
  const auto bmp_header = [](uint32_t w, uint32_t h, uint32_t bpp, uint32_t compression) {
    return cat({text("BM"), le({0, 0, 54}, 4), le({40, w, h}, 4), le({1, bpp}, 2), le({compression, 0, 0, 0, 0, 0}, 4),
                std::vector<uint8_t>(16, 0)});
  };
  // Each case names a reader, a hand-built file and the exact status expected. BadSize marks
  // dimensions refused outright. Corrupt marks sizes the reader accepts but whose data, tables or
  // numbers run out or do not fit the file.
  struct Case {
    const char* what;
    Reader read;
    std::vector<uint8_t> file;
    CodecStatus status;
  } cases[] = {
      {"bmp 100000 x 100000", read_bmp, bmp_header(100000, 100000, 24, 0), CodecStatus::BadSize},
      {"bmp rows missing", read_bmp, bmp_header(4000, 4000, 24, 0), CodecStatus::Corrupt},
      {"bmp negative width", read_bmp, bmp_header(0xFFFFFFF0u, 10, 24, 0), CodecStatus::Corrupt},
      {"bmp top-down RLE", read_bmp, bmp_header(10, 0xFFFFFFF6u, 8, 1), CodecStatus::Corrupt},
      {"bmp run-length 16000 x 16000 in 60 bytes", read_bmp, cat({bmp_header(16000, 16000, 8, 1), {0, 1}}),
       CodecStatus::Corrupt},
      {"fli 16000 x 16000 in 130 bytes", raster::read_cel,
       cat({{0, 0, 0, 0, 0x11, 0xAF, 1, 0, 0x80, 0x3E, 0x80, 0x3E, 8, 0}, std::vector<uint8_t>(116, 0)}),
       CodecStatus::Corrupt},
      {"bmp depth 7", read_bmp, bmp_header(10, 10, 7, 0), CodecStatus::BadDepth},
      {"tga 65535 x 65535", raster::read_tga,
       cat({{0, 0, 2}, le({0, 0}, 2), {0}, le({0, 0, 65535, 65535}, 2), {24, 0}}), CodecStatus::BadSize},
      {"tga run-length 5000 x 5000 in 30 bytes", raster::read_tga,
       cat({{0, 0, 10}, le({0, 0}, 2), {0}, le({0, 0, 5000, 5000}, 2), {24, 0}, std::vector<uint8_t>(12, 0xFF)}), CodecStatus::Corrupt},
      {"pcx 65535 x 65535", raster::read_pcx,
       cat({{0x0A, 5, 1, 8}, le({0, 0, 65534, 65534, 72, 72}, 2), std::vector<uint8_t>(49, 0), {3},
            le({65535, 1}, 2), std::vector<uint8_t>(58, 0), {0xC1, 0}}), CodecStatus::BadSize},
      {"sgi 65535 x 65535", raster::read_sgi,
       cat({{0x01, 0xDA, 0, 1, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0, 3}, std::vector<uint8_t>(500, 0)}), CodecStatus::BadSize},
      {"sgi run-length tables missing", raster::read_sgi,
       cat({{0x01, 0xDA, 1, 1, 0, 3, 0x10, 0, 0x10, 0, 0, 3}, std::vector<uint8_t>(500, 0)}), CodecStatus::Corrupt},
      {"ras 2^31 x 2", raster::read_ras,
       cat({{0x59, 0xA6, 0x6A, 0x95, 0x80, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 8}, std::vector<uint8_t>(16, 0)}), CodecStatus::BadSize},
      {"ras colour map longer than the file", raster::read_ras,
       cat({{0x59, 0xA6, 0x6A, 0x95, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1,
             0x7F, 0xFF, 0xFF, 0xFF}}), CodecStatus::Corrupt},
      {"wbmp 2^32 - 1 wide", raster::read_wbmp, {0, 0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0}, CodecStatus::BadSize},
      {"wbmp six-byte number", raster::read_wbmp, {0, 0, 0x81, 0x80, 0x80, 0x80, 0x80, 0x01, 1}, CodecStatus::Corrupt},
      {"pgx 99999 x 99999", raster::read_pgx, text("PG ML + 8 99999 99999\n"), CodecStatus::BadSize},
      {"pgx eleven digits", raster::read_pgx, text("PG ML + 8 00000000001 1\nx"), CodecStatus::Corrupt},
      {"pnm 100000 x 100000", raster::read_pnm, text("P6\n100000 100000\n255\n"), CodecStatus::BadSize},
      {"pnm plain data short", raster::read_pnm, text("P3\n100 100\n255\n1 2 3"), CodecStatus::Corrupt},
      {"png 100000 x 100000", raster::read_png,
       png_with_header(100000, 100000), CodecStatus::BadSize},
      {"gif 65535 x 65535", raster::read_gif,
       cat({text("GIF89a"), le({65535, 65535}, 2), {0, 0, 0, ','}, le({0, 0, 65535, 65535}, 2), {0, 2, 0, ';'}}), CodecStatus::BadSize},
      {"tiff 100000 x 100000", raster::read_tiff,
       cat({text("II*"), {0}, le({8}, 4), le({3}, 2), le({256, 4}, 2), le({1, 100000}, 4), le({257, 4}, 2),
            le({1, 100000}, 4), le({273, 4}, 2), le({1, 0}, 4), le({0}, 4)}), CodecStatus::BadSize},
      {"psd 100000 x 100000", raster::read_psd,
       cat({text("8BPS"), {0, 1, 0, 0, 0, 0, 0, 0, 0, 3}, be32({100000, 100000}), {0, 8, 0, 3}, be32({0, 0, 0}), {0, 0}}),
       CodecStatus::BadSize},
      {"psd rows missing", raster::read_psd,
       cat({text("8BPS"), {0, 1, 0, 0, 0, 0, 0, 0, 0, 3}, be32({3000, 3000}), {0, 8, 0, 3}, be32({0, 0, 0}), {0, 0}}),
       CodecStatus::Corrupt},
      {"iff 65535 x 65535", raster::read_iff,
       cat({text("FORM"), be32({0}), text("ILBMBMHD"), be32({20}), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 8, 0, 0, 0},
            std::vector<uint8_t>(8, 0), text("BODY"), be32({2}), {0, 0}}),
       CodecStatus::BadSize},
      {"iff body short", raster::read_iff,
       cat({text("FORM"), be32({0}), text("ILBMBMHD"), be32({20}), {0x13, 0x88, 0x13, 0x88, 0, 0, 0, 0, 8, 0, 0, 0},
            std::vector<uint8_t>(8, 0), text("BODY"), be32({2}), {0, 0}}),
       CodecStatus::Corrupt},
      {"fli 65535 x 65535", raster::read_cel,
       cat({{0, 0, 0, 0, 0x11, 0xAF, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 0}, std::vector<uint8_t>(114, 0)}),
       CodecStatus::BadSize},
      {"cel pixels missing", raster::read_cel,
       cat({{0x19, 0x91, 0x00, 0x10, 0x00, 0x10, 0, 0, 0, 0, 8, 0}, std::vector<uint8_t>(20 + 768, 0)}),
       CodecStatus::Corrupt},
      {"ico entry past the end", raster::read_ico, cat({le({0, 1, 1}, 2), {16, 16, 0, 0}, le({1, 32}, 2), le({40, 9999}, 4)}), CodecStatus::Corrupt},
  };
  // The cases run in table order, and each one is labelled by its description.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image out;
    // Every file goes through read_exact, so any read past the end of these short files is also
    // caught.
    const CodecStatus s = read_exact(c.read, c.file, c.file.size(), out);
    // The exact status is compared, not just failure, so a reader must tell a refused size apart
    // from data that runs short.
    EXPECT_EQ(s, c.status);
    // The image must be left invalid for every case.
    EXPECT_FALSE(out.valid());
  }
}

}  // namespace
}  // namespace rp::test
