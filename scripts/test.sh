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

# The Python package (binding, Pillow plug-in, Dask conversion) against the release build:
# Debian's interpreter, the build tree's package, the built tool. "No tests collected"
# (pytest's status 5) is a failure too.
echo "== python tests" >&2
if ! ls build/release/python/ridgepak/_ridgepak*.so >/dev/null 2>&1; then
  echo "python tests: the Python package was not built (python3-dev, pybind11-dev)" >&2
  exit 1
fi
py_status=0
PYTHONPATH="$PWD/build/release/python" RIDGEPAK_CLI="$PWD/build/release/cli/ridgepak" \
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests || py_status=$?
if [ $py_status -eq 5 ]; then echo "python tests: no tests collected" >&2; exit 1; fi
if [ $py_status -ne 0 ]; then exit $py_status; fi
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
