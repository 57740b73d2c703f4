#!/usr/bin/env bash
# Builds the network input fuzz target with clang and runs it for a fixed time.
#   run_net_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-20}"
here="$src/tests/net/fuzz"
source "$src/tests/support/libfuzzer.sh"
name=net
bin="$work/net_fuzz"
sources=("$here/net_input_fuzz.cpp" "$src/net/status_text.cpp" "$src/net/plot_receiver.cpp"
         "$src/platform/tcp_listener.cpp" "$src/platform/tcp_connection.cpp" "$src/platform/event_loop.cpp"
         "$src/platform/clock.cpp" "$src/platform/net_guard.cpp" "$src/platform/numbers.cpp")
deps=("$src"/net/*.h "$src"/platform/*.h)
flags=(-I "$src")
libs=()
fuzz_check_clang
mkdir -p "$work"
fuzz_build
fuzz_run "$seconds" 8192 "$here/seeds"
