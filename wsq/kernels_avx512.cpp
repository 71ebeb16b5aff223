// The kernels for AVX-512.
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,prefer-vector-width=512")
#define RP_KERNEL_NS k_avx512
#include "wsq/kernels_impl.h"
