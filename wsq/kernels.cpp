/*
 * Selects one kernel set per instruction-set level. A requested level above simd_best_level() is
 * lowered to that best level, so no set is returned for instructions the machine lacks.
 */
#include "wsq/kernels.h"

namespace rp::wsq {
namespace k_scalar { extern const Kernels kKernels; }
namespace k_sse2 { extern const Kernels kKernels; }
namespace k_avx2 { extern const Kernels kKernels; }
namespace k_avx512 { extern const Kernels kKernels; }

const Kernels& kernels_at(SimdLevel level) {
  const SimdLevel best = simd_best_level();
  if (static_cast<int>(level) > static_cast<int>(best)) level = best;
  switch (level) {
    case SimdLevel::scalar: return k_scalar::kKernels;
    case SimdLevel::sse2: return k_sse2::kKernels;
    case SimdLevel::avx2: return k_avx2::kKernels;
    case SimdLevel::avx512: return k_avx512::kKernels;
  }
  // Reached only for a level value outside the four named cases.
  return k_scalar::kKernels;
}

const Kernels& kernels() { return kernels_at(simd_level()); }

}  // namespace rp::wsq
