#!/usr/bin/env bash
# The main job on the bundled sample: installs what is missing, builds in release mode,
# encodes examples/plain_500x500.pgm to WSQ at 0.75 bits per pixel, decodes it back, and
# prints the sizes, the compression ratio, the PSNR and the times.
#   scripts/demo.sh [IMAGE.pgm [BITS_PER_PIXEL]]
set -euo pipefail
cd "$(dirname "$0")/.."

image=${1:-examples/plain_500x500.pgm}
rate=${2:-0.75}

scripts/install-deps.sh
echo "== release build" >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" --target wsq_roundtrip >&2

out=build/demo
mkdir -p "$out"
name=$(basename "$image" .pgm)
echo "== encode and decode $image at $rate bits per pixel" >&2
build/release/examples/wsq_roundtrip "$image" "$rate" "$out/$name"
