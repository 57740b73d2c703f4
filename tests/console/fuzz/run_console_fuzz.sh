#!/usr/bin/env bash
# Builds the console input fuzz target with clang and runs it for a fixed time.
#   run_console_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-20}"
here="$src/tests/console/fuzz"
source "$src/tests/support/libfuzzer.sh"
name=console
bin="$work/console_fuzz"
sources=("$here/console_input_fuzz.cpp" "$src/console/plc_frames.cpp" "$src/console/command_link.cpp"
         "$src/platform/numbers.cpp")
deps=("$src"/console/*.h "$src"/platform/numbers.h)
flags=(-I "$src")
libs=()
fuzz_check_clang
mkdir -p "$work"
fuzz_build
fuzz_run "$seconds" 1024 "$here/seeds"
