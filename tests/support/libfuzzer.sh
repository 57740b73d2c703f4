# Shared steps of the libFuzzer runs, sourced by each folder's fuzz script.
# The script sets `name`, `bin`, `work` and the arrays `sources` (compiled),
# `deps` (headers and data that make the target stale), `flags` (before the
# sources) and `libs` (after them), then calls fuzz_build and fuzz_run.
# A missing clang or fuzzer runtime skips the test (77); a finding, a crash or
# a time-out fails it.

fuzz_check_clang() {
  if ! command -v clang++ >/dev/null 2>&1; then
    echo "$name fuzz skipped: clang++ is not installed (scripts/bootstrap installs clang and libclang-rt-dev)"
    exit 77
  fi
}

# Builds `bin` when it is missing or older than a source or a dependency.
fuzz_build() {
  local stale=0 f
  [ -x "$bin" ] || stale=1
  for f in "${sources[@]}" "${deps[@]}"; do
    [ "$f" -nt "$bin" ] && stale=1
  done
  [ "$stale" -eq 1 ] || return 0
  if ! clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
      "${flags[@]}" "${sources[@]}" "${libs[@]}" -o "$bin.tmp" 2>"$work/build.log"; then
    if grep -q "libclang_rt.fuzzer\|cannot find.*fuzzer" "$work/build.log"; then
      echo "$name fuzz skipped: the clang fuzzer runtime is missing (install libclang-rt-dev)"
      exit 77
    fi
    cat "$work/build.log"
    exit 1
  fi
  mv "$bin.tmp" "$bin"
}

# fuzz_run SECONDS MAX_LEN SEEDS_DIR [more libFuzzer options]; SEEDS_DIR may be "".
fuzz_run() {
  local seconds="$1" maxlen="$2" seeds="$3"
  shift 3
  local dirs=(corpus)
  [ -z "$seeds" ] || dirs+=("$seeds")
  mkdir -p "$work/corpus"
  cd "$work"
  # A finding exits 1: libFuzzer's own default (77) would read as "skipped".
  # A fixed seed makes the short run of the test command the same every time;
  # PLOTDESK_FUZZ_SEED=0 (random) and a longer time explore further.
  exec "$bin" -max_total_time="$seconds" -max_len="$maxlen" -rss_limit_mb=1024 -timeout=10 \
    -seed="${PLOTDESK_FUZZ_SEED:-1}" -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 "$@" "${dirs[@]}"
}
