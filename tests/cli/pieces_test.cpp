// The tool's own pieces, tested without a process: format table, atomic output, progress
// line, picture differences, batch planning.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <set>

#include "cli/batch.h"
#include "cli/compare.h"
#include "cli/convert.h"
#include "cli/failure.h"
#include "cli/formats.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "ridgepak.h"
#include "tests/cli/tool.h"

using namespace rp::cli;
using rp::test::slurp;
using rp::test::spit;
using rp::test::TempDir;

// Each case either names the chosen format and the extension a batch gives its outputs, or expects
// a usage failure. A --format value matches regardless of case ("PNG" gives png). When both a
// --format value and an extension are present they must agree. "-" has no extension, so it needs
// --format.
TEST(CliFormats, OutputFormatByExtensionOrName) {
  struct Case {
    const char* out;
    const char* format;     // --format, or null
    const char* name;       // the format chosen; null: usage error
    const char* extension;  // the extension it gives a batch's outputs
  };
  // Several extensions lead to one format and one batch extension: ".tiff" and ".tif" both give
  // tiff with ".tif", ".jpeg" and ".JPG" give ".jpg", and ".rgb" gives sgi with ".sgi".
  const Case cases[] = {
      {"a.wsq", nullptr, "wsq", ".wsq"},    {"a.WSQ", nullptr, "wsq", ".wsq"},
      {"a.tif", nullptr, "tiff", ".tif"},   {"a.tiff", nullptr, "tiff", ".tif"},
      {"a.jpeg", nullptr, "jpeg", ".jpg"},  {"a.JPG", nullptr, "jpeg", ".jpg"},
      {"a.j2k", nullptr, "j2k", ".j2k"},    {"a.jpc", nullptr, "j2k", ".j2k"},
      {"a.jp2", nullptr, "jp2", ".jp2"},    {"a.pbm", nullptr, "pbm", ".pbm"},
      {"a.pgm", nullptr, "pgm", ".pgm"},    {"a.ppm", nullptr, "ppm", ".ppm"},
      {"a.gif", nullptr, "gif", ".gif"},    {"a.pnm", nullptr, "pnm", ".pnm"},
      {"a.ras", nullptr, "ras", ".ras"},    {"a.mng", nullptr, "mng", ".mng"},
      {"a.pcx", nullptr, "pcx", ".pcx"},    {"a.bmp", nullptr, "bmp", ".bmp"},
      {"a.tga", nullptr, "tga", ".tga"},    {"a.png", nullptr, "png", ".png"},
      {"a.rgb", nullptr, "sgi", ".sgi"},
      {"dir.x/a.png", nullptr, "png", ".png"},  // only the file name counts
      {"a.out", "PNG", "png", ".png"},      {"-", "tif", "tiff", ".tif"},
      {"a.tiff", "tif", "tiff", ".tif"},    // an alias is the same format
      {"a.png", "tif", nullptr, nullptr},   // the name and --format disagree
      {"a.ico", nullptr, nullptr, nullptr}, // read, never written
      {"-", nullptr, nullptr, nullptr},     // standard output needs --format
      {"a.xyz", nullptr, nullptr, nullptr}, {"dir.x/a", nullptr, nullptr, nullptr},
      {"a.", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> name;
    if (c.format) name = c.format;
    // A null name means the call must throw; reaching ADD_FAILURE means it returned a format
    // instead.
    if (!c.name) {
      try {
        choose_output_format(c.out, name);
        ADD_FAILURE() << c.out << " was accepted";
      } catch (const Failure& f) {
        // The failure carries the usage exit status and names the output argument exactly as
        // given, so the message points at what was typed.
        EXPECT_EQ(f.status(), kExitUsage) << c.out;
        EXPECT_EQ(f.file(), c.out);
      }
      continue;
    }
    const Format& f = choose_output_format(c.out, name);
    EXPECT_EQ(f.name, c.name) << c.out;
    EXPECT_EQ(f.extension, c.extension) << c.out;
  }
  // The table is the library's: WSQ first, each name and each extension once.
  ASSERT_FALSE(formats().empty());
  EXPECT_EQ(formats().front().name, "wsq");
  // set::insert reports false in .second for a value already present, so any name or extension
  // repeated anywhere in the table fails here, across formats as well as within one.
  std::set<std::string> names, extensions;
  for (const Format& f : formats()) {
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    for (const std::string& e : f.extensions) EXPECT_TRUE(extensions.insert(e).second) << e;
  }
}

// Only the file name's last extension counts, in any case: ".pgm" alone is accepted, but a folder
// called "dir.png" is not. This set is wider than the output table above: ico, psd and camera raw
// names like CR2 are read here, and ico is refused as an output.
TEST(CliFormats, WalksTakeTheExtensionsTheLibraryReads) {
  struct Case {
    const char* name;
    bool accepted;
  };
  const Case cases[] = {
      {"a.wsq", true},      {"a.WSQ", true},   {"a.wsqx", false},  {"photo.jpeg", true},
      {"scan.tiff", true},  {"a.png", true},   {"a.CR2", true},    {"a.3fr", true},
      {"a.pgm", true},      {"a.tg", false},   {"a.txt", false},   {"README", false},
      {"dir.png/a", false}, {"a.wbmp", true},  {"a.j2k", true},    {".pgm", true},
      {"a.ico", true},      {"a.psd", true},
  };
  for (const Case& c : cases) EXPECT_EQ(loader_accepts(c.name), c.accepted) << c.name;
}

// The output goes to a temporary file until commit() puts it at the target. An AtomicOutput
// destroyed without commit leaves neither file behind.
TEST(CliAtomicOutput, AppearsWholeOnCommitOnly) {
  TempDir dir;
  const std::string target = dir / "out.png";
  {
    AtomicOutput out(target, ".png", false);
    // The temporary name is in the same folder and keeps the suffix the library needs.
    EXPECT_EQ(std::filesystem::path(out.temp_path()).parent_path(), dir.path());
    EXPECT_EQ(std::filesystem::path(out.temp_path()).extension(), ".png");
    out.write({1, 2, 3});
    EXPECT_FALSE(std::filesystem::exists(target));
  }  // not committed: nothing is left
  // names() walks recursively and includes hidden entries, so an empty list proves the temporary
  // file was removed too.
  EXPECT_TRUE(dir.names().empty());

  {
    AtomicOutput out(target, ".png", false);
    out.write({'n', 'e', 'w'});
    out.commit();
  }
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.png"});
  // The umask can only be read by setting it, so it is set to 0 and restored at once. The expected
  // mode is 0666 less the mask, e.g. 0644 under umask 022.
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "outputs get the usual permissions";

  // Without --force an existing file is refused up front, and also when it appears while the
  // work is under way; either way it keeps its content.
  EXPECT_THROW(AtomicOutput(target, ".png", false), Failure);
  const std::string late = dir / "late.png";
  {
    AtomicOutput out(late, ".png", false);
    out.write({'x'});
    // The file appears after the constructor's check but before commit, so commit must notice it
    // and throw rather than replace it.
    spit(late, "someone else's");
    EXPECT_THROW(out.commit(), Failure);
  }
  // The other writer's content survives, and the uncommitted temporary is gone: the listing below
  // holds only the two targets.
  EXPECT_EQ(slurp(late), "someone else's");
  {
    // With force true, the existing out.png is replaced.
    AtomicOutput out(target, ".png", true);
    out.write({'f', 'o', 'r', 'c', 'e', 'd'});
    out.commit();
  }
  EXPECT_EQ(slurp(target), "forced");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"late.png", "out.png"}));
}

// The constructor's failure names the requested output path and carries the system error text for
// the missing folder.
TEST(CliAtomicOutput, MissingFolderIsReportedOnTheOutput) {
  TempDir dir;
  try {
    AtomicOutput out(dir / "no/such/out.wsq", ".wsq", false);
    FAIL() << "no error";
  } catch (const Failure& f) {
    EXPECT_EQ(f.file(), dir / "no/such/out.wsq");
    EXPECT_NE(std::string(f.what()).find("No such file or directory"), std::string::npos) << f.what();
  }
}

// Rate is done / elapsed, and time left is (total - done) / rate. For example, 10 of 40 in 5 s
// gives 2.0 files/s and 30 / 2 = 15 s, "0:15". With 0 elapsed the rate is 0 and the time shows
// "--:--". The bar shrinks as the text or the width demands (36 cells once "1 failed" is added).
// Below some width it is dropped.
TEST(CliProgress, LineFitsAndCounts) {
  struct Case {
    size_t done, total, failed;
    double elapsed;
    int columns;
    const char* line;
  };
  const Case cases[] = {
      {0, 40, 0, 0.0, 80, "[........................................]  0/40  0.0 files/s  --:-- left"},
      {10, 40, 0, 5.0, 80, "[##########..............................]  10/40  2.0 files/s  0:15 left"},
      {40, 40, 1, 8.0, 80, "[####################################]  40/40  5.0 files/s  0:00 left  1 failed"},
      {1, 3, 0, 1.0, 50, "[######............]  1/3  1.0 files/s  0:02 left"},
      {100, 7300, 0, 1.0, 50, "[...........]  100/7300  100.0 files/s  1:12 left"},
      {1, 7201, 0, 1.0, 80, "[........................................]  1/7201  1.0 files/s  2:00:00 left"},
      {1, 2, 0, 1.0, 30, "1/2  1.0 files/s  0:01 left"},  // no room for the bar
  };
  for (const Case& c : cases) {
    const std::string line = progress_line(c.done, c.total, c.failed, c.elapsed, c.columns);
    EXPECT_EQ(line, c.line);
    // Every line is strictly shorter than the given column count.
    EXPECT_LT(line.size(), static_cast<size_t>(c.columns)) << line;
  }
  // Durations round to whole seconds: 59.4 gives 59, and 3599.6 rounds to 3600, which brings in
  // the hours field.
  EXPECT_EQ(format_duration(59.4), "0:59");
  EXPECT_EQ(format_duration(3599.6), "1:00:00");
  EXPECT_EQ(format_duration(NAN), "--:--");
}

// Each picture is one row (width = pixel count, height 1). In the last case the differences are 0
// and 10: MSE 100 / 2 = 50, RMSE √50, mean 5, max 10, one pixel differing, PSNR 10 log10(255² /
// 50). Identical pictures have MSE 0 and so infinite PSNR.
TEST(CliCompare, Differences) {
  struct Case {
    std::vector<uint8_t> a, b;
    double psnr, rmse, mean;
    int max;
    int64_t differing;
  };
  const Case cases[] = {
      {{0, 255, 7}, {0, 255, 7}, INFINITY, 0.0, 0.0, 0, 0},
      {{0, 0, 0, 0}, {255, 255, 255, 255}, 0.0, 255.0, 255.0, 255, 4},
      // MSE 1: 20 log10(255) dB.
      {{10, 10, 10, 10}, {11, 9, 11, 9}, 20 * std::log10(255.0), 1.0, 1.0, 1, 4},
      {{100, 100}, {100, 110}, 10 * std::log10(255.0 * 255.0 / 50.0), std::sqrt(50.0), 5.0, 10, 1},
  };
  for (const Case& c : cases) {
    const Difference d = compare_pixels(c.a, c.b, static_cast<int32_t>(c.a.size()), 1);
    EXPECT_NEAR(d.rmse, c.rmse, 1e-12);
    // An infinite expectation cannot go through EXPECT_NEAR, since inf − inf is NaN, so it is
    // checked separately.
    if (std::isinf(c.psnr)) {
      EXPECT_TRUE(std::isinf(d.psnr));
    } else {
      EXPECT_NEAR(d.psnr, c.psnr, 1e-9);
    }
    EXPECT_DOUBLE_EQ(d.mean_absolute, c.mean);
    EXPECT_EQ(d.max_absolute, c.max);
    EXPECT_EQ(d.differing, c.differing);
  }
}

// The plan mirrors input subfolders under the output folder and gives each file the format's
// extension. It skips unreadable extensions, hidden files and folders, and symlinks to folders.
TEST(CliBatch, PlanKeepsFoldersSkipsOthersAndCatchesCollisions) {
  TempDir dir;
  const auto in = dir.path() / "in";
  for (const char* f : {"a.pgm", "a.png", "b.PGM", "notes.txt", ".hidden.pgm", "sub/c.bmp",
                        "sub/deeper/d.wsq", ".git/e.pgm", "out/old.pgm"}) {
    std::filesystem::create_directories((in / f).parent_path());
    spit(in / f, "x");
  }
  // The link points at sub; it counts as skipped and is not followed, so sub's files appear only
  // once.
  std::filesystem::create_directory_symlink(in / "sub", in / "link");
  // out/ lies inside the folder read: it is not read again.
  const BatchPlan enc = plan_batch(in.string(), (in / "out").string(), BatchMode::Encode, wsq_format());
  std::vector<std::pair<std::string, std::string>> got;
  for (const BatchItem& i : enc.items) {
    got.emplace_back(std::filesystem::path(i.in).lexically_relative(in).string(),
                     std::filesystem::path(i.out).lexically_relative(in).string());
  }
  const std::vector<std::pair<std::string, std::string>> want{
      {"a.pgm", "out/a.wsq"}, {"a.png", "out/a.wsq"}, {"b.PGM", "out/b.wsq"},
      {"sub/c.bmp", "out/sub/c.wsq"}, {"sub/deeper/d.wsq", "out/sub/deeper/d.wsq"}};
  EXPECT_EQ(got, want);
  ASSERT_EQ(enc.items.size(), want.size());
  EXPECT_EQ(enc.items[0].error, "");
  // a.pgm and a.png both map to out/a.wsq. The first keeps no error, and the second is marked with
  // the collision.
  EXPECT_NE(enc.items[1].error.find("also the output of"), std::string::npos) << enc.items[1].error;
  EXPECT_EQ(enc.skipped, 4u);  // notes.txt, .hidden.pgm, .git, the link to a folder
  EXPECT_TRUE(enc.walk_errors.empty());

  // Decoding takes only the WSQ file, d.wsq, and writes it with the png extension under the new
  // folder.
  const BatchPlan dec = plan_batch(in.string(), (dir.path() / "png").string(), BatchMode::Decode,
                                   *format_by_name("png"));
  ASSERT_EQ(dec.items.size(), 1u);
  EXPECT_EQ(dec.items[0].out, (dir.path() / "png/sub/deeper/d.png").string());

  // Written in place, a file whose output is itself fails instead of being replaced.
  const BatchPlan same = plan_batch((in / "sub").string(), (in / "sub").string(), BatchMode::Encode, wsq_format());
  ASSERT_EQ(same.items.size(), 2u);
  EXPECT_EQ(same.items[0].error, "");
  EXPECT_EQ(same.items[1].error, "its output would replace it");
}

TEST(CliCompare, StructuralSimilarity) {
  // Flat pictures have no variance: SSIM is the luminance term (2 a b + C1) / (a^2 + b^2 + C1)
  // in every window, whatever the size (one window below 11 x 11, many above).
  const double c1 = (0.01 * 255) * (0.01 * 255);
  for (const int side : {5, 11, 40}) {
    const std::vector<uint8_t> a(side * side, 100), b(side * side, 140);
    EXPECT_NEAR(ssim(a, b, side, side), (2.0 * 100 * 140 + c1) / (100.0 * 100 + 140.0 * 140 + c1), 1e-9) << side;
  }
  // A texture against itself, its negative, and a noisier copy.
  const int w = 48, h = 37;
  std::vector<uint8_t> tex(w * h), neg(w * h), noisy(w * h);
  uint32_t seed = 7;
  for (int i = 0; i < w * h; ++i) {
    // Sine across columns and cosine down rows, amplitude 100 about 128, keep values within
    // 28..228.
    tex[i] = static_cast<uint8_t>(128 + 100 * std::sin(i % w * 0.7) * std::cos(i / w * 0.5));
    neg[i] = static_cast<uint8_t>(255 - tex[i]);
    // A linear congruential step; seed >> 28 takes the top four bits, 0..15, so the noise is −8..7
    // before clamping to 0..255.
    seed = seed * 1664525u + 1013904223u;
    noisy[i] = static_cast<uint8_t>(std::clamp(int{tex[i]} + int(seed >> 28) - 8, 0, 255));
  }
  EXPECT_NEAR(ssim(tex, tex, w, h), 1.0, 1e-12);
  EXPECT_LT(ssim(tex, neg, w, h), -0.5);  // structure reversed
  const double s = ssim(tex, noisy, w, h);
  EXPECT_GT(s, 0.5);
  EXPECT_LT(s, 1.0);
  EXPECT_NEAR(ssim(noisy, tex, w, h), s, 1e-12);  // symmetric
  // compare_pixels also fills in ssim, exactly 1.0 for identical pictures.
  EXPECT_EQ(compare_pixels(tex, tex, w, h).ssim, 1.0);

  // Each absolute difference is multiplied by 8 and capped at 255: |10 − 13| = 3 gives 24, 100
  // gives 255, and 32 gives 256, capped at 255.
  const std::vector<uint8_t> diff = difference_picture({0, 10, 200, 50}, {0, 13, 100, 18});
  EXPECT_EQ(diff, (std::vector<uint8_t>{0, 24, 255, 255}));
}
