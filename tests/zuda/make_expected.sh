#!/bin/sh
# Redraws tests/zuda/data/small.png, the stored picture of small.plt, with the
# render command of a build folder (default build/h6). Look at the new picture
# before committing it.
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build/h6}
"$build/zuda/plotdesk-render" "$repo/tests/zuda/data/small.plt" -o "$repo/tests/zuda/data/small.png" \
  --divisor 20 --keep-axes --highlight
echo "make_expected: tests/zuda/data/small.png written"
