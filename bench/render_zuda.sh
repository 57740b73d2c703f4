#!/usr/bin/env bash
# Times plotdesk-render drawing the fabric-b marker through the rendering
# library into a PNG (and an SVG), best of five runs each. The marker is
# 2.8 MB of HPGL, 718 304 x 68 000 plot units (18 m x 1.7 m).
#
#   bench/render_zuda.sh      (release build in build/zuda-bench; BUILD_DIR=... to change)
#
# Pixel sizes: --divisor 40 is one pixel per millimetre (about 25 dpi, 17 958 x
# 1 705 pixels). Finer scales do not fit: the library holds device coordinates
# within 32 700, so about 56 dpi is the finest this marker can be drawn whole.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/zuda-bench}"
data="${MARKER_DIR:-$root/../shared/data}"
marker="$data/marker-fabric-b.plt"
[ -r "$marker" ] || { echo "render_zuda: $marker missing" >&2; exit 1; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLOTDESK_TESTS=OFF -DPLOTDESK_WITH_QT=OFF >/dev/null
fi
cmake --build "$build" -j2 --target plotdesk-render >/dev/null
render="$build/zuda/plotdesk-render"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

best_ms() {
  local best=""
  for _ in 1 2 3 4 5; do
    local start end ms
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

for args in "--divisor 40 --keep-axes -o $work/m40.png" "--divisor 200 --keep-axes -o $work/m200.png" \
            "--divisor 40 --keep-axes -o $work/m40.svg"; do
  ms=$(best_ms "$render" "$marker" $args)
  out="${args##* }"
  size=""
  if [[ "$out" == *.png ]]; then
    size=$(python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(24); print('%dx%d' % struct.unpack('>II', d[16:24]))" "$out")
  fi
  printf 'plotdesk-render %-40s %6d ms  %s\n' "${args% -o *}" "$ms" "$size"
done
