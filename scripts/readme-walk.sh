#!/usr/bin/env bash
# Follows the README as a newcomer would: clones the repository's HEAD (committed work only)
# into a clean folder and runs every ```sh block of README.md there, line by line in the
# order written, with `set -e`. So that the machine is not changed, the walk installs into a
# scratch prefix instead of /usr/local (and runs nothing with sudo), and stands in for what
# the root install does to the loader's cache with LD_LIBRARY_PATH. Left out: the lines that
# are the test stages themselves (scripts/test.sh, scripts/fuzz.sh, building and running
# every test, running a test executable) and the benchmarks (minutes of timing). Then a second build must find nothing
# to do, and the uninstall must have left nothing behind.
#   scripts/readme-walk.sh [WORK_FOLDER]     (default build/readme-walk, removed on success)
# Compilations come from ccache when the repository was built before.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$root/build/readme-walk}
[[ $work == /* ]] || work=$(pwd)/$work

rm -rf "$work"
mkdir -p "$work"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git clone --quiet --no-hardlinks "$root" "$work/clone"
else
  # Not a git checkout (an unpacked archive): a copy without the build trees.
  mkdir -p "$work/clone"
  tar -C "$root" --exclude=./build -cf - . | tar -C "$work/clone" -xf -
fi
prefix=$work/prefix

# The README's shell lines, continuation lines joined.
awk '
  /^```sh[ \t]*$/ { inside = 1; next }
  /^```/ { inside = 0; next }
  inside {
    line = line $0
    if (line ~ /\\$/) { sub(/\\$/, "", line); next }
    print line
    line = ""
  }' "$work/clone/README.md" > "$work/readme-lines"

{
  echo "set -euxo pipefail"
  while IFS= read -r line; do
    case "$line" in
      scripts/test.sh*|scripts/fuzz.sh*|*"ctest --preset"*|build/release/bench/*|*build/release/tests/*)
        echo "# left out: $line"; continue ;;
    esac
    line=${line//sudo /}
    line=${line//\/usr\/local/$prefix}
    printf '%s\n' "$line"
  done < "$work/readme-lines"
} > "$work/walk.sh"

echo "readme-walk: $(grep -vc '^#\|^set ' "$work/walk.sh") lines of README.md in $work/clone" >&2
cd "$work/clone"
export CCACHE_BASEDIR=$root
# A bare Debian machine's search path (no interpreter shims of a developer's own), then the install.
export PATH=$prefix/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export LD_LIBRARY_PATH=$prefix/lib
# Debian's python3 reads /usr/local/lib/python3.X/dist-packages; the scratch prefix's stands in.
export PYTHONPATH=$prefix/lib/python3.11/dist-packages
bash "$work/walk.sh"

# Building again with nothing changed does nothing (no relinks), even after a reconfigure.
cmake --preset release >/dev/null
again=$(cmake --build --preset release --target ridgepak_installables wsq_roundtrip)
if ! grep -q "no work to do" <<<"$again"; then
  echo "readme-walk: a second build with nothing changed did work:" >&2
  echo "$again" >&2
  exit 1
fi

# After the README's uninstall step nothing of ours is left in the prefix.
left=$(find "$prefix" -type f 2>/dev/null | grep -v 'install_manifest' || true)
if [ -n "$left" ]; then
  echo "readme-walk: left behind after uninstall:" >&2
  echo "$left" >&2
  exit 1
fi
echo "readme-walk: every README step worked" >&2
rm -rf "$work"
