// Heap accounting for a benchmark executable: its malloc family wraps glibc's and keeps the
// bytes in use (g_in_use) and their high-water mark (g_peak). Include from exactly one source
// file of an executable.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<int64_t> g_in_use{0}, g_peak{0};

void count_in(void* p) {
  if (!p) return;
  const int64_t now = g_in_use += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
void count_out(void* p) {
  if (p) g_in_use -= static_cast<int64_t>(malloc_usable_size(p));
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  count_in(p);
  return p;
}
void* calloc(size_t n, size_t m) {
  void* p = __libc_calloc(n, m);
  count_in(p);
  return p;
}
void* realloc(void* old, size_t n) {
  count_out(old);
  void* p = __libc_realloc(old, n);
  count_in(p ? p : old);
  return p;
}
void free(void* p) {
  count_out(p);
  __libc_free(p);
}
}

