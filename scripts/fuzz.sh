#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang + ASan/UBSan) and runs each for a given
# time, as many at once as there are cores.   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# New interesting inputs stay in build/fuzz/corpus/<name>/; crashes land in
# build/fuzz/crashes/<name>/. Copy a crash into fuzz/regressions/<name>/ to keep it as a test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
scripts/install-deps.sh fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzzer.cpp; do
    [ -e "$f" ] || continue
    n=$(basename "$f" .cpp); targets+=("${n%_fuzzer}")
  done
fi
[ ${#targets[@]} -gt 0 ] || exit 0
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzzer}"

run_one() {
  local t=$1
  local bin=build/fuzz/fuzz/${t}_fuzzer
  local work=build/fuzz/corpus/$t crashes=build/fuzz/crashes/$t
  mkdir -p "$work" "$crashes"
  local extra=()
  [ -f "fuzz/$t.dict" ] && extra+=(-dict="fuzz/$t.dict")
  local seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  if ! "$bin" "$work" "${seeds[@]}" "${extra[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 \
       -malloc_limit_mb=1024 -timeout=10 -artifact_prefix="$crashes/" -print_final_stats=1 \
       2> "build/fuzz/$t.log"; then
    echo "fuzz $t: FAILED, see build/fuzz/$t.log and $crashes" >&2
    return 1
  fi
  echo "$t: $(grep -E '^stat::number_of_executed_units' "build/fuzz/$t.log" | awk '{print $2}') runs in ${seconds}s" >&2
}

status=0
running=0
for t in "${targets[@]}"; do
  if [ $running -ge "$(nproc)" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  echo "== fuzz $t for ${seconds}s" >&2
  run_one "$t" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
