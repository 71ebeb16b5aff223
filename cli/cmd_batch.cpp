// ridgepak batch encode|decode|convert IN_DIR OUT_DIR: every file of a folder tree, on
// several threads.
#include <glob.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/convert.h"
#include "cli/failure.h"
#include "cli/library.h"
#include "cli/output.h"
#include "cli/progress.h"

namespace rp::cli {
namespace {

namespace fs = std::filesystem;

// Decode chooses files only by a lowercase "wsq" extension, while encode and convert ask
// loader_accepts. The same folder can therefore give different file sets in different modes.
bool takes(BatchMode mode, const fs::path& file) {
  if (mode == BatchMode::Decode) return lower_extension(file.string()) == "wsq";
  return loader_accepts(file.string());
}

// Builds the plan as the inputs are visited in order. Every file, whether from a folder, a glob, a
// list or the command line, goes through add_file. add_file shares the outputs map, so two inputs
// that claim the same output are caught.
struct Walker {
  BatchMode mode;
  const Format& format;
  fs::path out_root;
  fs::path out_canonical;  // left out of a walk when it lies inside the folder walked
  BatchPlan plan;
  // Keys are lexically normal output paths, so "out/a/../b.wsq" and "out/b.wsq" count as one name.
  // The first input to claim a name keeps it; later ones get an error.
  std::map<std::string, std::string> outputs;  // output name -> the input that claimed it

  // The output is out_root joined with relative, with its extension replaced by the format's:
  // out_root "wsq" and relative "a/b.png" give "wsq/a/b.wsq" in encode. An item with an error
  // still enters the plan, so the run reports it as a failure instead of dropping it.
  void add_file(const fs::path& file, const fs::path& relative, bool named) {
    BatchItem item;
    item.in = file.string();
    item.named = named;
    fs::path out = out_root / relative;
    out.replace_extension(format.extension);
    item.out = out.string();
    std::error_code ec;
    // equivalent sets ec and yields false when out does not exist yet, which is the usual case. So
    // only an existing output that is the very same file as the input is flagged.
    if (fs::equivalent(file, out, ec)) {
      item.error = "its output would replace it";
    } else if (auto [it, fresh] = outputs.emplace(out.lexically_normal().string(), item.in); !fresh) {
      item.error = "its output " + item.out + " is also the output of " + it->second;
    }
    plan.items.push_back(std::move(item));
  }

  // A folder's files below `root`, or a glob's matches.
  void take(const fs::path& p, const fs::path& root) {
    // symlink_status does not follow links, so a link to a folder is not walked. The next branch
    // uses fs::status, which follows links, but then rejects any link through the is_symlink test.
    std::error_code kind_ec;
    const fs::file_status st = fs::symlink_status(p, kind_ec);
    if (fs::is_directory(st)) {
      // Skips a glob match that is the output folder, so outputs are not read back in as inputs.
      // out_canonical is empty while the input being walked is itself the output folder.
      if (!out_canonical.empty() && fs::weakly_canonical(p, kind_ec) == out_canonical) return;
      walk(p, root);
    } else if (fs::is_regular_file(fs::status(p, kind_ec)) && !fs::is_symlink(st) && takes(mode, p)) {
      add_file(p, p.lexically_relative(root), false);
    } else {
      ++plan.skipped;
    }
  }

  void walk(const fs::path& dir, const fs::path& root) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // Entries are all gathered before any is used, so they can be sorted. After a read error the
    // whole folder is reported and none of its entries enter the plan.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) {
      plan.walk_errors.push_back(dir.string() + ": cannot read the folder: " + ec.message());
      return;
    }
    // Sorting by path gives the name order that BatchPlan promises, whatever order the file system
    // returns.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& e : entries) {
      const fs::path& p = e.path();
      // A hidden name is counted as skipped; if it is a folder, it is not descended into.
      if (p.filename().string().front() == '.') {
        ++plan.skipped;
        continue;
      }
      std::error_code kind_ec;
      // A link to a folder is neither followed nor taken as a file; it falls through to the
      // skipped count.
      if (e.is_directory(kind_ec) && !e.is_symlink(kind_ec)) {
        if (!out_canonical.empty() && fs::weakly_canonical(p, kind_ec) == out_canonical) continue;
        walk(p, root);
      } else if (e.is_regular_file(kind_ec) && !e.is_symlink(kind_ec) && takes(mode, p)) {
        // Making the path relative to root keeps the folder structure: walking "scans" and meeting
        // "scans/x/a.png" gives "x/a.png".
        add_file(p, p.lexically_relative(root), false);
      } else {
        ++plan.skipped;
      }
    }
  }

  // A file named on the command line or in a list: taken whatever its name.
  void named(const std::string& path) {
    const fs::path p(path);
    fs::path relative = p.lexically_normal();
    bool climbs = relative.is_absolute();
    // A ".." left after normalising means the path climbs above the working folder, so only the
    // name is kept. "../a.png" becomes "a.png"; "x/../a.png" normalises to "a.png" and is kept as
    // it is.
    for (const fs::path& part : relative) climbs = climbs || part == "..";
    // The item is marked as named, so a file the library cannot read fails the batch instead of
    // being skipped.
    add_file(p, climbs ? p.filename() : relative, true);
  }

  void glob_pattern(const std::string& pattern) {
    // The folder the pattern's fixed part names: the matches keep their place below it.
    fs::path root;
    for (const fs::path& part : fs::path(pattern).parent_path()) {
      if (part.string().find_first_of("*?[") != std::string::npos) break;
      root /= part;
    }
    glob_t g{};
    // With flags 0, glob returns its matches sorted. No match is reported separately from other
    // expansion failures.
    const int rc = ::glob(pattern.c_str(), 0, nullptr, &g);
    if (rc == GLOB_NOMATCH) {
      plan.walk_errors.push_back(pattern + ": no file matches");
    } else if (rc != 0) {
      plan.walk_errors.push_back(pattern + ": cannot expand the pattern");
    } else {
      for (size_t i = 0; i < g.gl_pathc; ++i) {
        const fs::path p(g.gl_pathv[i]);
        // A pattern with no fixed leading folder, such as "*.png", places its matches relative to
        // the current folder.
        take(p, root.empty() ? fs::path(".") : root);
      }
    }
    // Reached on every branch, including the two error branches.
    globfree(&g);
  }

  // The order of tests matters: an existing path is taken literally even if it contains "*?[", and
  // only a path that does not exist is tried as a glob.
  void input(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      // A folder given directly is its own root, so its files' outputs sit directly under out_dir.
      walk(path, path);
    } else if (fs::exists(path, ec)) {
      named(path);
    } else if (path.find_first_of("*?[") != std::string::npos) {
      glob_pattern(path);
    } else {
      plan.walk_errors.push_back(path + ": no such file or folder");
    }
  }
};

// Splits the bytes on '\n', drops one trailing '\r' so CRLF lists work, and leaves out empty
// lines. The loop runs up to i == size, so a last line without a newline is still taken. Any other
// whitespace stays part of the path.
std::vector<std::string> read_list(const std::string& list) {
  const std::vector<uint8_t> bytes = read_file(list);
  std::vector<std::string> paths;
  std::string line;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) paths.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(bytes[i]));
    }
  }
  return paths;
}

}  // namespace

BatchPlan plan_batch(const BatchInputs& inputs, const std::string& out_dir, BatchMode mode, const Format& format) {
  Walker w{mode, format, fs::path(out_dir), {}, {}, {}};
  std::error_code ec;
  // weakly_canonical resolves out_dir even before it exists, so the comparisons work before the
  // folder is made.
  w.out_canonical = fs::weakly_canonical(out_dir, ec);
  for (const std::string& path : inputs.paths) {
    // Written in place, a folder is walked whole: its files' outputs would replace them.
    const bool same = fs::is_directory(path, ec) && fs::weakly_canonical(path, ec) == w.out_canonical;
    // The walk may enter the output folder only when that folder is itself the input. The saved
    // value is restored afterwards, so every other input still skips the output folder.
    const fs::path keep = w.out_canonical;
    if (same) w.out_canonical.clear();
    w.input(path);
    w.out_canonical = keep;
  }
  if (!inputs.list.empty()) {
    // Paths from the list are always taken as named files, never as folders or globs.
    for (const std::string& path : read_list(inputs.list)) w.named(path);
  }
  return std::move(w.plan);
}

// A missing input, or one that is not a folder, throws before any planning. The multi-input form
// records such problems in walk_errors instead.
BatchPlan plan_batch(const std::string& in_dir, const std::string& out_dir, BatchMode mode, const Format& format) {
  std::error_code ec;
  if (!fs::exists(in_dir, ec)) throw Failure(in_dir, "no such folder");
  if (!fs::is_directory(in_dir, ec)) throw Failure(in_dir, "not a folder");
  return plan_batch(BatchInputs{{in_dir}, ""}, out_dir, mode, format);
}

namespace {

struct BatchArgs {
  // With only --from-list, the one positional value still serves as out_dir.
  std::vector<std::string> inputs;  // inputs, then the output folder
  std::string list;
  // hardware_concurrency may return 0; max keeps at least one thread.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  bool skip_existing = false;
  WriteOptions write;
};

int run_batch(BatchMode mode, const BatchArgs& args) {
  if (args.inputs.size() < 2 && args.list.empty()) {
    throw Failure("", "batch needs at least one input and the output folder (or --from-list)", kExitUsage);
  }
  const std::string out_dir = args.inputs.back();
  const BatchInputs inputs{std::vector<std::string>(args.inputs.begin(), args.inputs.end() - 1), args.list};
  // Encode writes WSQ whatever --format says. Decode and convert need a format that is found by
  // name and is writable.
  const Format* found = mode == BatchMode::Encode ? &wsq_format() : format_by_name(args.write.format.value_or(""));
  if (!found || !found->writable) throw Failure("", "--format names no format the library writes", kExitUsage);
  const Format& format = *found;
  std::error_code ec;
  // A missing out_dir is accepted, because folders are made later as files need them.
  if (fs::exists(out_dir, ec) && !fs::is_directory(out_dir, ec)) {
    throw Failure(out_dir, "not a folder");
  }
  const BatchPlan plan = plan_batch(inputs, out_dir, mode, format);
  // Walk errors are printed before any conversion, and they are counted as failures at the end.
  for (const std::string& e : plan.walk_errors) print_line("ridgepak: " + e);

  const size_t total = plan.items.size();
  // Never more threads than items, and never fewer than one: 3 items with --jobs 8 give 3 threads,
  // and 0 items give 1.
  const unsigned jobs = static_cast<unsigned>(std::min<size_t>(args.jobs, std::max<size_t>(total, 1)));

  // Several threads may create the same parent folders at once, so create_directories is
  // serialised by this lock.
  std::mutex dirs_lock;  // output folders are made as files need them
  ProgressBar bar(total, stderr_is_terminal());
  std::atomic<size_t> next{0}, skipped{0};
  auto worker = [&] {
    // Each thread takes the next index atomically, so every item is handled exactly once, with no
    // fixed share per thread.
    for (size_t k; (k = next.fetch_add(1)) < total;) {
      const BatchItem& item = plan.items[k];
      bool failed = false;
      try {
        // Planning errors, such as an output that would replace its input or a name two inputs
        // claim, become failures here. They are then reported and counted like conversion errors.
        if (!item.error.empty()) throw Failure(item.in, item.error);
        // Through symlink_status, a dangling link at the output also counts as existing.
        if (args.skip_existing && fs::exists(fs::symlink_status(item.out, ec))) {
          note(item.out + ": exists, skipped");
          ++skipped;
          bar.advance(false);
          continue;
        }
        const fs::path parent = fs::path(item.out).parent_path();
        if (!parent.empty()) {
          std::lock_guard<std::mutex> g(dirs_lock);
          std::error_code dir_ec;
          fs::create_directories(parent, dir_ec);
          if (dir_ec) throw Failure(parent.string(), "cannot make the folder: " + dir_ec.message());
        }
        convert_file(item.in, item.out, format, args.write, mode == BatchMode::Decode);
      } catch (const Failure& f) {
        // The downgrade applies only to files found by walking or globbing. A named file with the
        // same unreadable failure fails the batch.
        if (f.unreadable() && !item.named) {
          // A file met in a folder that the library does not read is not the batch's failure.
          print_line(f.line() + "; skipped");
          ++skipped;
        } else {
          print_line(f.line());
          failed = true;
        }
      } catch (const std::exception& e) {
        // Any other exception is reported with the input path and counted as failed, and this
        // thread goes on with the next item.
        print_line("ridgepak: " + item.in + ": " + e.what());
        failed = true;
      }
      bar.advance(failed);
    }
  };
  std::vector<std::thread> threads;
  // The calling thread acts as the last worker, so --jobs 1 runs everything without starting a
  // thread.
  for (unsigned i = 1; i < jobs; ++i) threads.emplace_back(worker);
  worker();
  // Every worker must be joined before the bar is finished and its counts are read.
  for (std::thread& t : threads) t.join();
  bar.finish();

  // Walk errors add to the failures, so an unreadable input gives exit status 1 even if every
  // planned file converted.
  const size_t failed = bar.failed() + plan.walk_errors.size();
  // Example: 10 items, 2 failed and 1 skipped give 7 written. plan.skipped files never became
  // items, so they are not subtracted here.
  const size_t written = total - bar.failed() - skipped;
  const double seconds = bar.elapsed();
  // The summary is printed only when something failed, -v was given or stderr is a terminal. A
  // quiet, successful run from a script prints nothing.
  if (failed > 0 || verbose() || stderr_is_terminal()) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "ridgepak: batch %s: %zu files, %zu written, %zu failed, %zu skipped in %.1f s (%.1f files/s, %u jobs)",
                  mode == BatchMode::Encode ? "encode" : mode == BatchMode::Decode ? "decode" : "convert",
                  total, written, failed, plan.skipped + skipped, seconds,
                  seconds > 0 ? static_cast<double>(total) / seconds : 0.0, jobs);
    print_line(line);
  }
  return failed > 0 ? kExitFailure : kExitOk;
}

CLI::App* add_mode(CLI::App& batch, const char* name, const char* help, BatchArgs& args) {
  CLI::App* cmd = batch.add_subcommand(name, help);
  // One positional vector takes every input and then OUT_DIR; run_batch splits off the last value.
  cmd->add_option("INPUT... OUT_DIR", args.inputs,
                  "folders (read with their subfolders), files or quoted glob patterns, then the folder "
                  "to write (made as needed; subfolders are kept)")
      ->required();
  cmd->add_option("--from-list", args.list, "also convert the files FILE names, one a line (- reads standard input)")
      ->type_name("FILE");
  cmd->add_option("-j,--jobs", args.jobs, "threads (default: the number of cores)")
      ->check(CLI::Range(1, 256).description(""))
      ->type_name("N");
  CLI::Option* force = cmd->add_flag("-f,--force", args.write.force,
                                     "overwrite existing output files (in place through symbolic and hard links, "
                                     "keeping their permissions)");
  // excludes(force) rejects --skip-existing together with --force when the command line is parsed.
  cmd->add_flag("--skip-existing", args.skip_existing,
                "leave files whose output exists (resumes a batch that was stopped)")
      ->excludes(force);
  cmd->footer(
      "A failing file is reported and the batch goes on; the exit status is 1 if any file\n"
      "failed. Files met in folders or globs that the library cannot read are skipped with a\n"
      "note; files named on the command line or in a list fail instead. On a terminal a\n"
      "progress bar shows the count, the rate and the time left. Hidden files are left out.\n"
      "Examples: ridgepak batch encode scans/ wsq/ --jobs 2\n"
      "          ridgepak batch decode 'wsq/*/*.wsq' png/ --skip-existing\n"
      "          find scans -name '*.tif' | ridgepak batch encode --from-list - wsq/");
  return cmd;
}

}  // namespace

Command add_batch_command(CLI::App& app) {
  // Each mode binds its options into its own BatchArgs, so values given to one subcommand do not
  // reach another.
  auto enc = std::make_shared<BatchArgs>();
  auto dec = std::make_shared<BatchArgs>();
  auto conv = std::make_shared<BatchArgs>();
  CLI::App* cmd = app.add_subcommand("batch", "Encode, decode or convert every file of a folder tree");
  cmd->require_subcommand(1);

  CLI::App* e = add_mode(*cmd, "encode", "Every picture the library reads to WSQ (NAME.wsq)", *enc);
  add_encode_options(*e, enc->write.encode);

  CLI::App* d = add_mode(*cmd, "decode", "Every .wsq file to another format (default png)", *dec);
  // Set before parsing, so decode writes PNG unless --format overrides it.
  dec->write.format = "png";
  add_format_option(*d, dec->write.format, "output format (default png)");

  CLI::App* c = add_mode(*cmd, "convert", "Every picture the library reads to the --format given", *conv);
  add_format_option(*c, conv->write.format, "output format");
  // Convert has no default format, so --format is required.
  c->get_option("--format")->required();
  add_encode_options(*c, conv->write.encode);

  // The callback captures the shared_ptrs, which keeps the args alive until it runs. When neither
  // encode nor decode was parsed, require_subcommand(1) means convert was.
  return {cmd, [e, d, enc, dec, conv] {
            if (e->parsed()) return run_batch(BatchMode::Encode, *enc);
            if (d->parsed()) return run_batch(BatchMode::Decode, *dec);
            return run_batch(BatchMode::Convert, *conv);
          }};
}

}  // namespace rp::cli
