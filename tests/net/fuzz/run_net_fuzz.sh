#!/usr/bin/env bash
# Builds the network input fuzz target with clang and runs it for a fixed time.
#   run_net_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang++ or its fuzzer runtime is missing.
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-20}"
here="$src/tests/net/fuzz"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "net fuzz skipped: clang++ is not installed (scripts/bootstrap installs clang and libclang-rt-dev)"
  exit 77
fi
mkdir -p "$work/corpus"
bin="$work/net_fuzz"
sources=("$here/net_input_fuzz.cpp" "$src/net/status_text.cpp" "$src/net/plot_receiver.cpp"
         "$src/platform/tcp_listener.cpp" "$src/platform/tcp_connection.cpp" "$src/platform/event_loop.cpp"
         "$src/platform/clock.cpp" "$src/platform/net_guard.cpp" "$src/platform/numbers.cpp")
stale=0
[ -x "$bin" ] || stale=1
for f in "${sources[@]}" "$src"/net/*.h "$src"/platform/*.h; do
  [ "$f" -nt "$bin" ] && stale=1
done
if [ "$stale" -eq 1 ]; then
  if ! clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
      -I "$src" "${sources[@]}" -o "$bin.tmp" 2>"$work/build.log"; then
    if grep -q "libclang_rt.fuzzer\|cannot find.*fuzzer" "$work/build.log"; then
      echo "net fuzz skipped: the clang fuzzer runtime is missing (install libclang-rt-dev)"
      exit 77
    fi
    cat "$work/build.log"
    exit 1
  fi
  mv "$bin.tmp" "$bin"
fi
cd "$work"
# A finding fails the test; 77 (libFuzzer's default) would read as skipped.
exec "$bin" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=1024 -timeout=10 \
  -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 corpus "$here/seeds"
