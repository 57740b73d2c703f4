#!/usr/bin/env bash
# Inkjet-cutting job benchmark: raster, nozzle words and packets for every
# page part of the fabric-s marker (17 m), packets to /dev/null. Prints time
# and peak memory.
#
#   bench/ic_link.sh          (uses build/release; BUILD_DIR=... to change)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/release}"
data="${MARKER_DIR:-$root/../shared/data}"
marker="$data/marker-fabric-s.plt"
[ -r "$marker" ] || { echo "ic_link: $marker missing" >&2; exit 1; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLOTDESK_TESTS=OFF -DPLOTDESK_BENCH=ON \
    -DPLOTDESK_WITH_QT=OFF >/dev/null
fi
cmake --build "$build" -j2 --target plotdesk-bench-ic >/dev/null

measure() {  # prints "seconds peak-MB" of a command
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
  awk '{ printf "%.2f s, peak memory %.1f MB\n", $1, $2 / 1024 }' "$work/time"
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/plotdesk-bench-ic" "$marker"
printf 'plotdesk ic job (whole run): %s\n' "$(measure "$build/bench/plotdesk-bench-ic" "$marker")"
