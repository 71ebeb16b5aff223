// Checking a transaction that could be read: the content list against the records, the
// mandatory fields of Types 1, 2, 4, 8, 10, 13, 14 and 15 and their forms, and each image
// against its header.
#pragma once

#include <cstdint>
#include <vector>

#include "nist/transaction.h"

namespace rp::nist {

// Appends every finding (none: the transaction is well formed). Decodes each image (up to
// max_pixels, see extract_image) to compare its size with HLL and VLL.
void validate_transaction(const Transaction& transaction, std::vector<Finding>& findings,
                          int64_t max_pixels = int64_t{1} << 28);

}  // namespace rp::nist
