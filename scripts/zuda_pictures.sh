#!/bin/sh
# Draws the pictures of the rendering library shown in docs/architecture.md:
# the fabric-b marker through plotdesk-render, outer contours highlighted.
#
#   scripts/zuda_pictures.sh [BUILD_DIR]     (default build/h6)
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/h6}
marker=${MARKER_DIR:-$repo/../shared/data}/marker-fabric-b.plt
[ -r "$marker" ] || { echo "zuda_pictures: $marker missing" >&2; exit 1; }
cmake --build "$build" --target plotdesk-render >/dev/null
"$build/zuda/plotdesk-render" "$marker" -o "$repo/docs/images/zuda-marker-fabric-b.png" \
  --divisor 400 --keep-axes --highlight
echo "zuda_pictures: docs/images/zuda-marker-fabric-b.png written"
