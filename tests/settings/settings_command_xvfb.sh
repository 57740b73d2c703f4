#!/usr/bin/env bash
# `plotdesk --home DIR settings` on a virtual display: the dialog "Setting"
# opens with its ten tabs; Escape closes it, exit 1, both settings files as
# they were.
#   settings_command_xvfb.sh PLOTDESK
# Exit 77 (skipped) without Xvfb or xdotool.
set -uo pipefail
plotdesk="$1"
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "settings dialog test skipped: $tool is not installed"
    exit 77
  fi
done
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number: Xvfb picks it and tells us on a descriptor.
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
display=":$(head -n1 "$work/display")"
[ "$display" != ":" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY="$display"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

home="$work/home"
"$plotdesk" --home "$home" --init >/dev/null || { echo "cannot make the program folder"; exit 1; }
cp "$home/QK_PrgVersion.ini" "$work/prg.before"
cp "$home/QR_DataConfig.ini" "$work/data.before"

"$plotdesk" --home "$home" settings >"$work/out.log" 2>&1 &
app_pid=$!
window=""
for _ in $(seq 200); do
  window=$(xdotool search --name '^Setting$' 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "no window titled Setting appeared"
  cat "$work/out.log"
  exit 1
fi
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window"
xdotool key --window "$window" Escape 2>/dev/null
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "Escape did not close the dialog"
  exit 1
fi
wait "$app_pid"
code=$?
app_pid=""
status=0
[ "$code" -eq 1 ] || { echo "exit code $code, expected 1"; cat "$work/out.log"; status=1; }
cmp -s "$work/prg.before" "$home/QK_PrgVersion.ini" || { echo "QK_PrgVersion.ini changed"; status=1; }
cmp -s "$work/data.before" "$home/QR_DataConfig.ini" || { echo "QR_DataConfig.ini changed"; status=1; }
[ "$status" -eq 0 ] && echo "settings dialog: opened as Setting, Escape left both files unchanged, exit 1"
exit "$status"
