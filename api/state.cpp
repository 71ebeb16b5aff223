#include "api/state.h"

#include <cstring>

namespace rp::api {

Settings& settings() {
  static Settings s;
  return s;
}

StreamFlags& stream_flags() {
  static StreamFlags f;
  return f;
}

void set_library_comment(const char* text) {
  Settings& s = settings();
  std::unique_ptr<char[]> copy;
  if (text) {
    size_t n = std::strlen(text);
    copy.reset(new char[n + 1]);
    std::memcpy(copy.get(), text, n + 1);
  }
  s.comment = copy.get();
  s.owned_comment = std::move(copy);
}

void set_caller_comment(const char* text) {
  Settings& s = settings();
  s.comment = text;
  s.owned_comment.reset();
}

}  // namespace rp::api
