#!/usr/bin/env bash
# Installs the Debian packages ridgepak needs. Idempotent: does nothing (quickly) when every
# package of the set is present.
#   scripts/install-deps.sh demo   build and run the libraries, the tool, the modules, the example
#   scripts/install-deps.sh test   demo + the tests, benchmarks, peers, display and locale
#   scripts/install-deps.sh fuzz   demo + clang for the libFuzzer targets
#   scripts/install-deps.sh        everything (demo + test + fuzz)
set -euo pipefail

# One block per set; add a package on its own line, or a group on one line with a comment.
DEMO=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache
  # picture formats
  libtiff-dev libpng-dev zlib1g-dev libjpeg62-turbo-dev libopenjp2-7-dev libgif-dev
  libmng-dev libraw-dev
  # command-line tool
  libcli11-dev nlohmann-json3-dev
)
TEST=(
  # test and benchmark frameworks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # property forms and file dialogs in a real window, and a display for their tests
  libfltk1.3-dev xvfb xauth
  # locale sources: the forms' number texts are tested under a decimal-comma locale
  locales
  # codecs the WSQ comparison benchmark measures against (linked into it only)
  libopenjph-dev
  # independent peers the tests check our files against
  libtiff-tools netpbm imagemagick libopenjp2-tools
  # ImageMagick's Windows metafile reader, a peer of our metafile player
  libmagickcore-6.q16-6-extra
  # the Python package: binding, numpy and Pillow, archive conversion on Dask, its tests
  python3-dev pybind11-dev python3-numpy python3-pil python3-pytest python3-dask
  python3-distributed python3-venv python3-pip
)
FUZZ=(
  # libFuzzer
  clang libclang-rt-14-dev
)

case "${1:-all}" in
  demo) PACKAGES=("${DEMO[@]}") ;;
  test) PACKAGES=("${DEMO[@]}" "${TEST[@]}") ;;
  fuzz) PACKAGES=("${DEMO[@]}" "${FUZZ[@]}") ;;
  all) PACKAGES=("${DEMO[@]}" "${TEST[@]}" "${FUZZ[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [demo|test|fuzz|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2
    exit 1
  fi
fi
echo "install-deps: installing ${missing[*]} and what they need (apt shows its progress)" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
