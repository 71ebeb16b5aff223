// Finding the real-window presenter. The window module links the toolkit and X; the
// libraries do not, so they load without a display, and the module is opened only where
// DISPLAY names a display it can open.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/presenter.h"

namespace rp::platform {
namespace {

using OpenDisplay = int32_t (*)(void);

struct Found {
  std::mutex lock;
  std::string folder;
  RidgepakFormPresenter presenter = nullptr;
};

Found& found() {
  static Found f;
  return f;
}

}  // namespace

RidgepakFormPresenter window_presenter_in(const std::string& folder) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display || folder.empty()) return nullptr;
  Found& f = found();
  std::lock_guard<std::mutex> g(f.lock);
  if (f.presenter && f.folder == folder) return f.presenter;
  const std::string path = folder + "/" + kWindowModuleName;
  if (access(path.c_str(), R_OK) != 0) return nullptr;
  // The toolkit keeps its display connection and handlers for the life of the process.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module) return nullptr;
  auto open_display = reinterpret_cast<OpenDisplay>(dlsym(module, "ridgepak_fltk_open_display"));
  auto show = reinterpret_cast<RidgepakFormPresenter>(dlsym(module, "ridgepak_fltk_show_form"));
  if (!open_display || !show || open_display() == 0) {
    dlclose(module);
    return nullptr;
  }
  f.folder = folder;
  f.presenter = show;
  return show;
}

RidgepakFormPresenter window_presenter_beside_binary() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&window_presenter_beside_binary), &info) ||
      !info.dli_fname)
    return nullptr;
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return nullptr;
  return window_presenter_in(path.substr(0, slash));
}

}  // namespace rp::platform
