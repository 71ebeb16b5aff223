// Walks arbitrary bytes as the header of a WSQ stream: the NIST_COM search and its resolution,
// and the comment pass of the stream function.
#include <cstddef>
#include <cstdint>

#include "fuzz/quiet.h"
#include "wsq/decoder.h"
#include "wsq/nistcom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  silence_diagnostics_once();
  if (size > INT32_MAX) return 0;
  const int32_t length = static_cast<int32_t>(size);
  rp::wsq::FetPtr fet;
  if (rp::wsq::find_nistcom_comment(fet, data, length) == 0 && fet) {
    std::string text;
    (void)rp::wsq::fet2string(text, *fet);  // only the walk itself is under test here
  }
  int32_t ppi;
  (void)rp::wsq::read_stream_ppi(ppi, data, length);
  rp::wsq::HeaderComments comments;
  (void)rp::wsq::read_header_comments(comments, data, length);
  return 0;
}
