#!/usr/bin/env bash
# Builds the import fuzz target with clang and runs it for a fixed time.
#   run_import_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-20}"
here="$src/tests/ovhpgl/fuzz"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "import fuzz skipped: clang++ is not installed (scripts/bootstrap installs clang and libclang-rt-dev)"
  exit 77
fi
mkdir -p "$work/corpus"
bin="$work/import_fuzz"
sources=("$here/import_fuzz.cpp" "$src"/ovhpgl/plugin/command_reader.cpp "$src"/ovhpgl/plugin/hpgl_import.cpp
         "$src"/ovhpgl/plugin/hpgl_export.cpp "$src"/ovhpgl/memkernel/*.cpp)
stale=0
[ -x "$bin" ] || stale=1
for f in "${sources[@]}" "$src"/ovhpgl/*/*.h; do
  [ "$f" -nt "$bin" ] && stale=1
done
if [ "$stale" -eq 1 ]; then
  if ! clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
      -DOVHPGL_SOURCE_FONT="\"$src/data/QKHZK.dat\"" -I "$src" "${sources[@]}" -ldl -o "$bin.tmp" \
      2>"$work/build.log"; then
    if grep -q "libclang_rt.fuzzer\|cannot find.*fuzzer" "$work/build.log"; then
      echo "import fuzz skipped: the clang fuzzer runtime is missing (install libclang-rt-dev)"
      exit 77
    fi
    cat "$work/build.log"
    exit 1
  fi
  mv "$bin.tmp" "$bin"
fi
cd "$work"
# A finding fails the test; 77 (libFuzzer's default) would read as skipped.
exec "$bin" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=1024 -timeout=10 \
  -error_exitcode=1 -timeout_exitcode=1 \
  -dict="$here/hpgl.dict" -print_final_stats=1 corpus "$here/seeds"
