#!/usr/bin/env bash
# Builds the import fuzz target with clang and runs it for a fixed time.
#   run_import_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-20}"
here="$src/tests/ovhpgl/fuzz"
source "$src/tests/support/libfuzzer.sh"
name=import
bin="$work/import_fuzz"
sources=("$here/import_fuzz.cpp" "$src"/ovhpgl/plugin/command_reader.cpp "$src"/ovhpgl/plugin/hpgl_import.cpp
         "$src"/ovhpgl/plugin/hpgl_export.cpp "$src"/ovhpgl/memkernel/*.cpp)
deps=("$src"/ovhpgl/*/*.h)
flags=(-DOVHPGL_SOURCE_FONT="\"$src/data/QKHZK.dat\"" -I "$src")
libs=(-ldl)
fuzz_check_clang
mkdir -p "$work"
fuzz_build
fuzz_run "$seconds" 4096 "$here/seeds" -dict="$here/hpgl.dict"
