#!/usr/bin/env bash
# Builds the controller demultiplexer fuzz target with clang and runs it for a fixed time.
#   run_demux_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-20}"
here="$src/tests/Controller/fuzz"
source "$src/tests/support/libfuzzer.sh"
name=controller
bin="$work/demux_fuzz"
sources=("$here/demux_fuzz.cpp" "$src"/Controller/*.cpp "$src/tools/controller_sim/controller_sim.cpp"
         "$src/platform/clock.cpp" "$src/platform/net_guard.cpp" "$src/platform/event_loop.cpp"
         "$src/platform/tcp_listener.cpp" "$src/platform/tcp_connection.cpp" "$src/platform/numbers.cpp"
         "$src/platform/crc.cpp" "$src/platform/ini_file.cpp" "$src/platform/files.cpp")
deps=("$src"/Controller/*.h "$here"/../*.h "$src"/platform/*.h)
flags=(-I "$src" -I "$src/Controller/include")
libs=()
fuzz_check_clang
mkdir -p "$work"
fuzz_build
fuzz_run "$seconds" 4096 ""
