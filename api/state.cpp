#include "api/state.h"

#include <cstring>
#include <functional>

namespace rp::api {

Settings& settings() {
  static Settings s(kFlavour);
  return s;
}

std::recursive_mutex& api_lock() {
  static std::recursive_mutex lock;
  return lock;
}

StreamFlags& stream_flags() {
  static StreamFlags f;
  return f;
}

void Settings::set_library_comment(const char* text) {
  std::unique_ptr<char[]> copy;
  if (text) {
    size_t n = std::strlen(text);
    copy.reset(new char[n + 1]);
    std::memcpy(copy.get(), text, n + 1);
  }
  comment = copy.get();
  owned_comment = std::move(copy);
}

void Settings::set_caller_comment(const char* text) {
  // The library's own text handed back, whole or from some character on, is still what the
  // setting points to: it stays alive until the setting moves on.
  const char* owned = owned_comment.get();
  const std::less_equal<const char*> not_after;
  const bool into_owned = owned && text && not_after(owned, text) &&
                          not_after(text, owned + std::strlen(owned));
  comment = text;
  if (!into_owned) owned_comment.reset();
}

}  // namespace rp::api
