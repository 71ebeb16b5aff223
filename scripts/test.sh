#!/usr/bin/env bash
# Installs what is missing, builds ridgepak and runs every test: the release build first,
# then the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# concurrency tests under ThreadSanitizer.
#   scripts/test.sh            everything
#   scripts/test.sh --quick    the release build only
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
run_preset() {
  local preset=$1
  echo "== $preset build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests" >&2
  ctest --preset "$preset" -j "$jobs"
}

run_preset release
# The codec tests once more with the kernels capped at the plain scalar level.
echo "== release codec tests at RIDGEPAK_SIMD=scalar" >&2
RIDGEPAK_SIMD=scalar ctest --preset release -j "$jobs" -L '^wsq'
if [ $quick -eq 0 ]; then
  run_preset asan
  # Encodes and decodes on several threads at once, under ThreadSanitizer.
  echo "== tsan build (concurrency tests)" >&2
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs" --target test_concurrency ridgepak ridgepak64
  echo "== tsan tests" >&2
  ctest --preset tsan -L concurrency
fi
echo "== all tests passed" >&2
