/*
 * Prints an error row's message, if any, on standard output or as a diagnostic, then returns its
 * code.
 */
#include "type8/errors.h"

#include "platform/diag.h"

namespace rp::type8 {

int fail(Error e) {
  const ErrorInfo& row = error_info(e);
  if (row.message) {
    if (row.to_stdout)
      platform::diag_stdout("%s", row.message);
    else
      platform::diag("%s", row.message);
  }
  return row.code;
}

}  // namespace rp::type8
