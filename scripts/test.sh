#!/usr/bin/env bash
# Installs what is missing, builds ridgepak and runs the tests: the release build first, the
# WSQ decoder built alone, the Python package, then the whole suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the concurrency tests under
# ThreadSanitizer. Every stage runs even when one before it failed;
# the failures are listed at the end (exit status 1 if any).
#   scripts/test.sh            every stage
#   scripts/test.sh --quick    without the sanitizer stages
set -uo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

scripts/install-deps.sh test || exit 1

jobs=$(nproc 2>/dev/null || echo 2)
failed=()
report=()
# stage NAME COMMAND...: runs one stage, timed; a failure is recorded and the script goes on.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name" >&2
  if "$@"; then
    report+=("$(printf '%-28s ok      %5d s' "$name" $((SECONDS - start)))")
  else
    failed+=("$name")
    report+=("$(printf '%-28s FAILED  %5d s' "$name" $((SECONDS - start)))")
  fi
}
configure_and_build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" "$@"
}
# Tests of a preset whose build failed are not run (their executables may be stale).
tests_of() {
  local preset=$1
  shift
  if [[ " ${failed[*]} " == *" $preset build "* ]]; then
    echo "not run: the $preset build failed" >&2
    return 1
  fi
  ctest --preset "$preset" -j "$jobs" "$@"
}

# ---- stages: one block each ----
stage "release build" configure_and_build release
stage "release tests" tests_of release

# The codec tests once more with the kernels capped at the plain scalar level.
scalar_codec_tests() { RIDGEPAK_SIMD=scalar tests_of release -L '^wsq'; }
stage "release codec scalar" scalar_codec_tests

# The WSQ decoder built alone (the decode-only preset: stream primitives, decoder and platform
# layer, no encoder source) decodes the corpus streams the release build writes to the
# committed pixels.
decode_only() {
  local streams=build/decode-only/streams
  if [[ " ${failed[*]} " == *" release build "* ]]; then
    echo "not run: the release build failed (it writes the streams)" >&2
    return 1
  fi
  mkdir -p "$streams" &&
    build/release/tests/corpus_streams write tests/wsq/exact/corpus_hashes.txt tests/data/corpus "$streams" &&
    configure_and_build decode-only && tests_of decode-only
}
stage "decode-only build" decode_only

# The Python package (binding, Pillow plug-in, Dask conversion) against the release build:
# Debian's interpreter, the build tree's package, the built tool. "No tests collected"
# (pytest's status 5) is a failure too.
python_tests() {
  if ! ls build/release/python/ridgepak/_ridgepak*.so >/dev/null 2>&1; then
    echo "python tests: the Python package was not built (python3-dev, pybind11-dev)" >&2
    return 1
  fi
  local status=0
  PYTHONPATH="$PWD/build/release/python" RIDGEPAK_CLI="$PWD/build/release/cli/ridgepak" \
    PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests \
    || status=$?
  if [ $status -eq 5 ]; then echo "python tests: no tests collected" >&2; return 1; fi
  return $status
}
stage "python tests" python_tests

if [ $quick -eq 0 ]; then
  stage "asan build" configure_and_build asan
  stage "asan tests" tests_of asan

  # Encodes and decodes on several threads at once, under ThreadSanitizer: only the
  # concurrency tests and what they load are built.
  stage "tsan build" configure_and_build tsan --target test_api_concurrency ridgepak ridgepak64
  stage "tsan tests" tests_of tsan -L concurrency
fi
# ---- end of stages ----

echo "== summary" >&2
printf '%s\n' "${report[@]}" >&2
if [ ${#failed[@]} -gt 0 ]; then
  echo "== FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "== all tests passed" >&2
