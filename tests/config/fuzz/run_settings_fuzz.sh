#!/usr/bin/env bash
# Builds the settings fuzz target with clang and runs it for a fixed time.
#   run_settings_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-20}"
here="$src/tests/config/fuzz"
source "$src/tests/support/libfuzzer.sh"
name=settings
bin="$work/settings_fuzz"
sources=("$here/settings_fuzz.cpp" "$src/config/settings_keys.cpp" "$src/platform/ini_file.cpp"
         "$src/platform/numbers.cpp" "$src/platform/files.cpp")
deps=("$src"/config/*.h "$src"/config/settings_keys.def "$src"/platform/*.h)
flags=(-I "$src")
libs=()
fuzz_check_clang
mkdir -p "$work"
fuzz_build
fuzz_run "$seconds" 1024 "$here/seeds"
