// Running the built ridgepak executable in tests, and small file helpers.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ridgepak.h"

namespace rp::test {

struct ToolRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline std::vector<uint8_t> slurp_bytes(const std::filesystem::path& p) {
  const std::string s = slurp(p);
  return std::vector<uint8_t>(s.begin(), s.end());
}

inline void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

// A fresh folder, removed with what it holds at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ridgepak-cli-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // Names in the folder, hidden ones included, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path_)) {
      out.push_back(e.path().lexically_relative(path_).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

// Runs the tool with arguments in `cwd`; standard input is empty (or the file `input`), the
// outputs are captured.
inline ToolRun run_tool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                        const std::string& input = "/dev/null") {
  const std::filesystem::path out_file = cwd / ".test-stdout", err_file = cwd / ".test-stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    std::string exe = RIDGEPAK_CLI;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  ToolRun r;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = slurp(out_file);
  r.err = slurp(err_file);
  std::filesystem::remove(out_file);
  std::filesystem::remove(err_file);
  return r;
}

inline std::string show(const std::vector<std::string>& args) {
  std::string s = "ridgepak";
  for (const auto& a : args) s += " " + a;
  return s;
}

// Encode options given to the tool, and what the library is called with for the same stream.
struct EncodeCase {
  std::vector<std::string> options;
  double bitrate;
  int ppi;
  const char* comment;
};

// Runs the tool and expects success: status 0, nothing printed.
inline ToolRun ok(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  const ToolRun r = run_tool(args, cwd);
  EXPECT_EQ(r.status, 0) << show(args) << "\n" << r.err;
  EXPECT_EQ(r.out, "") << show(args);
  EXPECT_EQ(r.err, "") << show(args);
  return r;
}

// Lines of a text, without their newlines.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// A binary PGM of the given pixels.
inline std::string pgm(int w, int h, const std::vector<uint8_t>& pixels) {
  return "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
         std::string(pixels.begin(), pixels.end());
}

// Reads a binary PGM written by the corpus generator or the library (maxval 255, header
// fields separated by white space, "#" comment lines between them).
struct Gray {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};
inline Gray read_pgm(const std::filesystem::path& p) {
  const std::string s = slurp(p);
  Gray g;
  int maxval = 0;
  size_t pos = 0;
  auto field = [&] {
    for (;;) {
      while (pos < s.size() && isspace(static_cast<unsigned char>(s[pos]))) ++pos;
      if (pos >= s.size() || s[pos] != '#') break;
      while (pos < s.size() && s[pos] != '\n') ++pos;
    }
    size_t start = pos;
    while (pos < s.size() && !isspace(static_cast<unsigned char>(s[pos]))) ++pos;
    return s.substr(start, pos - start);
  };
  if (field() != "P5") return g;
  g.width = std::stoi(field());
  g.height = std::stoi(field());
  maxval = std::stoi(field());
  ++pos;
  if (maxval != 255 || s.size() - pos < size_t(g.width) * g.height) return {};
  g.pixels.assign(s.begin() + static_cast<long>(pos), s.begin() + static_cast<long>(pos) + g.width * g.height);
  return g;
}

// The library's own calls, linked into the test, for comparing with what the tool writes.
// The stream functions release what the variable passed back holds: one per process.
inline std::string encode_with_library(const Gray& g, double bitrate, int ppi, const char* comment) {
  static uint8_t* stream = nullptr;  // passed back at every call, as the library wants
  int32_t length = 0;
  WSQ_encode_stream(g.pixels.data(), g.width, g.height, bitrate, ppi, comment, &stream, &length);
  EXPECT_NE(stream, nullptr);
  return stream ? std::string(reinterpret_cast<char*>(stream), static_cast<size_t>(length)) : "";
}

inline Gray decode_with_library(const std::string& bytes, int* ppi_out = nullptr) {
  static uint8_t* pixels = nullptr;
  static char* comment = nullptr;
  int32_t w = 0, h = 0, ppi = 0;
  WSQ_decode_stream(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), &pixels,
                    &w, &h, &ppi, &comment);
  EXPECT_NE(pixels, nullptr);
  if (ppi_out) *ppi_out = ppi;
  Gray g;
  if (!pixels) return g;
  g.width = w;
  g.height = h;
  g.pixels.assign(pixels, pixels + static_cast<size_t>(w) * h);
  return g;
}

}  // namespace rp::test
