#!/usr/bin/env bash
# The main job on the bundled sample: installs what is missing (the demo set only), builds in
# release mode everything `cmake --install build/release` installs plus the example, encodes
# the image to WSQ at the given rate, decodes it back, and prints the sizes, the compression
# ratio, the PSNR and the times.
#   scripts/demo.sh [IMAGE.pgm [BITS_PER_PIXEL]]      (IMAGE relative to where it is run)
set -euo pipefail
here=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)

image=${1:-$root/examples/plain_500x500.pgm}
rate=${2-0.75}
[[ $image == /* ]] || image=$here/$image
if [ ! -e "$image" ]; then
  echo "demo: ${1}: no such file" >&2
  exit 1
fi
if [ ! -f "$image" ] || [ ! -r "$image" ]; then
  echo "demo: ${1}: not a readable file" >&2
  exit 1
fi
# A positive decimal number of bits per pixel.
if ! [[ $rate =~ ^([0-9]+([.][0-9]*)?|[.][0-9]+)$ ]] || ! awk -v r="$rate" 'BEGIN { exit !(r + 0 > 0) }'; then
  echo "demo: bad bit rate '$rate': give a number of bits per pixel above 0, e.g. 0.75" >&2
  exit 2
fi

cd "$root"
scripts/install-deps.sh demo
echo "== release build" >&2
cmake --preset release >/dev/null
cmake --build --preset release --target ridgepak_installables wsq_roundtrip >&2

out=build/demo
mkdir -p "$out"
name=$(basename "$image")
name=${name%.*}
echo "== encode and decode ${1:-examples/plain_500x500.pgm} at $rate bits per pixel" >&2
build/release/examples/wsq_roundtrip "$image" "$rate" "$out/$name"
