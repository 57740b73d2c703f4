#!/usr/bin/env bash
# Builds the rendering library's fuzz target with clang and runs it for a fixed time.
#   run_zuda_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-20}"
here="$src/tests/zuda/fuzz"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "zuda fuzz skipped: clang++ is not installed (scripts/bootstrap installs clang and libclang-rt-dev)"
  exit 77
fi
mkdir -p "$work/corpus"
bin="$work/zuda_fuzz"
core="$src/zuda/core"
sources=("$here/zuda_fuzz.cpp" "$core/numbers.cpp" "$core/normalise.cpp" "$core/label_text.cpp"
         "$core/stroke_font.cpp" "$core/convert.cpp" "$core/draw.cpp" "$core/contours.cpp")
stale=0
[ -x "$bin" ] || stale=1
for f in "${sources[@]}" "$core"/*.h "$core"/*.inc; do
  [ "$f" -nt "$bin" ] && stale=1
done
if [ "$stale" -eq 1 ]; then
  if ! clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
      -I "$src" -I "$src/zuda/include" "${sources[@]}" -o "$bin.tmp" 2>"$work/build.log"; then
    if grep -q "libclang_rt.fuzzer\|cannot find.*fuzzer" "$work/build.log"; then
      echo "zuda fuzz skipped: the clang fuzzer runtime is missing (install libclang-rt-dev)"
      exit 77
    fi
    cat "$work/build.log"
    exit 1
  fi
  mv "$bin.tmp" "$bin"
fi
cd "$work"
exec "$bin" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=1024 -timeout=10 \
  -dict="$here/zuda.dict" -print_final_stats=1 corpus "$here/seeds"
