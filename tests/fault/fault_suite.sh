#!/usr/bin/env bash
# Fault injection against a headless server station and the cutter simulator,
# both on 127.0.0.1. The station is killed at random and at chosen moments,
# its folders are removed, made read-only or filled, and files arrive slowly.
# Every case checks what reached the machine against a clean dispose of the
# same sources: every page exactly once and byte for byte.
#
#   fault_suite.sh [--short|--long] PLOTDESK PLOTDESK_MACHINE [CASE...]
#
# --short (default) kills the station 10 times at random, --long 50 times
# and also tries the slow writer on an inotify watch. The cases run side by
# side (they mostly wait on the link's pauses), each in a folder and with a
# machine of its own. Exit code 0 when every case held, 1 otherwise. Only
# processes started here are ever signalled.
set -uo pipefail

kills=10
long=
case "${1:-}" in
  --short) shift ;;
  --long) kills=50; long=1; shift ;;
esac
[ $# -ge 2 ] || { echo "usage: fault_suite.sh [--short|--long] PLOTDESK PLOTDESK_MACHINE [CASE...]" >&2; exit 2; }
bin=$(readlink -f "$1")
sim_bin=$(readlink -f "$2")
shift 2
only=("$@")
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
markers=()
for m in "$repo/../shared/data/marker-fabric-s.plt" "$repo/../shared/data/marker-fabric-b.plt"; do
  [ -f "$m" ] && markers+=("$(readlink -f "$m")")
done
export LC_ALL=C PLOTDESK_LOOPBACK_ONLY=1 PLOTDESK_DATA_DIR=$repo/data
unset PLOTDESK_HOME

root=$(mktemp -d "${TMPDIR:-/tmp}/plotdesk-fault-XXXXXX")
pids=()
mounts=()
failures=0
# Each case stops what it started: its station, its machine, its mounts.
stop_started() {
  local p m
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
  pids=()
  mounts=()
}

say() { printf '%s\n' "$*"; }
fail() {
  say "  FAIL: $*"
  failures=$((failures + 1))
}

# ---- Sources -------------------------------------------------------------------

# A small plot file of its own: a seeded random walk of 300 vertices (so its
# page is over 2 KB) and a label; to standard output when `out` is "-".
small_source() { # out seed
  if [ "$1" != - ]; then
    small_source - "$2" >"$1"
    return
  fi
  awk -v seed="$2" 'BEGIN {
    srand(seed); x = 4000 + int(rand() * 8000); y = 4000 + int(rand() * 8000)
    printf "IN;SP1;PU%d,%d;PD", x, y
    for (i = 0; i < 300; i++) {
      x += int(rand() * 200) - 100; y += int(rand() * 200) - 100
      printf "%s%d,%d", (i ? "," : ""), x, y
    }
    printf ";PU;LBjob %d\003;PU0,0;SP0;\n", seed
  }'
}

# ---- A station and its machine ---------------------------------------------------

# new_home DIR [key=value ...]: a program folder with the link to the machine
# on $port and the given settings ("SECTION KEY VALUE" triples as arguments).
new_home() {
  local home=$1
  shift
  "$bin" --home "$home" --init >/dev/null || return 1
  local -a keys=(
    QR_TransferType Transfer_Type 4
    QR_Modbus Ethernet_IP 127.0.0.1
    QR_Modbus Ethernet_Port "$port"
    QR_OptionSet SoftwareMutex 0
    QR_OptionSet Dispose_DelayTime 0
    QR_OptionSet Transfer_DelayTime 0
    QR_OptionSet Print_Unfinished 1
    QR_OptionSet Save_PrintedFile_Enabled 1
    QR_Split_Page Split_Page_Enabled 1
    QR_Split_Page File_Type 0
    QR_Split_Page Split_AlignType 2
    QR_Split_Page Page_Length 1500
    QR_Split_Page Page_Width 1200
    QR_FontDispose FontDispose_Enabled 1
    "$@")
  local i
  for ((i = 0; i < ${#keys[@]}; i += 3)); do
    "$bin" --home "$home" config set "${keys[i]}" "${keys[i + 1]}" "${keys[i + 2]}" >/dev/null ||
      { say "  cannot set ${keys[*]:i:3}"; return 1; }
  done
}

start_machine() { # dir [options...]
  local dir=$1
  shift
  mkdir -p "$dir/jobs"
  rm -f "$dir/port"
  "$sim_bin" --address 127.0.0.1 --port 0 --port-file "$dir/port" --jobs "$dir/jobs" "$@" >>"$dir/machine.log" 2>&1 &
  machine=$!
  pids+=("$machine")
  local _
  for _ in $(seq 100); do [ -s "$dir/port" ] && break; sleep 0.05; done
  port=$(cat "$dir/port" 2>/dev/null) || { say "  the cutter simulator did not start"; return 1; }
}

# start_station HOME [prefix command...]: runs until stop_station.
start_station() {
  local home=$1
  shift
  "$@" "$bin" --home "$home" --headless --mode server >>"$home/station.log" 2>&1 &
  station=$!
  pids+=("$station")
  local _
  for _ in $(seq 200); do
    grep -q "stop with Ctrl-C" "$home/station.log" 2>/dev/null && return 0
    kill -0 "$station" 2>/dev/null || break
    sleep 0.05
  done
  say "  the station did not start"
  return 1
}

stop_station() { # signal
  kill -"$1" "$station" 2>/dev/null
  wait "$station" 2>/dev/null
}

# Drops a file into the watch folder whole: written beside it, then renamed in.
drop() { # home file [name]
  local name=${3:-$(basename "$2")}
  cp "$2" "$1/.incoming-$name" && mv "$1/.incoming-$name" "$1/Watcher_Folder/$name"
}

# Waits until the machine has received $2 jobs and nothing more comes for 3 s.
wait_for_jobs() { # dir count [seconds]
  local dir=$1 want=$2 limit=${3:-180} n last=-1 still=0 i
  for ((i = 0; i < limit * 4; i++)); do
    n=$(ls "$dir/jobs" | wc -l)
    if [ "$n" -eq "$last" ] && [ "$n" -ge "$want" ]; then
      still=$((still + 1))
      [ $still -ge 12 ] && return 0
    else
      still=0
    fi
    last=$n
    sleep 0.25
  done
  return 1
}

# ---- The clean reference ----------------------------------------------------------

# Digests of the pages a clean dispose of each source gives, one per line,
# into $dir/expected (the settings of the case's home).
reference() { # dir home sources...
  local dir=$1 home=$2 ref
  shift 2
  ref=$dir/reference
  mkdir -p "$ref/home" "$ref/out"
  cp "$home"/*.ini "$ref/home/"
  : >"$dir/expected"
  local s n=0
  for s in "$@"; do
    rm -rf "$ref/out"/*
    cp "$s" "$ref/src.${s##*.}"
    "$bin" --home "$ref/home" dispose "$ref/src.${s##*.}" --out "$ref/out" >/dev/null 2>&1 ||
      { say "  the clean dispose of $s failed"; return 1; }
    sha256sum "$ref/out"/* | cut -d' ' -f1 >>"$dir/expected"
    n=$((n + 1))
  done
  sort -o "$dir/expected" "$dir/expected"
}

# Compares the jobs the machine received with the reference.
check_jobs() { # dir
  local dir=$1 lost dup torn
  (cd "$dir/jobs" && sha256sum -- * 2>/dev/null) | cut -d' ' -f1 | sort >"$dir/received"
  lost=$(comm -23 "$dir/expected" "$dir/received" | wc -l)
  # Received more often than expected (a page cut twice).
  dup=$(comm -13 "$dir/expected" "$dir/received" | sort | comm -12 - <(sort -u "$dir/expected") | wc -l)
  torn=$(comm -13 <(sort -u "$dir/expected") <(sort -u "$dir/received") | wc -l)
  say "  pages expected $(wc -l <"$dir/expected"), received $(wc -l <"$dir/received"): lost $lost, duplicated $dup, torn $torn"
  [ "$lost" -eq 0 ] && [ "$dup" -eq 0 ] && [ "$torn" -eq 0 ]
}

# ---- Cases -------------------------------------------------------------------------

case_random_kills() {
  local dir=$root/random home i
  home=$dir/home
  mkdir -p "$dir/src"
  start_machine "$dir" || return 1
  new_home "$home" || return 1
  local -a sources=()
  for i in $(seq 1 20); do
    small_source "$dir/src/part$i.plt" "$i"
    sources+=("$dir/src/part$i.plt")
  done
  sources+=("${markers[@]}")
  reference "$dir" "$home" "${sources[@]}" || return 1
  start_station "$home" || return 1
  for s in "${sources[@]}"; do drop "$home" "$s"; done
  RANDOM=11
  for ((i = 1; i <= kills; i++)); do
    sleep "$((RANDOM % 25 / 10)).$((RANDOM % 10))"
    stop_station KILL
    start_station "$home" || return 1
  done
  say "  $kills kills, each followed by a restart"
  wait_for_jobs "$dir" "$(wc -l <"$dir/expected")" || fail "the machine did not get every page"
  stop_station TERM
  check_jobs "$dir" || fail "random kills lost or doubled pages"
  [ -z "$(ls "$home/Watcher_Folder" | grep -v QKTCC.TXT)" ] || fail "sources left in the watch folder"
}

# Kills the station when $2 (a shell test) first holds, then restarts it.
kill_when() { # label condition
  local i
  for ((i = 0; i < 3000; i++)); do
    if eval "$2"; then
      stop_station KILL
      say "  killed $1"
      return 0
    fi
    sleep 0.01
  done
  say "  never saw $1"
  return 1
}

case_aimed_kills() {
  local dir=$root/aimed home
  home=$dir/home
  mkdir -p "$dir/src"
  [ ${#markers[@]} -gt 0 ] || { say "  skipped: no shared marker beside the repository"; return 0; }
  # The machine cuts each job for 1.5 s; the station waits for the cut's end
  # only while the second kill is aimed.
  start_machine "$dir" --cut-ms 1500 || return 1
  new_home "$home" || return 1
  small_source "$dir/src/one.plt" 101
  small_source "$dir/src/two.plt" 102
  reference "$dir" "$home" "${markers[0]}" "$dir/src/one.plt" "$dir/src/two.plt" || return 1
  start_station "$home" || return 1
  drop "$home" "${markers[0]}"
  kill_when "mid-dispose of a multi-page marker" \
    '[ -n "$(ls "$home/DisposeFile_Folder/.staging" 2>/dev/null)" ]' || fail "no dispose seen"
  "$bin" --home "$home" config set QR_QKIC IC_CutState 1 >/dev/null
  start_station "$home" || return 1
  kill_when "between the machine's acceptance and the page's move" \
    'grep -q "Check Machine Cut" "$home/station.log"' || fail "no cut-end wait seen"
  "$bin" --home "$home" config set QR_QKIC IC_CutState 0 >/dev/null
  start_station "$home" || return 1
  wait_for_jobs "$dir" $(($(wc -l <"$dir/expected") - 2)) 120
  drop "$home" "$dir/src/one.plt"
  local records
  records=$(cat "$home/SendRecord.log" 2>/dev/null | wc -l)
  kill_when "mid-backup, right after the send was recorded" \
    '[ "$(cat "$home/SendRecord.log" 2>/dev/null | wc -l)" -gt "$records" ]' || fail "no send record seen"
  start_station "$home" || return 1
  drop "$home" "$dir/src/two.plt"
  wait_for_jobs "$dir" "$(wc -l <"$dir/expected")" 180 || fail "the machine did not get every page"
  stop_station TERM
  check_jobs "$dir" || fail "aimed kills lost or doubled pages"
}

case_slow_writer() {
  local mode dir home
  # Polling sees a file as soon as it appears, so only the dispose's check
  # keeps it waiting; the long form tries an inotify watch too.
  for mode in ${long:+1} 2; do
    dir=$root/slow$mode
    home=$dir/home
    mkdir -p "$dir/src"
    start_machine "$dir" || return 1
    new_home "$home" QR_OptionSet Watcher_Mode "$mode" || return 1
    # 83 KB of a real marker, or of small plot files one after another.
    if [ ${#markers[@]} -gt 0 ]; then
      head -c 83000 "${markers[0]}" >"$dir/src/slow.plt"
    else
      for i in $(seq 1 30); do small_source - $((700 + i)); done >"$dir/src/slow.plt"
    fi
    reference "$dir" "$home" "$dir/src/slow.plt" || return 1
    start_station "$home" || return 1
    # Written straight into the watch folder in ten pieces over 5 s.
    local size chunk k
    size=$(stat -c %s "$dir/src/slow.plt")
    chunk=$(((size + 9) / 10))
    {
      for k in $(seq 0 9); do
        dd if="$dir/src/slow.plt" bs="$chunk" skip="$k" count=1 status=none
        sleep 0.5
      done
    } >"$home/Watcher_Folder/slow.plt"
    wait_for_jobs "$dir" "$(wc -l <"$dir/expected")" 60 || fail "the slow file was not cut"
    stop_station TERM
    say "  $( [ "$mode" = 1 ] && echo inotify || echo polling): a file written over 5 s"
    check_jobs "$dir" || fail "a slowly written file was cut unfinished"
  done
}

case_unfinished_aside() {
  local dir=$root/unfinished home i
  home=$dir/home
  mkdir -p "$dir/src"
  start_machine "$dir" || return 1
  new_home "$home" QR_OptionSet Print_Unfinished 0 || return 1
  for i in $(seq 1 6); do small_source "$dir/src/u$i.plt" $((200 + i)); done
  start_station "$home" || return 1
  for i in $(seq 1 6); do drop "$home" "$dir/src/u$i.plt"; done
  sleep 2.5
  stop_station KILL
  local before
  # Files of a dispose that had not committed are dropped: their source waits.
  before=$(find "$home/Watcher_Folder" "$home/DisposeFile_Folder" -type f ! -name QKTCC.TXT ! -path '*/.*' | wc -l)
  start_station "$home" || return 1
  sleep 2
  stop_station TERM
  # Every source is cut, backed up or put aside; nothing is deleted.
  local aside missing=0 f sum
  aside=$(find "$home/Unfinished_Folder" -type f 2>/dev/null | wc -l)
  for i in $(seq 1 6); do
    sum=$(sha256sum <"$dir/src/u$i.plt" | cut -d' ' -f1)
    f=$(find "$home/Unfinished_Folder" "$home/BackupFile_Folder" -type f -exec sha256sum {} + 2>/dev/null | grep -c "^$sum")
    [ "$f" -ge 1 ] || missing=$((missing + 1))
  done
  say "  $before leftover files at the kill, $aside put aside, sources lost: $missing"
  [ "$aside" -ge "$before" ] || fail "leftovers were not all put aside"
  [ "$missing" -eq 0 ] || fail "a source was deleted"
  grep -q "put aside in" "$home/station.log" || fail "the log does not say where leftovers went"
}

case_readonly_backup() {
  local dir=$root/readonly home i
  home=$dir/home
  mkdir -p "$dir/src"
  start_machine "$dir" || return 1
  new_home "$home" || return 1
  mkdir -p "$home/BackupFile_Folder"
  if [ "$(id -u)" = 0 ]; then
    mount --bind "$home/BackupFile_Folder" "$home/BackupFile_Folder" &&
      mounts+=("$home/BackupFile_Folder") &&
      mount -o remount,bind,ro "$home/BackupFile_Folder" || { say "  skipped: cannot mount read-only"; return 0; }
  else
    chmod 555 "$home/BackupFile_Folder"
  fi
  for i in $(seq 1 4); do small_source "$dir/src/r$i.plt" $((300 + i)); done
  reference "$dir" "$home" "$dir"/src/r*.plt || return 1
  start_station "$home" || return 1
  for i in $(seq 1 4); do drop "$home" "$dir/src/r$i.plt"; done
  wait_for_jobs "$dir" "$(wc -l <"$dir/expected")" 60 || fail "not every job was cut"
  local sig
  for sig in KILL TERM KILL; do
    stop_station $sig
    start_station "$home" || return 1
    sleep 3
  done
  stop_station TERM
  say "  three restarts with a read-only backup folder"
  check_jobs "$dir" || fail "jobs were cut again after restarts"
  grep -q "was disposed before" "$home/station.log" || fail "held sources are not reported"
}

case_folders_removed() {
  local dir=$root/folders home i
  home=$dir/home
  mkdir -p "$dir/src"
  start_machine "$dir" || return 1
  new_home "$home" || return 1
  for i in $(seq 1 6); do small_source "$dir/src/f$i.plt" $((400 + i)); done
  reference "$dir" "$home" "$dir"/src/f*.plt || return 1
  start_station "$home" || return 1
  drop "$home" "$dir/src/f1.plt"
  drop "$home" "$dir/src/f2.plt"
  wait_for_jobs "$dir" 2 60
  rm -rf "$home/Watcher_Folder"
  sleep 1.5
  mkdir "$home/Watcher_Folder"
  drop "$home" "$dir/src/f3.plt"
  sleep 2
  drop "$home" "$dir/src/f4.plt"
  wait_for_jobs "$dir" 4 60
  rm -rf "$home/DisposeFile_Folder"
  sleep 1
  mkdir "$home/DisposeFile_Folder"
  drop "$home" "$dir/src/f5.plt"
  rm -rf "$home/DisposeFile_Folder"
  drop "$home" "$dir/src/f6.plt"
  wait_for_jobs "$dir" "$(wc -l <"$dir/expected")" 60 || fail "jobs were lost after folders were removed"
  stop_station TERM
  say "  watch folder and dispose folder removed and made again while running"
  check_jobs "$dir" || fail "removed folders lost or doubled pages"
  grep -q "Watcher Dir Fail" "$home/station.log" || fail "the lost watch folder was not reported"
}

case_disk_full() {
  local dir=$root/diskfull home
  home=$dir/home
  mkdir -p "$dir/src"
  start_machine "$dir" || return 1
  new_home "$home" || return 1
  # One page of about 1.2 MB, far more than the room left.
  local big=$dir/src/big.plt
  for i in $(seq 1 400); do small_source - $((500 + i)); done >"$big"
  small_source "$dir/src/d1.plt" 601
  reference "$dir" "$home" "$big" "$dir/src/d1.plt" || return 1
  local -a limit=()
  mkdir -p "$home/DisposeFile_Folder"
  if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=256k tmpfs "$home/DisposeFile_Folder" 2>/dev/null; then
    mounts+=("$home/DisposeFile_Folder")
    say "  dispose folder on a 256 KB file system"
  else
    # No room to mount: every file the station writes stops at 256 KB.
    limit=(bash -c 'trap "" XFSZ; ulimit -f 256; exec "$@"' limit)
    say "  every file of the station limited to 256 KB"
  fi
  start_station "$home" "${limit[@]}" || return 1
  drop "$home" "$dir/src/d1.plt"
  wait_for_jobs "$dir" 1 60
  # A failed dispose is tried again first, so the big file comes last.
  drop "$home" "$big" big.plt
  sleep 6
  stop_station TERM
  local got
  got=$(ls "$dir/jobs" | wc -l)
  [ -f "$home/Watcher_Folder/big.plt" ] || fail "the source that did not fit is gone"
  cmp -s "$big" "$home/Watcher_Folder/big.plt" || fail "the source that did not fit was changed"
  [ "$got" -eq 1 ] || fail "$got jobs sent while the disk was full, expected only the small one"
  grep -q "big.plt: File Dispose fail" "$home/station.log" || fail "the failed dispose was not reported"
  if [ ${#limit[@]} -eq 0 ]; then
    umount "$home/DisposeFile_Folder" && mounts=()
  fi
  start_station "$home" || return 1
  wait_for_jobs "$dir" "$(wc -l <"$dir/expected")" 120 || fail "the source was not cut once room was back"
  stop_station TERM
  say "  disk full: the source waited, nothing partial was sent"
  check_jobs "$dir" || fail "disk full lost or doubled pages"
}

all=(random_kills aimed_kills slow_writer unfinished_aside readonly_backup folders_removed disk_full)
[ ${#only[@]} -gt 0 ] && all=("${only[@]}")
start=$SECONDS
declare -A running
# Stopped from outside (a time limit): every case stops what it started.
abort() {
  local p
  for p in "${running[@]}"; do kill -TERM "$p" 2>/dev/null; done
  wait
  rm -rf "$root"
  exit 1
}
trap abort TERM INT
for c in "${all[@]}"; do
  (
    trap stop_started EXIT
    trap 'exit 1' TERM INT
    t=$SECONDS
    "case_$c" || fail "$c could not run"
    [ $failures -eq 0 ] && say "  ok ($((SECONDS - t)) s)"
    exit $((failures > 0))
  ) >"$root/$c.log" 2>&1 &
  running[$c]=$!
done
total=0
for c in "${all[@]}"; do
  wait "${running[$c]}" || total=$((total + 1))
  say "fault: $c"
  cat "$root/$c.log"
done
say "fault: $((SECONDS - start)) s, $total case(s) failed"
[ -n "${FAULT_KEEP:-}" ] && say "kept $root" || rm -rf "$root"
[ $total -eq 0 ]
