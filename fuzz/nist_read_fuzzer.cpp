// Reads arbitrary bytes as an ANSI/NIST-ITL transaction: no input may crash the reader, the
// validator or the image decoders, read out of bounds, leak or hang. A transaction that is
// read and written again must read back and write the same bytes once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/quiet.h"
#include "nist/images.h"
#include "nist/transaction.h"
#include "nist/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rp::nist;
  silence_diagnostics_once();
  // An exact-size copy: a read one byte past the end shows.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  Transaction t;
  std::vector<Finding> notes;
  std::string error;
  if (!read_transaction(copy.get(), size, t, notes, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  unsigned sum = 0;
  for (size_t i = 1; i < t.records.size(); ++i) {
    if (!has_image(t.records[i])) continue;
    ExtractedImage image;
    // Images of up to a million pixels reach every path and keep each run short.
    if (extract_image(t, i, image, error, int64_t{1} << 20))
      for (uint8_t p : image.gray) sum += p;
  }
  volatile unsigned sink = sum;
  (void)sink;
  std::vector<Finding> findings;
  validate_transaction(t, findings, int64_t{1} << 20);
  for (const Finding& f : findings)
    if (f.text().empty()) std::abort();

  std::vector<uint8_t> written;
  if (!write_transaction(t, written, error)) return 0;
  Transaction again;
  notes.clear();
  if (!read_transaction(written.data(), written.size(), again, notes, error)) std::abort();
  std::vector<uint8_t> rewritten;
  if (!write_transaction(again, rewritten, error) || rewritten != written) std::abort();
  return 0;
}
