// Heap arrays for the codec's large buffers: allocated with malloc/calloc so that a failed
// allocation is a result the caller reports with its code (the codecs throw nothing), and
// released on every path by the owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace rp::wsq {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

template <class T>
using HeapArray = std::unique_ptr<T[], FreeDeleter>;

// n elements, zero-filled when zeroed is set; null on failure (or when n * sizeof(T)
// overflows). A request for 0 elements yields one element so that success is never null.
template <class T>
HeapArray<T> heap_array(size_t n, bool zeroed) {
  static_assert(std::is_trivial_v<T>);
  if (n > SIZE_MAX / sizeof(T)) return HeapArray<T>();
  const size_t count = n ? n : 1;
  void* p = zeroed ? std::calloc(count, sizeof(T)) : std::malloc(count * sizeof(T));
  return HeapArray<T>(static_cast<T*>(p));
}

}  // namespace rp::wsq
