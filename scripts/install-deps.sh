#!/usr/bin/env bash
# Installs the Debian packages ridgepak needs to build, test and run its tools.
# Idempotent: does nothing (quickly) when every package is present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ clang libclang-rt-14-dev cmake ninja-build pkg-config git ccache
  # test and benchmark frameworks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # picture formats
  libtiff-dev libpng-dev zlib1g-dev libjpeg62-turbo-dev libopenjp2-7-dev libgif-dev
  libmng-dev libraw-dev
  # command-line tool
  libcli11-dev nlohmann-json3-dev
  # property forms and file dialogs in a real window, and a display for their tests
  libfltk1.3-dev xvfb xauth
  # locale sources: the forms' number texts are tested under a decimal-comma locale
  locales
  # independent peers the tests check our files against
  libtiff-tools netpbm imagemagick libopenjp2-tools
  # the Python package: binding, numpy and Pillow, archive conversion on Dask, its tests
  python3-dev pybind11-dev python3-numpy python3-pil python3-pytest python3-dask
  python3-distributed python3-venv python3-pip
)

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
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
