// The process-wide choice of one kind of presenter: a host's function and its user pointer,
// or, when the host set none, the window presenter where a display answers, else headless.
#pragma once

#include <mutex>
#include <utility>

namespace rp::platform {

template <class Presenter>
class PresenterSlot {
 public:
  // A null presenter restores the default.
  void set(Presenter presenter, void* user) {
    std::lock_guard<std::mutex> g(lock_);
    presenter_ = presenter;
    user_ = presenter ? user : nullptr;
  }

  // The presenter to use now, with its user pointer.
  std::pair<Presenter, void*> choose(Presenter (*window)(), Presenter headless) const {
    Presenter presenter;
    void* user;
    {
      std::lock_guard<std::mutex> g(lock_);
      presenter = presenter_;
      user = user_;
    }
    if (!presenter) presenter = window();
    if (!presenter) presenter = headless;
    return {presenter, user};
  }

 private:
  mutable std::mutex lock_;
  Presenter presenter_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace rp::platform
