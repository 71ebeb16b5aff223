// The corpus streams outside the test executables, for the decoder built alone.
//
//   corpus_streams write <hash list> <corpus folder> <stream folder>
//     encodes every picture of the hash list at each of its rates into <stream folder>
//   corpus_streams decode <hash list> <stream folder>
//     decodes each of those streams and holds the stream and its pixels to the list
//
// The decode-only build compiles this file without the encoder (RIDGEPAK_NO_ENCODER): that it
// links, and decodes every stream to the committed pixels, shows that the decoder needs no
// encoder code. The list is tests/wsq/exact/corpus_hashes.txt ("image rate stream-sha256
// decode-sha256 stream-bytes").
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/wsq/encode/encode_helpers.h"
#include "tests/wsq/exact/sha256.h"
#include "wsq/decoder.h"
#ifndef RIDGEPAK_NO_ENCODER
#include "wsq/encoder.h"
#endif

namespace {

using rp::test::sha256_hex;

struct Entry {
  std::string image, rate, stream_hash, pixel_hash;
};

std::vector<Entry> read_list(const std::string& path) {
  std::vector<Entry> list;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Entry e;
    if (fields >> e.image >> e.rate >> e.stream_hash >> e.pixel_hash) list.push_back(e);
  }
  return list;
}

// plain_500x500.pgm at 0.75 -> <folder>/plain_500x500_0.75.wsq
std::string stream_path(const std::string& folder, const Entry& e) {
  const std::string stem = e.image.substr(0, e.image.rfind('.'));
  return folder + "/" + stem + "_" + e.rate + ".wsq";
}

bool read_bytes(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int decode_all(const std::vector<Entry>& list, const std::string& folder) {
  int failures = 0;
  for (const Entry& e : list) {
    const std::string path = stream_path(folder, e);
    std::vector<uint8_t> stream;
    if (!read_bytes(path, stream) || stream.empty()) {
      std::fprintf(stderr, "%s: missing (corpus_streams write of a full build writes it)\n",
                   path.c_str());
      ++failures;
      continue;
    }
    if (sha256_hex(stream.data(), stream.size()) != e.stream_hash) {
      std::fprintf(stderr, "%s: not the committed stream of %s at %s\n", path.c_str(),
                   e.image.c_str(), e.rate.c_str());
      ++failures;
      continue;
    }
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, depth, ppi, lossy, encoder, software;
    const int rc = rp::wsq::wsq_decode_mem(pixels, width, height, depth, ppi, lossy, encoder,
                                           software, stream.data(),
                                           static_cast<int32_t>(stream.size()));
    std::string hash;
    if (rc == 0) hash = sha256_hex(pixels, static_cast<size_t>(width) * static_cast<size_t>(height));
    std::free(pixels);
    if (rc != 0 || hash != e.pixel_hash) {
      std::fprintf(stderr, "%s: decode %s (result %d)\n", path.c_str(),
                   rc == 0 ? "differs from the committed pixels" : "failed", rc);
      ++failures;
    }
  }
  std::printf("%zu corpus streams decoded, %d failures\n", list.size(), failures);
  return failures == 0 ? 0 : 1;
}

#ifndef RIDGEPAK_NO_ENCODER
int write_all(const std::vector<Entry>& list, const std::string& corpus, const std::string& folder) {
  for (const Entry& e : list) {
    const rp::test::Gray g = rp::test::read_pgm(corpus + "/" + e.image);
    uint8_t* out = nullptr;
    int32_t len = 0;
    if (g.width == 0 || rp::wsq::wsq_encode_1(&out, &len, std::strtof(e.rate.c_str(), nullptr),
                                               g.pixels.data(), g.width, g.height, 8, -1,
                                               nullptr, 11280) != 0) {
      std::fprintf(stderr, "%s/%s: cannot encode at %s\n", corpus.c_str(), e.image.c_str(),
                   e.rate.c_str());
      return 1;
    }
    const std::string path = stream_path(folder, e);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out), len);
    std::free(out);
    if (!file.flush()) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  std::printf("%zu corpus streams written to %s\n", list.size(), folder.c_str());
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::vector<Entry> list = argc > 2 ? read_list(argv[2]) : std::vector<Entry>{};
  if (argc > 2 && list.empty()) {
    std::fprintf(stderr, "%s: no entries\n", argv[2]);
    return 1;
  }
  if (mode == "decode" && argc == 4) return decode_all(list, argv[3]);
#ifndef RIDGEPAK_NO_ENCODER
  if (mode == "write" && argc == 5) return write_all(list, argv[3], argv[4]);
#endif
  std::fprintf(stderr,
               "usage: corpus_streams decode <hash list> <stream folder>\n"
#ifndef RIDGEPAK_NO_ENCODER
               "       corpus_streams write <hash list> <corpus folder> <stream folder>\n"
#endif
  );
  return 2;
}
