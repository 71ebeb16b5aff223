#include "api/handouts.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

namespace rp::api {
namespace {

// Stream calls may run on several threads at once, so the record takes a lock.
struct Record {
  std::mutex lock;
  std::unordered_map<void*, Handout> live;
  // What is still out when the library is unloaded goes with it, as nothing could release it
  // any more; gray images from Type-8 fields are the caller's and stay.
  ~Record() {
    for (const auto& entry : live)
      if (entry.second != Handout::Type8Image) std::free(entry.first);
  }
};

Record& record() {
  static Record r;
  return r;
}

}  // namespace

bool record_handout(void* p, Handout kind) noexcept {
  if (!p) return true;
  Record& r = record();
  try {
    std::lock_guard<std::mutex> guard(r.lock);
    r.live[p] = kind;
    return true;
  } catch (...) {
    std::free(p);
    return false;
  }
}

bool release_handout(void* p, Handout kind) noexcept {
  if (!p) return false;
  Record& r = record();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.live.find(p);
    if (it == r.live.end() || it->second != kind) return false;
    r.live.erase(it);
  }
  std::free(p);
  return true;
}

}  // namespace rp::api
