// Metafiles through the tool: both kinds convert to any writable format at their stated size.
#include <gtest/gtest.h>

#include "tests/cli/tool.h"

using namespace rp::test;

namespace {

TEST(CliMetafiles, ConvertAtTheStatedSize) {
  TempDir dir;
  const std::string corpus = std::string(RIDGEPAK_SOURCE_DIR) + "/fuzz/corpus/";
  for (const char* in : {"wmf_read/bitmaps.wmf", "emf_read/bitmaps.emf"}) {
    SCOPED_TRACE(in);
    ok({"convert", corpus + in, "m.png", "--force"}, dir.path());
    // The PNG header's width and height, big-endian.
    EXPECT_EQ(slurp(dir / "m.png").substr(16, 8), std::string("\0\0\0\x40\0\0\0\x30", 8));
  }
}

}  // namespace
