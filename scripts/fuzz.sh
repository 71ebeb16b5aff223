#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang + ASan/UBSan) and runs each for a given
# time.   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# New interesting inputs stay in build/fuzz/corpus/<name>/; crashes land in
# build/fuzz/crashes/<name>/. Copy a crash into fuzz/regressions/<name>/ to keep it as a test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzzer.cpp; do
    [ -e "$f" ] || continue
    n=$(basename "$f" .cpp); targets+=("${n%_fuzzer}")
  done
fi
status=0
for t in "${targets[@]}"; do
  bin=build/fuzz/fuzz/${t}_fuzzer
  work=build/fuzz/corpus/$t; crashes=build/fuzz/crashes/$t
  mkdir -p "$work" "$crashes"
  dict=(); [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  seeds=(); [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  echo "== fuzz $t for ${seconds}s" >&2
  if ! "$bin" "$work" "${seeds[@]}" "${dict[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 \
       -malloc_limit_mb=1024 -timeout=10 -artifact_prefix="$crashes/" -print_final_stats=1 \
       2> "build/fuzz/$t.log"; then
    echo "fuzz $t: FAILED, see build/fuzz/$t.log and $crashes" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units' "build/fuzz/$t.log" | sed "s/^/$t: /" >&2 || true
done
exit $status
