// The instruction-set level the codec's kernels run at.
//
// Each kernel exists as a plain scalar reference and as the same loops compiled for wider
// vector units; every lane performs exactly the scalar operations of its own output, in the
// same order and precision, so every level gives the same bits. The level used is the best
// the processor offers, capped by the environment variable RIDGEPAK_SIMD (read once, at the
// first use: "scalar", "sse2", "avx2" or "avx512"; anything else is ignored) and by
// set_simd_cap.
#pragma once

namespace rp::wsq {

enum class SimdLevel : int { scalar = 0, sse2 = 1, avx2 = 2, avx512 = 3 };

// The best level this processor and build offer.
SimdLevel simd_best_level();

// The level the kernels use now.
SimdLevel simd_level();

// Caps the level for every later call, on every thread (for tests and benchmarks); a cap
// above the best level means the best level. Returns the cap it replaces.
SimdLevel set_simd_cap(SimdLevel cap);

// "scalar", "sse2", "avx2", "avx512".
const char* simd_level_name(SimdLevel level);

// The level named by text; false for an unknown name.
bool parse_simd_level(const char* text, SimdLevel& level);

}  // namespace rp::wsq
