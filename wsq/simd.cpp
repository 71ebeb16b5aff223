/*
 * Chooses the SIMD level. The best level the CPU offers is detected once. A cap starts from the
 * RIDGEPAK_SIMD environment variable and can be changed with set_simd_cap. simd_level returns the
 * lower of the two. Levels are compared by the enum's integer values, which parse_simd_level also
 * walks from 0 up to avx512.
 */
#include "wsq/simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace rp::wsq {
namespace {

SimdLevel detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // All four AVX-512 subsets must be present. On x86 the lowest level returned is sse2; elsewhere
  // it is scalar.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
    return SimdLevel::avx512;
  if (__builtin_cpu_supports("avx2")) return SimdLevel::avx2;
  return SimdLevel::sse2;
#else
  return SimdLevel::scalar;
#endif
}

int initial_cap() {
  SimdLevel level;
  const char* env = std::getenv("RIDGEPAK_SIMD");
  if (env && parse_simd_level(env, level)) return static_cast<int>(level);
  // An unset or unrecognised value caps at avx512, which leaves the detected level in force.
  return static_cast<int>(SimdLevel::avx512);
}

std::atomic<int>& cap() {
  static std::atomic<int> value{initial_cap()};
  return value;
}

}  // namespace

SimdLevel simd_best_level() {
  static const SimdLevel best = detect();
  return best;
}

SimdLevel simd_level() {
  const int c = cap().load(std::memory_order_relaxed);
  const int best = static_cast<int>(simd_best_level());
  // For example, a cap of avx2 on an avx512 CPU gives avx2, and a cap of avx512 on an avx2 CPU
  // also gives avx2.
  return static_cast<SimdLevel>(c < best ? c : best);
}

SimdLevel set_simd_cap(SimdLevel level) {
  return static_cast<SimdLevel>(cap().exchange(static_cast<int>(level)));
}

const char* simd_level_name(SimdLevel level) {
  switch (level) {
    case SimdLevel::scalar: return "scalar";
    case SimdLevel::sse2: return "sse2";
    case SimdLevel::avx2: return "avx2";
    case SimdLevel::avx512: return "avx512";
  }
  return "unknown";
}

bool parse_simd_level(const char* text, SimdLevel& level) {
  for (int i = 0; i <= static_cast<int>(SimdLevel::avx512); ++i) {
    const auto candidate = static_cast<SimdLevel>(i);
    // The match is exact and case-sensitive. level is left unchanged when nothing matches.
    if (std::strcmp(text, simd_level_name(candidate)) == 0) {
      level = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace rp::wsq
