// The paths that need only the WSQ codec: WSQ to WSQ, compare, batch, Type-8 fields from a
// WSQ picture. Each output is checked against the library's own calls.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/cli/tool.h"

using namespace rp::test;
using json = nlohmann::json;

namespace {

const std::string kCorpus = RIDGEPAK_CORPUS_DIR;

// The corpus picture as a stream of the library at the given resolution.
std::string corpus_stream(const char* name, int ppi, double bitrate = 0.75) {
  // The library encodes the corpus picture directly, so expected bytes never come from the tool
  // under test.
  return encode_with_library(read_pgm(kCorpus + "/" + name), bitrate, ppi, nullptr);
}

}  // namespace

TEST(CliWsq, ReencodeKeepsTheStreamsResolution) {
  TempDir dir;
  // 1000 ppi rather than the 500 used by the other streams, so a tool that ignored the stream's
  // own resolution would be caught.
  const std::string stream = corpus_stream("plain_97x131.pgm", 1000);
  spit(dir / "a.wsq", stream);
  int ppi = 0;
  // Expected outputs are built from the library's decode of the stream, not from the original
  // picture, because the stream is lossy.
  const Gray pixels = decode_with_library(stream, &ppi);
  ASSERT_EQ(ppi, 1000);
  // With no options, the expected encode uses rate 0.75 and the input's 1000 ppi. The second case
  // shows that given options override both values and add a comment.
  const EncodeCase cases[] = {
      {{}, 0.75, 1000, nullptr},  // the picture's own resolution
      {{"--bitrate", "1.5", "--ppi", "300", "--comment", "right thumb"}, 1.5, 300, "right thumb"},
  };
  for (const EncodeCase& c : cases) {
    for (const char* command : {"encode", "convert"}) {
      // --force is needed because b.wsq already exists after the first pass.
      std::vector<std::string> args{command, "a.wsq", "b.wsq", "--force"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      ok(args, dir.path());
      // Both encode and convert must give bytes identical to the library's encode with the same
      // settings.
      EXPECT_EQ(slurp(dir / "b.wsq"), encode_with_library(pixels, c.bitrate, c.ppi, c.comment)) << show(args);
    }
  }
  // The input is known by its first marker, whatever its name.
  spit(dir / "a.bin", stream);
  // a.bin has no .wsq name, so this only passes if the input kind is taken from its content.
  ok({"encode", "a.bin", "c.wsq"}, dir.path());
  EXPECT_EQ(slurp(dir / "c.wsq"), encode_with_library(pixels, 0.75, 1000, nullptr));
}

TEST(CliWsq, CompareReportsTheLibrarysDecodes) {
  TempDir dir;
  // One picture at two rates, so the two decodes differ but have the same 416 x 416 size.
  const std::string lo = corpus_stream("plain_416x416.pgm", 500, 0.75);
  const std::string hi = corpus_stream("plain_416x416.pgm", 500, 2.25);
  spit(dir / "lo.wsq", lo);
  spit(dir / "hi.wsq", hi);
  const Gray a = decode_with_library(lo), b = decode_with_library(hi);
  // Reference statistics over the library's two decodes: the sum of squared differences, the sum
  // of absolute differences, the largest difference and the count of nonzero ones.
  double sq = 0, sum = 0;
  int max = 0;
  int64_t differing = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    sq += double(d) * d;
    sum += d;
    max = std::max(max, d);
    differing += d != 0;
  }
  const ToolRun r = run_tool({"compare", "--json", "lo.wsq", "hi.wsq"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["width"], 416);
  // PSNR is 10·log10(255² / MSE), where MSE = sq / 173056, that is, 416 × 416 pixels.
  EXPECT_NEAR(j["psnr"].get<double>(), 10 * std::log10(255.0 * 255.0 / (sq / a.pixels.size())), 1e-9);
  EXPECT_NEAR(j["mean_absolute_difference"].get<double>(), sum / a.pixels.size(), 1e-12);
  EXPECT_EQ(j["max_absolute_difference"], max);
  EXPECT_EQ(j["differing_pixels"], differing);
  EXPECT_EQ(j["identical"], false);

  // A file compared with itself gives PSNR inf, zero differences and SSIM 1, over 173056 = 416 ×
  // 416 pixels.
  const ToolRun same = run_tool({"compare", "lo.wsq", "lo.wsq"}, dir.path());
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "PSNR inf dB (identical)\nRMSE 0.0000\nSSIM 1.000000\nmean absolute difference 0.0000\n"
                      "maximum absolute difference 0\ndiffering pixels 0 of 173056\n");

  spit(dir / "small.wsq", corpus_stream("plain_97x131.pgm", 500));
  const ToolRun sizes = run_tool({"compare", "lo.wsq", "small.wsq"}, dir.path());
  EXPECT_EQ(sizes.status, 1);
  // Differing sizes exit with status 1 and name the second file, giving both sizes.
  EXPECT_EQ(sizes.err, "ridgepak: small.wsq: is 97 x 131, lo.wsq is 416 x 416\n");
}

TEST(CliWsq, DamagedStreamsAndTheLibrarysDiagnostics) {
  TempDir dir;
  std::string stream = corpus_stream("plain_97x131.pgm", 500);
  // SOI and a readable comment, then the stream breaks off: not decodable.
  spit(dir / "cut.wsq", stream.substr(0, 300));
  // Noise: at nearly 8 bits a pixel its stream cannot fit the image's own size.
  Gray noise{200, 200, std::vector<uint8_t>(200 * 200)};
  uint32_t seed = 1;
  // A fixed seed gives the same noise on every run, so the encoder refusal below happens every
  // time; the shift keeps the generator's higher bits.
  for (uint8_t& p : noise.pixels) p = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  spit(dir / "a.wsq", encode_with_library(noise, 2.25, 500, nullptr));
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"convert", "cut.wsq", "out.wsq"}, "ridgepak: cut.wsq: WSQ decoding failed (-39): getc_byte : premature End Of Buffer"},
      {{"decode", "cut.wsq", "out.pgm"}, "ridgepak: cut.wsq: WSQ decoding failed (-39): getc_byte : premature End Of Buffer"},
      // A stream that cannot fit the image's own size: the encoder refuses it, and says why.
      {{"convert", "a.wsq", "out.wsq", "--bitrate", "7.9"}, "ridgepak: out.wsq: WSQ encoding failed (-33): putc_bytes : buffer overlow"},
  };
  for (const Case& c : cases) {
    // Without -v exactly one line is printed, and it starts with the expected error.
    const ToolRun quiet = run_tool(c.args, dir.path());
    EXPECT_EQ(quiet.status, 1) << show(c.args);
    ASSERT_EQ(lines(quiet.err).size(), 1u) << quiet.err;
    EXPECT_EQ(quiet.err.rfind(c.line, 0), 0u) << quiet.err;
    // With -v the same error line ends the output.
    std::vector<std::string> loud_args{"-v"};
    loud_args.insert(loud_args.end(), c.args.begin(), c.args.end());
    const ToolRun loud = run_tool(loud_args, dir.path());
    EXPECT_EQ(loud.status, 1);
    // With -v there may be more lines, but the last one is the same error.
    EXPECT_EQ(lines(loud.err).back().rfind(c.line, 0), 0u) << loud.err;
  }
  // No failing case leaves out.wsq or out.pgm behind.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.wsq", "cut.wsq"}));
}

TEST(CliWsq, BatchGoesOnPastAFailingFile) {
  TempDir dir;
  const auto in = dir.path() / "in";
  // A subfolder checks that batch mirrors the folder tree under the output folder.
  std::filesystem::create_directories(in / "left");
  const std::string a = corpus_stream("plain_97x131.pgm", 500);
  const std::string b = corpus_stream("plain_416x416.pgm", 1000);
  const std::string c = corpus_stream("rolled_1001x333.pgm", 500);
  spit(in / "a.wsq", a);
  spit(in / "left/b.wsq", b);
  // An upper-case extension is still taken as input; the names list below expects it written as
  // out/left/c.wsq.
  spit(in / "left/c.WSQ", c);
  // 400 bytes of a valid stream, so the file is found as WSQ but fails to decode.
  spit(in / "broken.wsq", a.substr(0, 400));
  // notes.txt produces no line, since only one error line is allowed below, and it gets no output.
  spit(in / "notes.txt", "not a picture");

  const std::vector<std::string> args{"batch", "convert", "in", "out", "--format", "wsq", "--jobs", "2",
                                      "--bitrate", "1.5"};
  // The damaged stream met in the folder is skipped with a line saying why.
  const ToolRun r = run_tool(args, dir.path());
  // A skipped file does not make the batch fail.
  EXPECT_EQ(r.status, 0);
  const auto ls = lines(r.err);
  ASSERT_EQ(ls.size(), 1u) << r.err;
  EXPECT_EQ(ls[0].rfind("ridgepak: in/broken.wsq: ", 0), 0u) << ls[0];
  EXPECT_NE(ls[0].find("; skipped"), std::string::npos) << ls[0];
  const std::pair<const char*, const std::string*> outputs[] = {{"a", &a}, {"left/b", &b}, {"left/c", &c}};
  for (const auto& [name, stream] : outputs) {
    int ppi = 0;
    // Each output is expected to keep its own stream's resolution, so left/b stays at 1000 ppi
    // while the others stay at 500.
    const Gray g = decode_with_library(*stream, &ppi);
    EXPECT_EQ(slurp(dir.path() / "out" / (std::string(name) + ".wsq")), encode_with_library(g, 1.5, ppi, nullptr))
        << name;
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"in", "in/a.wsq", "in/broken.wsq", "in/left", "in/left/b.wsq",
                                                   "in/left/c.WSQ", "in/notes.txt", "out", "out/a.wsq", "out/left",
                                                   "out/left/b.wsq", "out/left/c.wsq"}));

  // Run again: the outputs exist, so without --force every file fails and none changes.
  const std::string before = slurp(dir.path() / "out/a.wsq");
  const ToolRun again = run_tool(args, dir.path());
  // This second run fails because every output already exists, and the unchanged bytes of
  // out/a.wsq show nothing was overwritten.
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("ridgepak: out/a.wsq: already exists"), std::string::npos) << again.err;
  EXPECT_EQ(slurp(dir.path() / "out/a.wsq"), before);

  // One thread or two: the same files.
  ok({"batch", "encode", "out", "one", "--jobs", "1"}, dir.path());
  // Byte-identical outputs with one job and with two show that the results do not depend on how
  // the work is shared across threads.
  ok({"batch", "encode", "out", "two", "--jobs", "2"}, dir.path());
  for (const char* f : {"a.wsq", "left/b.wsq", "left/c.wsq"}) {
    EXPECT_EQ(slurp(dir.path() / "one" / f), slurp(dir.path() / "two" / f)) << f;
  }
}

TEST(CliWsq, Type8FieldsFromAndToWsq) {
  TempDir dir;
  const std::string stream = corpus_stream("plain_97x131.pgm", 500);
  spit(dir / "print.wsq", stream);
  const Gray g = decode_with_library(stream);
  for (const bool compressed : {false, true}) {
    std::vector<std::string> enc{"type8", "encode", "print.wsq", "sig.fld", "--force"};
    // The decode command is given the picture's 97 x 131 size to read the field back.
    std::vector<std::string> dec{"type8", "decode", "sig.fld", "sig.wsq", "--width", "97", "--height", "131", "--force"};
    if (compressed) {
      enc.push_back("--compressed");
      dec.push_back("--compressed");
    }
    ok(enc, dir.path());
    static uint8_t* field = nullptr;  // the library frees the field it holds at the next call
    int32_t length = 0;
    // The library function is chosen by the compressed flag, and a return value of 1 is treated as
    // success.
    ASSERT_EQ((compressed ? CreateNISTType8CompressedBinaryFieldfromImage
                          : CreateNISTType8UncompressedBinaryFieldfromImage)(g.pixels.data(), 97, 131, &field, &length),
              1);
    const std::string want(reinterpret_cast<char*>(field), static_cast<size_t>(length));
    EXPECT_EQ(slurp(dir / "sig.fld"), want);
    if (!compressed) {
      // 97 pixels at one bit each round up to 13 bytes a row, and 131 rows make 1703 bytes, the
      // size the -v line reports.
      EXPECT_EQ(length, 131 * 13);
    }
    // Back to a picture: the library's reading of the field, thresholded, then encoded.
    ok(dec, dir.path());
    uint8_t* image = (compressed ? CreateImageFromNISTType8CompressedBinaryField
                                 : CreateImageFromNISTType8UncompressedBinaryField)(field, length, 97, 131);
    ASSERT_NE(image, nullptr);
    Gray back{97, 131, std::vector<uint8_t>(image, image + 97 * 131)};
    FreeNISTType8Image(image);
    for (size_t i = 0; i < back.pixels.size(); ++i) {
      // The library's reading of the field is expected to equal the original thresholded at 128:
      // values above 128 become 255, and 128 itself becomes 0.
      ASSERT_EQ(back.pixels[i], g.pixels[i] > 128 ? 255 : 0) << i;
    }
    // The thresholded picture is then encoded at the default 0.75 rate and 500 ppi.
    EXPECT_EQ(slurp(dir / "sig.wsq"), encode_with_library(back, 0.75, 500, nullptr));
  }
  const ToolRun v = run_tool({"-v", "type8", "encode", "print.wsq", "v.fld"}, dir.path());
  EXPECT_EQ(v.status, 0);
  // With -v, the uncompressed encode reports the field size and the --width and --height needed to
  // read it back.
  EXPECT_EQ(v.err, "v.fld: uncompressed field of 1703 bytes for 97 x 131 (read it back with --width 97 --height 131)\n");
}
