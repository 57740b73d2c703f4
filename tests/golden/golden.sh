#!/usr/bin/env bash
# One case of the golden dispose corpus: a fresh program folder gets the case's
# settings, `plotdesk dispose` runs on a copy of its input, and the page files,
# printed lines, exit code and error lines are compared with expected/
# ("check") or written there ("record", after two identical runs).
#
#   golden.sh check|record PLOTDESK CASE_DIR
#
# Exit codes: 0 same, 1 different (or the case is broken), 2 usage,
# 77 skipped because a referenced input beside the repository is missing.
set -euo pipefail

usage() {
  echo "usage: golden.sh check|record PLOTDESK CASE_DIR" >&2
  exit 2
}
[ $# -eq 3 ] || usage
mode=$1
bin=$2
case_dir=${3%/}
[ "$mode" = check ] || [ "$mode" = record ] || usage
[ -x "$bin" ] || { echo "golden: $bin is not an executable" >&2; exit 2; }
[ -f "$case_dir/settings.txt" ] || { echo "golden: $case_dir has no settings.txt" >&2; exit 2; }

readonly skip_code=77
readonly stamp=20260101_120000
readonly digest_limit=300000 # bytes of page files above which only digests are kept
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
name=$(basename "$case_dir")
expected=$case_dir/expected
# The stroke font comes from this source tree whichever binary runs.
export LC_ALL=C PLOTDESK_DATA_DIR=$repo/data PLOTDESK_LOOPBACK_ONLY=1
unset PLOTDESK_HOME

# The input: a file in the case folder or a path relative to the repository's
# parent folder (the shared data lies beside the repository).
if [ -f "$case_dir/input.ref" ]; then
  ref=$(head -n 1 "$case_dir/input.ref")
  src=$repo/../$ref
  if [ ! -f "$src" ]; then
    echo "$name: skipped, the referenced input $ref is not beside the repository"
    exit $skip_code
  fi
else
  shopt -s nullglob
  inputs=("$case_dir"/input.*)
  shopt -u nullglob
  [ ${#inputs[@]} -eq 1 ] || { echo "$name: needs exactly one input.* or an input.ref" >&2; exit 1; }
  src=${inputs[0]}
fi
ext=
case "$(basename "$src")" in *.*) ext=.${src##*.} ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Replaces every occurrence of $2 by $3 on each line of stdin.
replace() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\n' "${line//"$1"/$2}"
  done
}

# Disposes the input once into $1: out/, printed.txt, stderr.txt, exit-code.txt.
dispose_once() {
  local run=$1 section key value rc=0
  mkdir -p "$run/in" "$run/out"
  cp "$src" "$run/in/input$ext" # the source is copied: code conversion rewrites it
  "$bin" --home "$run/home" --init >/dev/null
  while read -r section key value || [ -n "$section" ]; do
    case "$section" in '' | '#'*) continue ;; esac
    "$bin" --home "$run/home" config set "$section" "$key" "$value" >/dev/null ||
      { echo "$name: cannot apply the setting '$section $key $value'" >&2; exit 1; }
  done <"$case_dir/settings.txt"
  "$bin" --home "$run/home" dispose "$run/in/input$ext" --out "$run/out" --timestamp $stamp \
    >"$run/stdout" 2>"$run/stderr" || rc=$?
  replace "$run/out" @OUT@ <"$run/stdout" >"$run/printed.txt"
  replace "$run/in" @IN@ <"$run/stderr" >"$run/stderr.txt"
  echo $rc >"$run/exit-code.txt"
}

# "name size sha256" of every page file in folder $1.
digests() {
  local f
  for f in $(cd "$1" && ls -A); do
    printf '%s %s %s\n' "$f" "$(stat -c %s "$1/$f")" "$(sha256sum <"$1/$f" | cut -d' ' -f1)"
  done
}

# Expected page file names (every file in expected/ but the record files).
expected_pages() {
  (cd "$expected" && ls -A) | grep -v -x -e printed.txt -e stderr.txt -e exit-code.txt -e digests.txt || true
}

if [ "$mode" = record ]; then
  dispose_once "$work/a"
  dispose_once "$work/b"
  for f in printed.txt stderr.txt exit-code.txt; do
    cmp -s "$work/a/$f" "$work/b/$f" || { echo "$name: $f differs between two runs" >&2; exit 1; }
  done
  diff -r "$work/a/out" "$work/b/out" >/dev/null || { echo "$name: the page files differ between two runs" >&2; exit 1; }
  rm -rf "$expected"
  mkdir -p "$expected"
  cp "$work/a/printed.txt" "$expected/"
  [ -s "$work/a/stderr.txt" ] && cp "$work/a/stderr.txt" "$expected/"
  [ "$(cat "$work/a/exit-code.txt")" = 0 ] || cp "$work/a/exit-code.txt" "$expected/"
  # Large outputs, and any output of a referenced input, keep only digests.
  total=$(du -sb "$work/a/out" | cut -f1)
  if [ "$total" -gt $digest_limit ] || [ -f "$case_dir/input.ref" ]; then
    digests "$work/a/out" >"$expected/digests.txt"
  elif [ -n "$(ls -A "$work/a/out")" ]; then
    cp "$work/a/out/"* "$expected/"
  fi
  echo "$name: recorded $(ls -A "$work/a/out" | wc -l) page files, exit code $(cat "$work/a/exit-code.txt")"
  exit 0
fi

[ -d "$expected" ] || { echo "$name: nothing recorded in $expected" >&2; exit 1; }
dispose_once "$work/a"
got=$work/a
failures=0
differs() {
  echo "$name: $*"
  failures=$((failures + 1))
}

want_rc=0
[ -f "$expected/exit-code.txt" ] && want_rc=$(cat "$expected/exit-code.txt")
[ "$(cat "$got/exit-code.txt")" = "$want_rc" ] || differs "exit code $(cat "$got/exit-code.txt"), expected $want_rc"

touch "$work/none"
want_err=$work/none
[ -f "$expected/stderr.txt" ] && want_err=$expected/stderr.txt
diff -u --label expected/stderr.txt --label actual "$want_err" "$got/stderr.txt" || differs "the error lines differ"
diff -u --label expected/printed.txt --label actual "$expected/printed.txt" "$got/printed.txt" ||
  differs "the printed lines differ"

if [ -f "$expected/digests.txt" ]; then
  digests "$got/out" >"$work/digests.txt"
  diff -u --label expected/digests.txt --label actual "$expected/digests.txt" "$work/digests.txt" ||
    differs "the page files differ (name size sha256)"
else
  (cd "$got/out" && ls -A) >"$work/got-names"
  expected_pages >"$work/want-names"
  diff -u --label "expected page files" --label actual "$work/want-names" "$work/got-names" ||
    differs "the page file names differ"
  while read -r page; do
    [ -f "$got/out/$page" ] || continue
    if ! cmp "$expected/$page" "$got/out/$page"; then
      differs "$page differs"
      diff -u --text --label "expected/$page" --label actual "$expected/$page" "$got/out/$page" | head -n 40 || true
    fi
  done <"$work/want-names"
fi

if [ $failures -gt 0 ]; then
  echo "$name: $failures differences (tests/golden/regenerate.sh rewrites expected/ after a deliberate change)"
  exit 1
fi
echo "$name: same"
