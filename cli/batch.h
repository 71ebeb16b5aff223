// Planning a batch: which files are converted, and to which names.
#pragma once

#include <string>
#include <vector>

#include "cli/formats.h"

namespace rp::cli {

enum class BatchMode { Encode, Decode, Convert };

struct BatchItem {
  std::string in;
  std::string out;
  std::string error;       // set when the file cannot be converted at all (it then fails)
  bool named = false;      // named on the command line or in a list: never skipped
};

struct BatchPlan {
  std::vector<BatchItem> items;    // in the order given; a folder's files in name order
  std::vector<std::string> walk_errors;  // "PATH: what" for inputs that cannot be read
  size_t skipped = 0;              // files the command does not take (other kinds, hidden)
};

// Where a batch reads. Each input is a folder (walked recursively: hidden names and out_dir
// itself are left out, links to folders are not followed; decode takes .wsq files, encode
// and convert the files whose extension the library reads), a file (taken as it is), or a
// glob pattern ('scans/*/*.png', expanded by the tool; matches are taken like a folder's
// files). A list file holds one path a line ("-": standard input); empty lines are left out.
struct BatchInputs {
  std::vector<std::string> paths;
  std::string list;  // "" for none
};

// Maps every input file to out_dir with the format's extension: a folder's files keep their
// place below the folder, a glob's matches below the pattern's fixed leading folder, a named
// file its relative path (only its name when the path is absolute or climbs with "..").
BatchPlan plan_batch(const BatchInputs& inputs, const std::string& out_dir, BatchMode mode, const Format& format);
// One folder.
BatchPlan plan_batch(const std::string& in_dir, const std::string& out_dir, BatchMode mode, const Format& format);

}  // namespace rp::cli
