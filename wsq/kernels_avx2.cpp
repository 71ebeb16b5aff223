// The kernels for AVX2 (without FMA: no contraction).
#if defined(__x86_64__) || defined(__i386__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif
#endif  // elsewhere the level is never selected
#define RP_KERNEL_NS k_avx2
#define RP_KERNEL_LANES 8  // floats in one register
#include "wsq/kernels_impl.h"
#if (defined(__x86_64__) || defined(__i386__)) && defined(__clang__)
#pragma clang attribute pop
#endif
