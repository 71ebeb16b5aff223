// Planning a batch: which files of a folder tree are converted, and to which names.
#pragma once

#include <string>
#include <vector>

#include "cli/formats.h"

namespace rp::cli {

enum class BatchMode { Encode, Decode, Convert };

struct BatchItem {
  std::string in;
  std::string out;
  std::string error;  // set when the file cannot be converted at all (it then fails)
};

struct BatchPlan {
  std::vector<BatchItem> items;    // in name order, folder by folder
  std::vector<std::string> walk_errors;  // "FOLDER: what" for folders that cannot be read
  size_t skipped = 0;              // files the command does not take (other kinds, hidden)
};

// Walks in_dir recursively (hidden names and out_dir itself are left out, links to folders
// are not followed) and maps each file the mode takes to out_dir, keeping the relative
// folder and giving the format's extension. Decode takes .wsq files; encode and convert
// take the files the library's loader accepts. Failure when in_dir is not a folder.
BatchPlan plan_batch(const std::string& in_dir, const std::string& out_dir, BatchMode mode,
                     const Format& format);

}  // namespace rp::cli
