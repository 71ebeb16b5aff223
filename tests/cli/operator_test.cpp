// What an operator relies on: pipes, output names that never lie, --force that keeps the
// file's links and permissions, deep folders, clean-up after a killed run, resumable batches
// fed by folders, lists and globs, and compare as a gate.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/cli/tool.h"

using namespace rp::test;
namespace fs = std::filesystem;

namespace {

const std::string kPlain = std::string(RIDGEPAK_CORPUS_DIR) + "/plain_97x131.pgm";

bool has_line(const std::string& text, const std::string& part) {
  for (const std::string& l : lines(text)) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Sets a file's times `seconds` from now.
void age(const std::string& path, int seconds) {
  timeval now{};
  gettimeofday(&now, nullptr);
  now.tv_sec += seconds;
  const timeval times[2] = {now, now};
  ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

}  // namespace

TEST(CliPipes, StandardInputAndOutput) {
  TempDir dir;
  fs::copy_file(kPlain, dir / "a.pgm");
  ok({"encode", "a.pgm", "a.wsq"}, dir.path());
  ok({"decode", "a.wsq", "a.png"}, dir.path());
  ok({"convert", "a.pgm", "lossless.png"}, dir.path());
  spit(dir / "stream.bin", slurp(dir / "a.wsq"));
  spit(dir / "picture.bin", slurp(dir / "lossless.png"));

  struct Case {
    std::vector<std::string> args;
    std::string input, expected;  // file names
  };
  const Case cases[] = {
      {{"encode", "a.pgm", "-"}, "/dev/null", "a.wsq"},
      // Standard input under no name at all: the format is found by content.
      {{"encode", "-", "-"}, "picture.bin", "a.wsq"},
      {{"decode", "-", "-", "--format", "png"}, "stream.bin", "a.png"},
      {{"convert", "-", "-", "--format", "png"}, "stream.bin", "a.png"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool(c.args, dir.path(), c.input == "/dev/null" ? c.input : dir / c.input);
    EXPECT_EQ(r.status, 0) << show(c.args) << "\n" << r.err;
    EXPECT_EQ(r.err, "") << show(c.args);
    EXPECT_TRUE(r.out == slurp(dir / c.expected)) << show(c.args) << ": not the bytes of " << c.expected;
  }
  // A file from standard input.
  ToolRun r = run_tool({"encode", "-", "b.wsq"}, dir.path(), dir / "picture.bin");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir / "b.wsq"), slurp(dir / "a.wsq"));

  // Standard output needs a format; empty input is no picture. Nothing named "-" appears.
  r = run_tool({"decode", "a.wsq", "-"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has_line(r.err, "ridgepak: -: standard output needs --format")) << r.err;
  r = run_tool({"encode", "-", "c.wsq"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.err, "ridgepak: -: ")) << r.err;
  EXPECT_FALSE(fs::exists(dir / "-"));
  EXPECT_FALSE(fs::exists(dir / "c.wsq"));
}

TEST(CliOutputNames, AFileIsNeverWrittenInAFormatItsNameDenies) {
  TempDir dir;
  fs::copy_file(kPlain, dir / "a.pgm");
  ok({"encode", "a.pgm", "a.wsq"}, dir.path());
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case refused[] = {
      {{"encode", "a.pgm", "x.png"}, "x.png: the name says png, but this command writes wsq"},
      {{"decode", "a.wsq", "y.wsq"}, "y.wsq: decode writes other picture formats"},
      {{"decode", "a.wsq", "y.png", "--format", "jpeg"}, "y.png: the name says png but --format is jpeg"},
      {{"convert", "a.pgm", "z.tif", "--format", "wsq"}, "z.tif: the name says tiff but --format is wsq"},
  };
  for (const Case& c : refused) {
    const ToolRun r = run_tool(c.args, dir.path());
    EXPECT_EQ(r.status, 2) << show(c.args);
    EXPECT_TRUE(has_line(r.err, c.says)) << show(c.args) << "\n" << r.err;
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.pgm", "a.wsq"}));
  // A name without a known extension takes --format; aliases of the format are its name.
  ok({"convert", "a.pgm", "z.img", "--format", "png"}, dir.path());
  EXPECT_EQ(slurp(dir / "z.img").substr(1, 3), "PNG");
  ok({"convert", "a.pgm", "z.jpg", "--format", "jpeg"}, dir.path());
}

TEST(CliForce, WritesThroughLinksAndKeepsPermissions) {
  TempDir dir;
  fs::copy_file(kPlain, dir / "a.pgm");
  ok({"encode", "a.pgm", "want.wsq"}, dir.path());
  const std::string want = slurp(dir / "want.wsq");

  // A private output stays private; a group-readable one stays so; new files follow umask.
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    spit(dir / "out.wsq", "old");
    ASSERT_EQ(chmod((dir / "out.wsq").c_str(), mode), 0);
    ok({"encode", "a.pgm", "out.wsq", "--force"}, dir.path());
    EXPECT_EQ(slurp(dir / "out.wsq"), want);
    EXPECT_EQ(stat_of(dir / "out.wsq").st_mode & 07777, mode);
  }

  // The owner and group stay (where this user may give them: root may).
  if (geteuid() == 0) {
    spit(dir / "theirs.wsq", "old");
    ASSERT_EQ(chown((dir / "theirs.wsq").c_str(), 4321, 4322), 0);
    ASSERT_EQ(chmod((dir / "theirs.wsq").c_str(), 0640), 0);
    ok({"encode", "a.pgm", "theirs.wsq", "--force"}, dir.path());
    const struct stat st = stat_of(dir / "theirs.wsq");
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(slurp(dir / "theirs.wsq"), want);
  }

  // Through a symbolic link (to a file in another folder, and to one not there yet): the
  // link stays and its target gets the data.
  fs::create_directory(dir.path() / "real");
  spit(dir / "real/target.wsq", "old");
  fs::create_symlink("real/target.wsq", dir.path() / "link.wsq");
  fs::create_symlink("real/later.wsq", dir.path() / "dangling.wsq");
  ok({"encode", "a.pgm", "link.wsq", "--force"}, dir.path());
  ok({"encode", "a.pgm", "dangling.wsq", "--force"}, dir.path());
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.wsq"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.wsq"));
  EXPECT_EQ(slurp(dir / "real/target.wsq"), want);
  EXPECT_EQ(slurp(dir / "real/later.wsq"), want);
  // Without --force a link is an existing file like any other.
  const ToolRun r = run_tool({"encode", "a.pgm", "dangling.wsq"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.err, "already exists")) << r.err;

  // Through a hard link: every name sees the new data, the inode is the same.
  spit(dir / "h1.wsq", "old");
  fs::create_hard_link(dir / "h1.wsq", dir / "h2.wsq");
  ASSERT_EQ(chmod((dir / "h1.wsq").c_str(), 0600), 0);
  const ino_t inode = stat_of(dir / "h1.wsq").st_ino;
  ok({"encode", "a.pgm", "h1.wsq", "--force"}, dir.path());
  EXPECT_EQ(slurp(dir / "h2.wsq"), want);
  EXPECT_EQ(stat_of(dir / "h1.wsq").st_ino, inode);
  EXPECT_EQ(stat_of(dir / "h2.wsq").st_mode & 07777, 0600u);
  for (const std::string& name : dir.names()) EXPECT_EQ(name.rfind(".ridgepak-", 0), std::string::npos) << name;
}

TEST(CliOutput, DeepFoldersAndStaleTemporaries) {
  TempDir dir;
  fs::copy_file(kPlain, dir / "a.pgm");
  // Well past 260 bytes of folder names.
  fs::path deep = dir.path();
  for (int i = 0; i < 8; ++i) deep /= std::string(40, static_cast<char>('a' + i));
  fs::create_directories(deep);
  for (const char* name : {"a.png", "a.bmp", "a.wsq", "a.tif"}) {
    ok({"convert", "a.pgm", (deep / name).string()}, dir.path());
    EXPECT_GT(fs::file_size(deep / name), 0u) << name;
  }
  ok({"batch", "encode", "a.pgm", deep.string(), "--force"}, dir.path());

  // What a killed run leaves: only stale temporaries of our own pattern go, and only those
  // no living run holds.
  fs::create_directory(dir.path() / "out");
  const std::string stale = dir / "out/.ridgepak-Ab12cd.png", bare = dir / "out/.ridgepak-Zz9zz9",
                    held = dir / "out/.ridgepak-HELD00.wsq", fresh = dir / "out/.ridgepak-fresh1.bmp",
                    other = dir / "out/.ridgepak-notes.txt", mine = dir / "out/.ridgepak-keep";
  for (const std::string& f : {stale, bare, held, fresh, other, mine}) spit(f, "partial");
  for (const std::string& f : {stale, bare, held, other, mine}) age(f, -3600);
  age(fresh, 3600);  // changed after the run began: someone's work under way
  const int lock = open(held.c_str(), O_RDONLY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  ok({"encode", "a.pgm", "out/a.wsq"}, dir.path());
  close(lock);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(bare));
  for (const std::string& f : {held, fresh, other, mine}) EXPECT_TRUE(fs::exists(f)) << f;
}

TEST(CliBatch, ResumesTakesListsAndGlobsSkipsWhatItCannotRead) {
  TempDir dir;
  fs::create_directories(dir.path() / "in/sub");
  for (const char* f : {"in/a.pgm", "in/b.pgm", "in/sub/c.pgm"}) fs::copy_file(kPlain, dir / f);
  spit(dir / "in/junk.png", "not a picture at all");

  // A file of a readable kind that does not read is skipped, with a line saying so.
  ToolRun r = run_tool({"batch", "encode", "in", "out"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.err, "in/junk.png: ")) << r.err;
  EXPECT_TRUE(has_line(r.err, "; skipped")) << r.err;
  for (const char* f : {"out/a.wsq", "out/b.wsq", "out/sub/c.wsq"}) EXPECT_TRUE(fs::exists(dir / f)) << f;
  EXPECT_FALSE(fs::exists(dir / "out/junk.wsq"));

  // A rerun fails on outputs that exist; --skip-existing resumes, writing only what is missing.
  r = run_tool({"batch", "encode", "in", "out"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.err, "already exists")) << r.err;
  fs::remove(dir / "out/b.wsq");
  spit(dir / "out/a.wsq", "kept");
  r = run_tool({"batch", "encode", "in", "out", "--skip-existing", "-v"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir / "out/a.wsq"), "kept");
  EXPECT_TRUE(fs::exists(dir / "out/b.wsq"));
  EXPECT_TRUE(has_line(r.err, "1 written")) << r.err;
  r = run_tool({"batch", "encode", "in", "out", "--skip-existing", "--force"}, dir.path());
  EXPECT_EQ(r.status, 2) << "the two contradict";

  // Named in a list (a file, or standard input): a file that does not read fails.
  spit(dir / "list.txt", "in/a.pgm\n\nin/junk.png\r\n");
  r = run_tool({"batch", "encode", "--from-list", "list.txt", "listed"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::exists(dir / "listed/in/a.wsq"));
  EXPECT_TRUE(has_line(r.err, "in/junk.png: ")) << r.err;
  EXPECT_FALSE(has_line(r.err, "; skipped")) << r.err;
  spit(dir / "list2.txt", (dir / "in/sub/c.pgm") + "\n");
  r = run_tool({"batch", "encode", "--from-list", "-", "piped"}, dir.path(), dir / "list2.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "piped/c.wsq")) << "an absolute path keeps its name only";

  // A glob, expanded by the tool: the matches keep their place below the fixed folder.
  ok({"batch", "decode", "out/*/*.wsq", "png"}, dir.path());
  EXPECT_TRUE(fs::exists(dir / "png/sub/c.png"));
  EXPECT_FALSE(fs::exists(dir / "png/b.png"));
  r = run_tool({"batch", "decode", "nothing/*.wsq", "png"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.err, "nothing/*.wsq: no file matches")) << r.err;
}

TEST(CliCompare, ThresholdsSetTheStatusAndTheDifferencePicture) {
  TempDir dir;
  fs::copy_file(kPlain, dir / "a.pgm");
  ok({"encode", "a.pgm", "a.wsq"}, dir.path());
  ok({"decode", "a.wsq", "b.pgm"}, dir.path());
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"--min-psnr", "20"}, 0, ""},
      {{"--min-psnr", "60"}, 3, "is below --min-psnr 60"},
      {{"--max-diff", "255"}, 0, ""},
      {{"--max-diff", "3"}, 3, "more than --max-diff 3"},
      {{"--min-psnr", "60", "--max-diff", "3"}, 3, "more than --max-diff 3"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"compare", "a.pgm", "a.wsq"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = run_tool(args, dir.path());
    EXPECT_EQ(r.status, c.status) << show(args) << "\n" << r.err;
    EXPECT_TRUE(has_line(r.out, "RMSE ")) << r.out;
    EXPECT_TRUE(has_line(r.out, "SSIM ")) << r.out;
    if (c.says.empty()) {
      EXPECT_EQ(r.err, "") << show(args);
    } else {
      EXPECT_TRUE(has_line(r.err, c.says)) << show(args) << "\n" << r.err;
    }
  }
  const ToolRun r = run_tool({"compare", "a.pgm", "a.wsq", "--diff", "d.pgm", "--json"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Gray a = read_pgm(dir / "a.pgm"), b = read_pgm(dir / "b.pgm"), d = read_pgm(dir / "d.pgm");
  ASSERT_EQ(d.pixels.size(), a.pixels.size());
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    ASSERT_EQ(d.pixels[i], std::min(255, 8 * std::abs(a.pixels[i] - b.pixels[i]))) << i;
  }
  EXPECT_NE(r.out.find("\"ssim\""), std::string::npos);
  EXPECT_NE(r.out.find("\"rmse\""), std::string::npos);
}

TEST(CliEncode, TargetSizeSearchesTheRate) {
  TempDir dir;
  fs::copy_file(std::string(RIDGEPAK_CORPUS_DIR) + "/plain_416x416.pgm", dir / "a.pgm");
  for (const int target : {6000, 20000}) {
    ok({"encode", "a.pgm", "t.wsq", "--force", "--target-size", std::to_string(target)}, dir.path());
    const auto size = fs::file_size(dir / "t.wsq");
    EXPECT_LE(size, static_cast<uintmax_t>(target));
    EXPECT_GE(size, static_cast<uintmax_t>(target * 0.9)) << "the search stopped far below the target";
  }
  const ToolRun r = run_tool({"encode", "a.pgm", "small.wsq", "--target-size", "200"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.err, "even at the lowest rate")) << r.err;
  EXPECT_FALSE(fs::exists(dir / "small.wsq"));
  EXPECT_EQ(run_tool({"encode", "a.pgm", "x.wsq", "--target-size", "5000", "--bitrate", "1"}, dir.path()).status, 2);
}
