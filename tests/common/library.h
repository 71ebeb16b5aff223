// Loading the built libraries in tests: exported behaviour is tested through the libraries
// themselves, looking exports up by name, so export names and flavour differences are
// covered. Each Library is a private copy of the .so, so its process-wide settings, slots and
// first-call flags start from their load-time state.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ridgepak.h"

namespace rp::test {

enum class Flavour { Classic, SixtyFour };

inline const char* flavour_name(Flavour f) { return f == Flavour::Classic ? "classic" : "sixtyfour"; }
inline std::string flavour_param_name(const testing::TestParamInfo<Flavour>& info) {
  return flavour_name(info.param);
}
inline const std::vector<Flavour>& both_flavours() {
  static const std::vector<Flavour> all{Flavour::Classic, Flavour::SixtyFour};
  return all;
}

class Library {
 public:
  explicit Library(Flavour flavour) : flavour_(flavour) {
    const std::filesystem::path src = flavour == Flavour::Classic ? RIDGEPAK_LIB_CLASSIC : RIDGEPAK_LIB_64;
    std::string tmpl = (std::filesystem::temp_directory_path() / "ridgepak-lib-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    path_ = dir_ / src.filename();
    std::filesystem::copy_file(src, path_);
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
  }
  ~Library() {
    if (handle_) dlclose(handle_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  Flavour flavour() const { return flavour_; }
  bool classic() const { return flavour_ == Flavour::Classic; }
  // The folder holding this copy (modules that bind the library from their own folder).
  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& path() const { return path_; }

  // Looks an export up by its plain name; the classic library carries it with a leading "_".
  void* raw(const char* plain_name) const {
    std::string name = classic() ? std::string("_") + plain_name : std::string(plain_name);
    return dlsym(handle_, name.c_str());
  }
  template <class F>
  F* fn(const char* plain_name) const {
    void* p = raw(plain_name);
    if (!p) throw std::runtime_error(std::string("missing export ") + plain_name);
    return reinterpret_cast<F*>(p);
  }

 private:
  Flavour flavour_;
  std::filesystem::path dir_, path_;
  void* handle_ = nullptr;
};

// Typed lookup of an export: RP_FN(lib, ReadWSQ_ppi)() calls the flavour's ReadWSQ_ppi.
#define RP_FN(lib, name) ((lib).fn<decltype(::name)>(#name))

// Collects what a library shows and prints while it is alive.
struct Captured {
  std::vector<std::string> diagnostics;
  struct Box {
    std::string caption, text;
    int32_t icon;
  };
  std::vector<Box> boxes;
  std::string all_diagnostics() const {
    std::string s;
    for (const auto& d : diagnostics) s += d;
    return s;
  }
};

inline void capture(const Library& lib, Captured& into) {
  RP_FN(lib, SetDiagnosticHandler)(
      [](const char* text, void* user) { static_cast<Captured*>(user)->diagnostics.emplace_back(text); },
      &into);
  RP_FN(lib, SetMessageBoxHandler)(
      [](const char* caption, const char* text, int32_t icon, void* user) {
        static_cast<Captured*>(user)->boxes.push_back({caption, text, icon});
      },
      &into);
}

}  // namespace rp::test
