/*
 * Finds the shared object that holds this code through dladdr, makes a relative loader name
 * absolute from the folder the loader recorded for it, and loads a named library by full path from
 * that folder or from the installed library folder. LibraryBinding holds one handle, which only
 * unload() or the next load() releases.
 */
#include "platform/module_binding.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace rp::platform {

std::string module_path() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&module_path), &info) || !info.dli_fname || !*info.dli_fname)
    return {};
  std::string path = info.dli_fname;
  // A relative name keeps only its last component, joined to the origin folder: "build/libm.so"
  // with origin "/home/b/build" gives "/home/b/build/libm.so".
  if (path[0] != '/') {
    // Loaded under a relative name: the loader kept the absolute folder it resolved then,
    // which stays right when the working folder has changed since.
    void* self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!self) return {};
    char origin[PATH_MAX + 1] = {};
    const int rc = dlinfo(self, RTLD_DI_ORIGIN, origin);
    dlclose(self);
    if (rc != 0 || origin[0] != '/') return {};
    const size_t slash = path.rfind('/');
    path = std::string(origin) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
  }
  return path.size() <= kMaxModulePath ? path : std::string();
}

std::string module_folder() {
  const std::string path = module_path();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string installed_library_folder(const std::string& folder) {
  const std::string tail = std::string(kInstalledModuleFolder) + "/";
  // The size test keeps the index of the byte before the tail in range.
  // "/usr/lib/ridgepak/plugins/" gives "/usr/lib/".
  if (folder.size() <= tail.size() || folder.compare(folder.size() - tail.size(), tail.size(), tail) != 0 ||
      folder[folder.size() - tail.size() - 1] != '/')
    return {};
  return folder.substr(0, folder.size() - tail.size());
}

bool LibraryBinding::load(const char* file_name) {
  // Releases an earlier handle first, so a repeated load never holds two.
  unload();
  const std::string folder = module_folder();
  if (folder.empty() || !file_name || !*file_name) return false;
  // Beside the module (the build tree), else the library folder of an installed module.
  for (const std::string& where : {folder, installed_library_folder(folder)}) {
    if (where.empty()) continue;
    const std::string path = where + file_name;
    // A missing file moves on to the next folder, but a file that is present and fails to open
    // ends the search with false.
    if (access(path.c_str(), F_OK) != 0) continue;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
  }
  return false;
}

void LibraryBinding::unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

void* LibraryBinding::find(const char* name) const {
  return handle_ && name ? dlsym(handle_, name) : nullptr;
}

}  // namespace rp::platform
