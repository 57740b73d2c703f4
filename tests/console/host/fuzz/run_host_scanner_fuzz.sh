#!/usr/bin/env bash
# Builds the host command scanner fuzz target with clang and runs it for a fixed time.
#   run_host_scanner_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-20}"
here="$src/tests/console/host/fuzz"
source "$src/tests/support/libfuzzer.sh"
name=host_scanner
bin="$work/host_scanner_fuzz"
sources=("$here/host_scanner_fuzz.cpp" "$src/console/host/host_scanner.cpp" "$src/platform/numbers.cpp")
deps=("$src"/console/host/host_scanner.h "$src"/platform/numbers.h)
flags=(-I "$src")
libs=()
fuzz_check_clang
mkdir -p "$work"
fuzz_build
fuzz_run "$seconds" 400 "$here/seeds" -dict="$here/host.dict"
