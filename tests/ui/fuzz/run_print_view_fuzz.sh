#!/usr/bin/env bash
# Builds the print view reader fuzz target with clang and runs it for a fixed time.
#   run_print_view_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-10}"
here="$src/tests/ui/fuzz"
source "$src/tests/support/libfuzzer.sh"
name=print_view
bin="$work/print_view_fuzz"
sources=("$here/print_view_fuzz.cpp" "$src/ui/print_view.cpp" "$src/platform/numbers.cpp" "$src/platform/files.cpp")
deps=("$src"/ui/print_view.h "$src"/render/canvas.h "$src"/platform/*.h)
flags=(-I "$src")
libs=()
fuzz_check_clang
mkdir -p "$work"
fuzz_build
fuzz_run "$seconds" 4096 "$here/print_view_seeds" -dict="$src/tests/engine/fuzz/hpgl.dict"
