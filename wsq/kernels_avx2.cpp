// The kernels for AVX2 (without FMA: no contraction).
#if defined(__x86_64__) || defined(__i386__)
#pragma GCC target("avx2")
#endif  // elsewhere the level is never selected
#define RP_KERNEL_NS k_avx2
#include "wsq/kernels_impl.h"
