// The host program from the command line, and its section reader on 32- and 64-bit ELF
// files made by an independent tool.
#include <gtest/gtest.h>

#include <fstream>

#include "common/library.h"
#include "plugins/host/document_file.h"
#include "plugins/host/elf_section.h"
#include "support.h"

namespace rp::test {
namespace {

struct Output {
  int status = -1;
  std::string out, err;
};

// Wraps s in single quotes for the shell; each embedded quote closes the quoting, adds an escaped
// quote and reopens it, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, since the
// unopened stream yields no characters.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the host program with the arguments, DISPLAY unset (no windows), in folder.
Output host_program(const ModuleFolder& folder, const std::vector<std::string>& args) {
  // Runs inside the folder so relative names such as ridgein.so and scan.wsq resolve there, and
  // removes DISPLAY from the environment so no window can open.
  std::string cmd =
      "cd " + quoted(folder.dir().string()) + " && env -u DISPLAY " + quoted(RIDGEPAK_HOST_PROGRAM);
  for (const std::string& a : args) {
    cmd += ' ';
    cmd += quoted(a);
  }
  // Both streams go to files in the folder and are read back after the command ends; each run
  // overwrites the previous run's files.
  cmd += " > host.out 2> host.err";
  Output o;
  const int rc = std::system(cmd.c_str());
  // A run ended by a signal has no exit status and is reported as -1, the same as the default.
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  o.out = slurp(folder / "host.out");
  o.err = slurp(folder / "host.err");
  return o;
}

TEST(HostProgram, PiplAndAbout) {
  ModuleFolder folder(Side::Import, Beside::Nothing);
  const Output pipl = host_program(folder, {"pipl", "ridgein.so"});
  EXPECT_EQ(pipl.status, 0) << pipl.err;
  EXPECT_NE(pipl.out.find("type PIPL id 16000 language 1033\n"), std::string::npos) << pipl.out;
  EXPECT_NE(
      pipl.out.find("8BIM wx86 id 0 length 16: 41 63 71 75 69 72 65 45 6e 74 72 79 00 00 00 00\n"),
      std::string::npos)
      << pipl.out;
  const Output about = host_program(folder, {"about", "ridgein.so"});
  EXPECT_EQ(about.status, 0);
  EXPECT_EQ(about.err,
            "[information] ridgein: ridgein Plug-in Version 1.0  more info at: "
            "https://ridgepak.example.org/\n");
  // The shell's own redirection truncates host.out before the program opens it, so the program
  // gets an existing file that is not ELF; status 2 marks refused input, as with the missing PNG
  // in the export test.
  const Output bad = host_program(folder, {"pipl", "host.out"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "ridgepak-host: not an ELF file\n");
}

// Acquiring with the file dialog scripted: without a library the binding's error shows and
// the image is empty; without a script the headless dialog cancels.
TEST(HostProgram, Acquire) {
  ModuleFolder folder(Side::Import, Beside::Nothing);
  const Output run =
      host_program(folder, {"acquire", "ridgein.so", "--open", "scan.wsq", "--out", "got.png"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The binding fails, so the image is 0 x 0 but keeps the scripted file name, and no PNG is
  // written for it.
  EXPECT_EQ(run.out, "result 0\nimage 1: 0 x 0, 3 planes, \"scan.wsq\"\n");
  EXPECT_EQ(run.err, "[error] ridgein: Failed to load ridgepak.dll\n");
  EXPECT_FALSE(fs::exists(folder / "got.png"));
  const Output cancelled = host_program(folder, {"acquire", "ridgein.so"});
  EXPECT_EQ(cancelled.status, 1);
  EXPECT_EQ(cancelled.out, "result -128\n");
}

// Exporting a PNG document with the dialog and the WSQ form scripted: the spy logs what the
// module asked of the library.
TEST(HostProgram, Export) {
  ModuleFolder folder(Side::Export, Beside::Spy);
  host::Document doc = test_document(2, 3, 4);
  std::string error;
  ASSERT_TRUE(host::write_document(doc, (folder / "doc.png").string(), &error)) << error;
  const Output run =
      host_program(folder, {"export", "ridgeout.so", "--in", "doc.png", "--save", "out", "--filter",
                            "1", "--bitrate", "2.5", "--ppi", "600", "--wsq-cancel"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "result 0\n");
  const auto log = folder.spy_log();
  // Checked before indexing, so a short log fails here instead of reading past the vector.
  ASSERT_EQ(log.size(), 6u) << run.err;
  EXPECT_EQ(log[2], "WriteWSQ_bitrate 2.5");
  EXPECT_EQ(log[3], "WriteWSQ_ppi 600");
  // The first 25 characters hold the filter code 1, width 3, height -2, 32 bits per pixel and the
  // first digit of the rows' hex; the name comes last, after the hex.
  EXPECT_EQ(log[4].substr(0, 25), "SaveBMPToFile 1 3 -2 32 0");
  EXPECT_EQ(log[4].substr(log[4].size() - 8), " out.wsq");

  const Output wrong = host_program(folder, {"export", "ridgeout.so", "--in", "missing.png"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err, "ridgepak-host: cannot read missing.png\n");
}

// With the real libraries: a WSQ file acquired into a PNG, and that PNG exported to WSQ.
TEST(HostProgram, AcquireThenExportFiles) {
  ModuleFolder in(Side::Import, Beside::Real);
  ModuleFolder out(Side::Export, Beside::Real);
  {
    Library lib(Flavour::SixtyFour);
    std::vector<uint8_t> gray;
    // A 97 x 83 gray pattern of values i*13 mod 251, all below 251 and changing from pixel to
    // pixel.
    for (int i = 0; i < 97 * 83; ++i) gray.push_back(static_cast<uint8_t>(i * 13 % 251));
    uint8_t* stream = nullptr;
    int32_t length = 0;
    RP_FN(lib, WSQ_encode_stream)(gray.data(), 97, 83, 0.75, 500, nullptr, &stream, &length);
    ASSERT_NE(stream, nullptr);
    std::ofstream(in / "print.wsq", std::ios::binary)
        .write(reinterpret_cast<char*>(stream), length);
    RP_FN(lib, WSQ_encode_stream)(gray.data(), 97, 83, 0.75, 500, nullptr, &stream, &length);
  }
  // The PNG is written straight into the export folder, where the second run reads it by its
  // relative name.
  const Output acquired = host_program(
      in, {"acquire", "ridgein.so", "--open", "print.wsq", "--out", (out / "print.png").string()});
  EXPECT_EQ(acquired.status, 0) << acquired.err;
  EXPECT_EQ(acquired.out, "result 0\nimage 1: 97 x 83, 3 planes, \"print.wsq\"\n");
  std::string error;
  const auto doc = host::read_document((out / "print.png").string(), &error);
  ASSERT_TRUE(doc) << error;
  EXPECT_EQ(doc->columns, 97);
  EXPECT_EQ(doc->rows, 83);
  // Three bytes per pixel; each pixel's three planes must be equal, so the gray input came back as
  // gray.
  for (size_t i = 0; i < doc->pixels.size(); i += 3)
    ASSERT_TRUE(doc->pixels[i] == doc->pixels[i + 1] && doc->pixels[i] == doc->pixels[i + 2]);

  const Output exported = host_program(
      out, {"export", "ridgeout.so", "--in", "print.png", "--save", "again", "--filter", "1"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  const std::string wsq = slurp(out / "again.wsq");
  ASSERT_GE(wsq.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(wsq[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(wsq[1]), 0xA0);  // start of image
}

// The section reader on ELF files of both classes made by objcopy from the module's bytes.
TEST(HostProgram, SectionOfEitherElfClass) {
  std::string error;
  // The section as built into the import module is the reference that both ELF classes must give
  // back.
  const auto pipl = host::read_elf_section(RIDGEPAK_RIDGEIN, ".pipl", &error);
  ASSERT_TRUE(pipl) << error;
  ModuleFolder folder(Side::Import, Beside::Nothing);
  std::ofstream(folder / "pipl.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(pipl->data()),
             static_cast<std::streamsize>(pipl->size()));
  for (const char* target : {"elf32-i386", "elf64-x86-64"}) {
    SCOPED_TRACE(target);
    const fs::path object = folder / (std::string(target) + ".o");
    // objcopy -I binary wraps pipl.bin as the .data section of an object of the target class,
    // renamed to .pipl, so the reader must find the same bytes through 32-bit and through 64-bit
    // headers.
    const std::string cmd = "cd " + quoted(folder.dir().string()) + " && objcopy -I binary -O " +
                            target + " --rename-section .data=.pipl pipl.bin " +
                            quoted(object.string()) + " 2>/dev/null";
    // A target that objcopy cannot write is recorded as a failure, but the other class is still
    // checked.
    if (std::system(cmd.c_str()) != 0) {
      ADD_FAILURE() << "objcopy cannot write " << target;
      continue;
    }
    const auto back = host::read_elf_section(object.string(), ".pipl", &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, *pipl);
  }
}

}  // namespace
}  // namespace rp::test
