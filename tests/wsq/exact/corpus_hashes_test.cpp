// Every corpus image at several bit rates: the SHA-256 of the stream and of its decode must
// match the committed list, made before any of the codec's loops were rewritten. Any change
// of a single bit of either shows here, whatever instruction set the kernels run on.
//
// To rewrite the list after a deliberate format change:
//   RIDGEPAK_WRITE_HASHES=tests/wsq/exact/corpus_hashes.txt build/release/tests/test_wsq_exact
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/wsq/encode/encode_helpers.h"
#include "tests/wsq/exact/exact_helpers.h"
#include "tests/wsq/exact/sha256.h"

namespace rp::test {
namespace {

const char* const kHashFile = RIDGEPAK_SOURCE_DIR "/tests/wsq/exact/corpus_hashes.txt";
constexpr float kRates[] = {0.3f, 0.75f, 1.5f, 2.25f, 4.0f};

// "image rate" -> "stream-hash pixels-hash stream-length"
std::map<std::string, std::string> read_list() {
  std::map<std::string, std::string> list;
  std::ifstream in(kHashFile);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string image, rate, stream_hash, pixel_hash, length;
    fields >> image >> rate >> stream_hash >> pixel_hash >> length;
    list[image + " " + rate] = stream_hash + " " + pixel_hash + " " + length;
  }
  return list;
}

TEST(CorpusHashes, Sha256GivesThePublishedDigests) {
  const std::string abc = "abc";
  EXPECT_EQ(sha256_hex(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first block.
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(sha256_hex(reinterpret_cast<const uint8_t*>(two.data()), two.size()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(CorpusHashes, StreamsAndDecodesMatchTheCommittedList) {
  const char* write_to = std::getenv("RIDGEPAK_WRITE_HASHES");
  const auto list = read_list();
  if (!write_to) {
    ASSERT_FALSE(list.empty()) << "no hash list at " << kHashFile;
  }
  std::ostringstream out;
  out << "# image rate stream-sha256 decode-sha256 stream-bytes\n";
  for (const std::string& name : corpus_names()) {
    const Gray g = corpus_image(name);
    ASSERT_GT(g.width, 0) << name;
    for (float rate : kRates) {
      const Coded coded = encode(g, rate);
      ASSERT_EQ(coded.result, 0) << name << " @ " << rate;
      const Decoded decoded = decode(coded.stream);
      ASSERT_EQ(decoded.result, 0) << name << " @ " << rate;
      char rate_text[16];
      std::snprintf(rate_text, sizeof rate_text, "%.2f", static_cast<double>(rate));
      const std::string key = name + " " + rate_text;
      const std::string value = sha256_hex(coded.stream.data(), coded.stream.size()) + " " +
                                sha256_hex(decoded.pixels.data(), decoded.pixels.size()) + " " +
                                std::to_string(coded.stream.size());
      out << key << " " << value << "\n";
      if (write_to) continue;
      const auto it = list.find(key);
      ASSERT_NE(it, list.end()) << key << " missing from the list";
      EXPECT_EQ(value, it->second) << key << " at SIMD level " << simd_level_name();
    }
  }
  if (write_to) std::ofstream(write_to) << out.str();
}

}  // namespace
}  // namespace rp::test
