// Shared by the form tests: playing a script on a form through the scripted presenter or
// through a real window, a private X display, and a decimal-comma locale.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/presenter.h"
#include "platform/presenter_script.h"
#include "common/locale.h"

extern char** environ;

namespace rp::test {

using platform::FormScript;

// Where the libraries and the window module are built.
inline std::filesystem::path library_folder() {
  return std::filesystem::path(RIDGEPAK_LIB_CLASSIC).parent_path();
}

// Artifacts of the tests (window pictures) go under the build folder, beside the tests.
inline std::filesystem::path artifact_folder() {
  const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "artifacts";
  std::filesystem::create_directories(dir);
  return dir;
}

// How a script reaches the form: played on the model by the scripted presenter, or as
// toolkit events on a real window.
enum class Via { Model, Window };

inline const char* via_name(const testing::TestParamInfo<Via>& info) {
  return info.param == Via::Model ? "model" : "window";
}

// A private X server on a free display, started for the test and stopped after it.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                          "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      return;
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool running() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The X server of this test process, started at first use and named by DISPLAY; the window
// module keeps its connection for the life of the process, so there is one server per process.
inline const XServer& shared_display() {
  static XServer server;
  static const bool named = server.running() && setenv("DISPLAY", server.display().c_str(), 1) == 0;
  (void)named;
  return server;
}

// Skips a test whose tool is missing, except in CI, where everything is installed and a
// missing tool is a failure.
#define RP_REQUIRE(condition, what)                                  \
  do {                                                               \
    if (!(condition)) {                                              \
      if (std::getenv("CI")) FAIL() << what << " is not available"; \
      GTEST_SKIP() << what << " is not available";                   \
    }                                                                \
  } while (0)

// The window module, opened on the display of DISPLAY, with its script entry.
struct WindowModule {
  RidgepakFormPresenter present = nullptr;
  void (*set_script)(const RidgepakFormStep*, int32_t) = nullptr;

  static WindowModule open() {
    WindowModule m;
    const std::string folder = library_folder().string();
    m.present = platform::window_presenter_in(folder);
    void* handle = dlopen((folder + "/" + platform::kWindowModuleName).c_str(),
                          RTLD_NOW | RTLD_NOLOAD);
    if (handle) {
      m.set_script = reinterpret_cast<decltype(m.set_script)>(dlsym(handle, "ridgepak_fltk_set_script"));
      dlclose(handle);
    }
    return m;
  }
  bool ready() const { return present && set_script; }
};

// Shows form once through the chosen presenter, playing script; returns the modal result.
inline int32_t present(platform::Form& form, const FormScript& script, Via via,
                       const WindowModule* window = nullptr) {
  int32_t result;
  if (via == Via::Model) {
    platform::ScriptedPresenter presenter;
    presenter.then(script);
    platform::set_form_presenter(platform::ScriptedPresenter::present, &presenter);
    result = platform::show_modal(form);
  } else {
    const auto steps = script.steps();
    window->set_script(steps.data(), static_cast<int32_t>(steps.size()));
    platform::set_form_presenter(window->present, nullptr);
    result = platform::show_modal(form);
  }
  platform::set_form_presenter(nullptr, nullptr);
  return result;
}

}  // namespace rp::test
