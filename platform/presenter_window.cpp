// Finding the real-window presenters. The window module links the toolkit and X; the
// libraries do not, so they load without a display, and the module is opened only where
// DISPLAY names a display it can open.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/module_binding.h"
#include "platform/presenter.h"
#include "platform/presenter_file.h"

namespace rp::platform {
namespace {

using OpenDisplay = int32_t (*)(void);

struct Opened {
  std::mutex lock;
  std::string folder;
  void* module = nullptr;
};

Opened& opened() {
  static Opened o;
  return o;
}

// An entry of the window module in folder, once the module has opened its display.
void* window_entry_in(const std::string& folder, const char* name) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display || folder.empty()) return nullptr;
  Opened& o = opened();
  std::lock_guard<std::mutex> g(o.lock);
  if (!o.module || o.folder != folder) {
    const std::string path = folder + "/" + kWindowModuleName;
    if (access(path.c_str(), R_OK) != 0) return nullptr;
    // The toolkit keeps its display connection and handlers for the life of the process.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) return nullptr;
    auto open_display = reinterpret_cast<OpenDisplay>(dlsym(module, "ridgepak_fltk_open_display"));
    if (!open_display || open_display() == 0) {
      dlclose(module);
      return nullptr;
    }
    o.folder = folder;
    o.module = module;
  }
  return dlsym(o.module, name);
}

// The folder of the binary holding this code (the library), or "".
std::string own_folder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&window_entry_in), &info) || !info.dli_fname) return {};
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

RidgepakFormPresenter window_presenter_in(const std::string& folder) {
  return reinterpret_cast<RidgepakFormPresenter>(window_entry_in(folder, "ridgepak_fltk_show_form"));
}

RidgepakFileDialogPresenter window_file_presenter_in(const std::string& folder) {
  return reinterpret_cast<RidgepakFileDialogPresenter>(
      window_entry_in(folder, "ridgepak_fltk_show_file_dialog"));
}

namespace {

template <class Presenter>
Presenter beside_binary(Presenter (*in)(const std::string&)) {
  for (const std::string& folder : window_module_folders(own_folder()))
    if (Presenter p = in(folder)) return p;
  return nullptr;
}

}  // namespace

std::vector<std::string> window_module_folders(const std::string& binary_folder) {
  if (binary_folder.empty()) return {};
  std::vector<std::string> folders{binary_folder, binary_folder + "/" + kInstalledWindowModuleFolder};
  const std::string lib = installed_library_folder(binary_folder + "/");
  if (!lib.empty()) folders.push_back(lib + kInstalledWindowModuleFolder);
  return folders;
}

RidgepakFormPresenter window_presenter_beside_binary() { return beside_binary(window_presenter_in); }

RidgepakFileDialogPresenter window_file_presenter_beside_binary() {
  return beside_binary(window_file_presenter_in);
}

}  // namespace rp::platform
