#include "api/handed_out.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace rp::api {
namespace {

// The stream functions may run on several threads once their first call has returned, so the
// record takes a lock. What is still out when the library unloads is released with it.
struct Record {
  std::mutex mutex;
  std::unordered_set<void*> out;
  ~Record() {
    for (void* p : out) std::free(p);
  }
};

Record& record() {
  static Record r;
  return r;
}

}  // namespace

void* hand_out(void* p) {
  if (p) {
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.out.insert(p);
  }
  return p;
}

bool release_handed_out(void* p) {
  if (!p) return false;
  Record& r = record();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.out.erase(p) == 0) return false;
  }
  std::free(p);
  return true;
}

}  // namespace rp::api
