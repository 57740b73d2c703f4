#!/usr/bin/env bash
# Builds the reader fuzz target with clang and runs it for a fixed time.
#   run_reader_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-20}"
here="$src/tests/engine/fuzz"
source "$src/tests/support/libfuzzer.sh"
name=reader
bin="$work/reader_fuzz"
sources=("$here/reader_fuzz.cpp" "$src/engine/plot_reader.cpp" "$src/engine/plot_writer.cpp" "$src/engine/machine_marks.cpp"
         "$src/engine/point_filters.cpp" "$src/engine/vcut.cpp" "$src/engine/stroke_font.cpp"
         "$src/engine/legacy/legacy_settings.cpp" "$src/engine/legacy/legacy_reader.cpp"
         "$src/engine/legacy/legacy_writer.cpp" "$src/platform/numbers.cpp" "$src/platform/files.cpp")
deps=("$src"/engine/*.h "$src"/engine/legacy/*.h "$src"/platform/*.h)
flags=(-I "$src")
libs=()
fuzz_check_clang
mkdir -p "$work"
fuzz_build
fuzz_run "$seconds" 4096 "$here/seeds" -dict="$here/hpgl.dict"
