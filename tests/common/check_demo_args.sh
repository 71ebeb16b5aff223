#!/usr/bin/env bash
# scripts/demo.sh refuses what it cannot use before installing or building anything: a
# missing image (named as missing, its path taken from where the demo is run), a folder, and
# a bit rate that is not a number above 0.   check_demo_args.sh path/to/demo.sh
set -uo pipefail
demo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub
cp "$(dirname "$demo")/../examples/plain_500x500.pgm" sub/here.pgm
status=0
# expect STATUS MESSAGE ARGS...
expect() {
  local want_status=$1 want_text=$2
  shift 2
  local got
  got=$("$demo" "$@" 2>&1 </dev/null)
  local rc=$?
  if [ $rc -ne "$want_status" ] || [[ $got != *"$want_text"* ]]; then
    echo "demo.sh $*: status $rc, said: $got (wanted $want_status and '$want_text')" >&2
    status=1
  fi
}
expect 1 "demo: nosuch.pgm: no such file" nosuch.pgm
expect 1 "demo: here.pgm: no such file" here.pgm            # not the repository's folder
expect 1 "demo: sub: not a readable file" sub
for rate in abc -1 0 0.0 "" 1e3 .; do
  expect 2 "demo: bad bit rate '$rate'" sub/here.pgm "$rate"
done
exit $status
