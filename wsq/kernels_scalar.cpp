// The kernels for the plain loops, not vectorised: the reference of the other levels.
#pragma GCC optimize("no-tree-vectorize", "no-tree-slp-vectorize")
#define RP_KERNEL_NS k_scalar
#define RP_KERNEL_PLAIN 1
#include "wsq/kernels_impl.h"
