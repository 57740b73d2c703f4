#!/usr/bin/env bash
# Builds the controller demultiplexer fuzz target with clang and runs it for a fixed time.
#   run_demux_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-20}"
here="$src/tests/Controller/fuzz"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "controller fuzz skipped: clang++ is not installed (scripts/bootstrap installs clang and libclang-rt-dev)"
  exit 77
fi
mkdir -p "$work/corpus"
bin="$work/demux_fuzz"
sources=("$here/demux_fuzz.cpp" "$src"/Controller/*.cpp "$src/tools/controller_sim/controller_sim.cpp"
         "$src/platform/clock.cpp" "$src/platform/net_guard.cpp" "$src/platform/event_loop.cpp"
         "$src/platform/tcp_listener.cpp" "$src/platform/tcp_connection.cpp" "$src/platform/numbers.cpp")
stale=0
[ -x "$bin" ] || stale=1
for f in "${sources[@]}" "$src"/Controller/*.h "$here"/../*.h "$src"/platform/*.h; do
  [ "$f" -nt "$bin" ] && stale=1
done
if [ "$stale" -eq 1 ]; then
  if ! clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
      -I "$src" -I "$src/Controller/include" "${sources[@]}" -o "$bin.tmp" 2>"$work/build.log"; then
    if grep -q "libclang_rt.fuzzer\|cannot find.*fuzzer" "$work/build.log"; then
      echo "controller fuzz skipped: the clang fuzzer runtime is missing (install libclang-rt-dev)"
      exit 77
    fi
    cat "$work/build.log"
    exit 1
  fi
  mv "$bin.tmp" "$bin"
fi
cd "$work"
# libFuzzer reports findings with 77 by default, which ctest would take for "skipped".
exec "$bin" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=1024 -timeout=10 \
  -error_exitcode=1 -timeout_exitcode=1 \
  -print_final_stats=1 corpus
