// The kernels for AVX-512.
#if defined(__x86_64__) || defined(__i386__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))), \
                             apply_to = function)
#else
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,prefer-vector-width=512")
#endif
#endif  // elsewhere the level is never selected
#define RP_KERNEL_NS k_avx512
#define RP_KERNEL_LANES 16  // floats in one register
#include "wsq/kernels_impl.h"
#if (defined(__x86_64__) || defined(__i386__)) && defined(__clang__)
#pragma clang attribute pop
#endif
