// The kernels for the x86-64 baseline (SSE2), vectorised by the compiler.

#define RP_KERNEL_NS k_sse2
#define RP_KERNEL_LANES 4  // floats in one register
#include "wsq/kernels_impl.h"
