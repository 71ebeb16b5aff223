// Shared by the module tests: a private folder holding a module and the library it binds (the
// real one, a stand-in "spy" that logs what it is asked, or none), and the module loaded in
// the host with its message boxes captured and its dialogs and forms scripted.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/presenter_file.h"
#include "platform/presenter_script.h"
#include "plugins/host/host.h"

namespace rp::test {

namespace fs = std::filesystem;

enum class Side { Import, Export };

inline const char* module_file(Side side) {
  return side == Side::Import ? "ridgein.so" : "ridgeout.so";
}
inline const char* library_file(Side side) {
  return side == Side::Import ? "libridgepak.so" : "libridgepak64.so";
}
inline fs::path built_library(Side side) {
  return side == Side::Import ? RIDGEPAK_LIB_CLASSIC : RIDGEPAK_LIB_64;
}

// What sits beside the module.
enum class Beside {
  Nothing,  // no library file
  Garbage,  // a library file that is not a shared object
  Real,     // the built library
  Spy,      // the spy forwarding to the built library
};

struct Box {
  std::string caption, text;
  int32_t icon;
  friend bool operator==(const Box&, const Box&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "{" << b.caption << ", \"" << b.text << "\", " << b.icon << "}";
}

// A temporary folder with a copy of one module and what it binds; removed afterwards.
class ModuleFolder {
 public:
  ModuleFolder(Side side, Beside beside, const std::string& spy = "plugin_spy") : side_(side) {
    std::string tmpl = (fs::temp_directory_path() / "ridgepak-module-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    const fs::path built = side == Side::Import ? RIDGEPAK_RIDGEIN : RIDGEPAK_RIDGEOUT;
    fs::copy_file(built, module());
    const fs::path lib = dir_ / library_file(side);
    switch (beside) {
      case Beside::Nothing: break;
      case Beside::Garbage: std::ofstream(lib) << "not a shared object\n"; break;
      case Beside::Real: fs::copy_file(built_library(side), lib); break;
      case Beside::Spy:
        fs::copy_file(fs::path(RIDGEPAK_SPY_DIR) / (spy + ".so"), lib);
        fs::copy_file(built_library(side), dir_ / ("real-" + std::string(library_file(side))));
        break;
    }
  }
  ~ModuleFolder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  ModuleFolder(const ModuleFolder&) = delete;
  ModuleFolder& operator=(const ModuleFolder&) = delete;

  const fs::path& dir() const { return dir_; }
  fs::path module() const { return dir_ / module_file(side_); }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

  // The spy's log, line by line.
  std::vector<std::string> spy_log() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "spy.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The log lines that start with prefix.
  std::vector<std::string> spy_calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : spy_log())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }

 private:
  Side side_;
  fs::path dir_;
};

// A module loaded in the host with its boxes captured and its dialogs and forms scripted.
class Hosted {
 public:
  explicit Hosted(const ModuleFolder& folder) {
    std::string error;
    module_ = host::Module::open(folder.module().string(), &error);
    if (!module_) throw std::runtime_error(error);
    module_->set_message_box_handler(
        [](const char* caption, const char* text, int32_t icon, void* user) {
          static_cast<Hosted*>(user)->boxes.push_back({caption, text, icon});
        },
        this);
    module_->set_file_dialog_presenter(platform::ScriptedFilePresenter::present, &files);
    module_->set_form_presenter(platform::ScriptedPresenter::present, &forms);
  }

  host::Module& module() { return *module_; }
  host::AcquireRun acquire() { return host::run_acquire(*module_); }
  host::ExportRun export_document(const host::Document& doc) {
    return host::run_export(*module_, doc);
  }

  // The next file dialog: files selected while browsing, then the chosen name ("" cancels)
  // and the filter index (0 keeps the shown one).
  Hosted& choose(const std::string& path, int32_t filter = 0,
                 std::vector<std::string> browse = {}) {
    files.then({std::move(browse), path, filter});
    return *this;
  }
  Hosted& cancel_dialog() { return choose(""); }

  std::vector<Box> boxes;
  platform::ScriptedFilePresenter files;
  platform::ScriptedPresenter forms;

 private:
  std::unique_ptr<host::Module> module_;
};

// A file-dialog presenter that notes what the dialog shows and cancels it.
struct SeenDialog {
  RidgepakFileDialogInfo info{};
  std::string filter, default_extension;
  int32_t showings = 0;

  static int32_t present(RidgepakFileDialog* d, const RidgepakFileDialogOps* ops, void* user) {
    auto& s = *static_cast<SeenDialog*>(user);
    ops->info(d, &s.info);
    s.filter = s.info.filter;
    s.default_extension = s.info.default_extension;
    ++s.showings;
    return 2;
  }
};

// A document of rows x columns pixels of `planes` channels; sample (x, y, p) is
// x * 16 + y * 64 + p * 5 + seed, so every channel of every pixel differs.
inline host::Document test_document(int32_t rows, int32_t columns, int32_t planes, int seed = 0) {
  host::Document d;
  d.rows = rows;
  d.columns = columns;
  d.planes = planes;
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < columns; ++x)
      for (int32_t p = 0; p < planes; ++p)
        d.pixels.push_back(static_cast<uint8_t>(x * 16 + y * 64 + p * 5 + seed));
  return d;
}

inline std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

}  // namespace rp::test
