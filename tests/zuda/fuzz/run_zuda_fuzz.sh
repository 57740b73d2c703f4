#!/usr/bin/env bash
# Builds the rendering library's fuzz target with clang and runs it for a fixed time.
#   run_zuda_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-20}"
here="$src/tests/zuda/fuzz"
source "$src/tests/support/libfuzzer.sh"
name=zuda
bin="$work/zuda_fuzz"
sources=("$here/zuda_fuzz.cpp" "$src"/zuda/core/numbers.cpp "$src"/zuda/core/normalise.cpp "$src"/zuda/core/label_text.cpp
         "$src"/zuda/core/stroke_font.cpp "$src"/zuda/core/convert.cpp "$src"/zuda/core/draw.cpp "$src"/zuda/core/contours.cpp)
deps=("$src"/zuda/core/*.h "$src"/zuda/core/*.inc)
flags=(-I "$src" -I "$src/zuda/include")
libs=()
fuzz_check_clang
mkdir -p "$work"
fuzz_build
fuzz_run "$seconds" 4096 "$here/seeds" -dict="$here/zuda.dict"
