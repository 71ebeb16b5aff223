// ridgepak batch encode|decode|convert IN_DIR OUT_DIR: every file of a folder tree, on
// several threads.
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
#include "cli/progress.h"

namespace rp::cli {
namespace {

namespace fs = std::filesystem;

bool takes(BatchMode mode, const fs::path& file) {
  if (mode == BatchMode::Decode) return lower_extension(file.string()) == "wsq";
  return loader_accepts(file.string());
}

struct Walker {
  BatchMode mode;
  const Format& format;
  fs::path in_root, out_root;
  fs::path out_canonical;  // left out of the walk when it lies inside in_root
  BatchPlan plan;
  std::map<std::string, std::string> outputs;  // output name -> the input that claimed it

  void add_file(const fs::path& file) {
    BatchItem item;
    item.in = file.string();
    fs::path out = out_root / file.lexically_relative(in_root);
    out.replace_extension(format.extension);
    item.out = out.string();
    std::error_code ec;
    if (fs::equivalent(file, out, ec)) {
      item.error = "its output would replace it";
    } else if (auto [it, fresh] = outputs.emplace(out.lexically_normal().string(), item.in); !fresh) {
      item.error = "its output " + item.out + " is also the output of " + it->second;
    }
    plan.items.push_back(std::move(item));
  }

  void walk(const fs::path& dir) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) {
      plan.walk_errors.push_back(dir.string() + ": cannot read the folder: " + ec.message());
      return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& e : entries) {
      const fs::path& p = e.path();
      if (p.filename().string().front() == '.') {
        ++plan.skipped;
        continue;
      }
      std::error_code kind_ec;
      if (e.is_directory(kind_ec) && !e.is_symlink(kind_ec)) {
        if (!out_canonical.empty() && fs::weakly_canonical(p, kind_ec) == out_canonical) continue;
        walk(p);
      } else if (e.is_regular_file(kind_ec) && takes(mode, p)) {
        add_file(p);
      } else {
        ++plan.skipped;
      }
    }
  }
};

}  // namespace

BatchPlan plan_batch(const std::string& in_dir, const std::string& out_dir, BatchMode mode,
                     const Format& format) {
  std::error_code ec;
  if (!fs::exists(in_dir, ec)) throw Failure(in_dir, "no such folder");
  if (!fs::is_directory(in_dir, ec)) throw Failure(in_dir, "not a folder");
  Walker w{mode, format, fs::path(in_dir), fs::path(out_dir), {}, {}, {}};
  const fs::path in_canonical = fs::weakly_canonical(in_dir, ec);
  const fs::path out_canonical = fs::weakly_canonical(out_dir, ec);
  if (out_canonical != in_canonical) w.out_canonical = out_canonical;
  w.walk(w.in_root);
  return std::move(w.plan);
}

namespace {

struct BatchArgs {
  std::string in_dir, out_dir;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  WriteOptions write;
};

int run_batch(BatchMode mode, const BatchArgs& args) {
  const Format& format = mode == BatchMode::Encode ? wsq_format()
                                                   : choose_output_format(args.out_dir, args.write.format);
  std::error_code ec;
  if (fs::exists(args.out_dir, ec) && !fs::is_directory(args.out_dir, ec)) {
    throw Failure(args.out_dir, "not a folder");
  }
  const BatchPlan plan = plan_batch(args.in_dir, args.out_dir, mode, format);
  for (const std::string& e : plan.walk_errors) print_line("ridgepak: " + e);

  const size_t total = plan.items.size();
  const unsigned jobs = static_cast<unsigned>(std::min<size_t>(args.jobs, std::max<size_t>(total, 1)));
  warm_up();  // the stream functions' first calls, before any thread runs them

  std::mutex dirs_lock;  // output folders are made as files need them
  ProgressBar bar(total, stderr_is_terminal());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t k; (k = next.fetch_add(1)) < total;) {
      const BatchItem& item = plan.items[k];
      bool failed = false;
      try {
        if (!item.error.empty()) throw Failure(item.in, item.error);
        const fs::path parent = fs::path(item.out).parent_path();
        if (!parent.empty()) {
          std::lock_guard<std::mutex> g(dirs_lock);
          std::error_code ec;
          fs::create_directories(parent, ec);
          if (ec) throw Failure(parent.string(), "cannot make the folder: " + ec.message());
        }
        convert_file(item.in, item.out, format, args.write, mode == BatchMode::Decode);
      } catch (const Failure& f) {
        print_line(f.line());
        failed = true;
      } catch (const std::exception& e) {
        print_line("ridgepak: " + item.in + ": " + e.what());
        failed = true;
      }
      bar.advance(failed);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < jobs; ++i) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
  bar.finish();

  const size_t failed = bar.failed() + plan.walk_errors.size();
  const double seconds = bar.elapsed();
  if (failed > 0 || verbose() || stderr_is_terminal()) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "ridgepak: batch %s: %zu files, %zu written, %zu failed, %zu skipped in %.1f s (%.1f files/s, %u jobs)",
                  mode == BatchMode::Encode ? "encode" : mode == BatchMode::Decode ? "decode" : "convert",
                  total, total - bar.failed(), failed, plan.skipped, seconds,
                  seconds > 0 ? static_cast<double>(total) / seconds : 0.0, jobs);
    print_line(line);
  }
  return failed > 0 ? kExitFailure : kExitOk;
}

CLI::App* add_mode(CLI::App& batch, const char* name, const char* help, BatchArgs& args) {
  CLI::App* cmd = batch.add_subcommand(name, help);
  cmd->add_option("IN_DIR", args.in_dir, "folder to read, with its subfolders")->required();
  cmd->add_option("OUT_DIR", args.out_dir, "folder to write, made as needed; the subfolders are kept")->required();
  cmd->add_option("-j,--jobs", args.jobs, "threads (default: the number of cores)")
      ->check(CLI::Range(1, 256).description(""))
      ->type_name("N");
  add_force_option(*cmd, args.write.force);
  cmd->footer(
      "A failing file is reported and the batch goes on; the exit status is 1 if any file\n"
      "failed. On a terminal a progress bar shows the count, the rate and the time left.\n"
      "Hidden files are left out.");
  return cmd;
}

}  // namespace

Command add_batch_command(CLI::App& app) {
  auto enc = std::make_shared<BatchArgs>();
  auto dec = std::make_shared<BatchArgs>();
  auto conv = std::make_shared<BatchArgs>();
  CLI::App* cmd = app.add_subcommand("batch", "Encode, decode or convert every file of a folder tree");
  cmd->require_subcommand(1);

  CLI::App* e = add_mode(*cmd, "encode", "Every picture the library reads to WSQ (NAME.wsq)", *enc);
  add_encode_options(*e, enc->write.encode);

  CLI::App* d = add_mode(*cmd, "decode", "Every .wsq file to another format (default png)", *dec);
  dec->write.format = "png";
  add_format_option(*d, dec->write.format, "output format (default png)");

  CLI::App* c = add_mode(*cmd, "convert", "Every picture the library reads to the --format given", *conv);
  add_format_option(*c, conv->write.format, "output format");
  c->get_option("--format")->required();
  add_encode_options(*c, conv->write.encode);

  return {cmd, [e, d, enc, dec, conv] {
            if (e->parsed()) return run_batch(BatchMode::Encode, *enc);
            if (d->parsed()) return run_batch(BatchMode::Decode, *dec);
            return run_batch(BatchMode::Convert, *conv);
          }};
}

}  // namespace rp::cli
