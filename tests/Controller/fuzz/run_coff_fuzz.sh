#!/usr/bin/env bash
# Builds the COFF reader fuzz target with clang and runs it for a fixed time.
#   run_coff_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-20}"
here="$src/tests/Controller/fuzz"
source "$src/tests/support/libfuzzer.sh"
name=coff
bin="$work/coff_fuzz"
sources=("$here/coff_fuzz.cpp" "$src/Controller/coff_image.cpp")
deps=("$src/Controller/coff_image.h" "$src/platform/unique_fd.h")
flags=(-I "$src" -I "$src/Controller/include")
libs=()
fuzz_check_clang
mkdir -p "$work"
fuzz_build
fuzz_run "$seconds" 4096 "$here/coff_seeds"
