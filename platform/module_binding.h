// Binding a library at run time from the module's own folder.
//
// A module finds the folder it was loaded from (not the working folder, not the loader's
// search path), loads the library file there (or, for a module installed in
// lib/ridgepak/plugins/, from the lib/ folder two levels up) by its full path and looks its exports up by
// name. The handle is released by unload() only: a module unloaded by its host while still
// bound leaves the library loaded until the process ends rather than closing it from inside
// the loader's own unloading.
#pragma once

#include <string>

namespace rp::platform {

// Longest module path the binding accepts. A longer one could only be used cut short, which
// names another folder, so the library is then not loaded at all.
inline constexpr size_t kMaxModulePath = 1024;

// The full path of the module (shared object) holding this code, or "" when it cannot be
// told or is longer than kMaxModulePath.
std::string module_path();

// module_path() up to and including its last "/", or "".
std::string module_folder();

// Installed modules live in this folder under the libraries' folder (lib/ridgepak/plugins/).
inline constexpr const char* kInstalledModuleFolder = "ridgepak/plugins";

// For a module folder ending in "/ridgepak/plugins/", the libraries' folder above it (with
// its "/"); else "".
std::string installed_library_folder(const std::string& folder);

class LibraryBinding {
 public:
  LibraryBinding() = default;
  LibraryBinding(const LibraryBinding&) = delete;
  LibraryBinding& operator=(const LibraryBinding&) = delete;

  // Loads the library file_name from the module's folder, or, when it is not there and the
  // module lies in <lib>/ridgepak/plugins/, from <lib>/. False when the folder is unknown or
  // the file is missing or not loadable.
  bool load(const char* file_name);
  void unload();
  bool loaded() const { return handle_ != nullptr; }
  // An export by name, or null (also when nothing is loaded).
  void* find(const char* name) const;
  template <class F>
  F* find_as(const char* name) const {
    return reinterpret_cast<F*>(find(name));
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace rp::platform
