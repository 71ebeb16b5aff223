// The kernels for the plain loops, not vectorised: the reference of the other levels. (Clang
// has no per-file switch for that; its auto-vectorisation keeps each loop's results anyway.)
#if !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize", "no-tree-slp-vectorize")
#endif
#define RP_KERNEL_NS k_scalar
#define RP_KERNEL_PLAIN 1
#include "wsq/kernels_impl.h"
