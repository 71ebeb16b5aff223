// The kernels for AVX2 (without FMA: no contraction).
#pragma GCC target("avx2")
#define RP_KERNEL_NS k_avx2
#include "wsq/kernels_impl.h"
