// The kernels for the plain loops, not vectorised: the reference of the other levels.
#pragma GCC optimize("no-tree-vectorize", "no-tree-slp-vectorize")
#define RP_KERNEL_NS k_scalar
#include "wsq/kernels_impl.h"
