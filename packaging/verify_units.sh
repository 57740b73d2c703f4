#!/usr/bin/env bash
# Verifies the service units with systemd-analyze in a scratch root that holds
# the system's own units, ours and an executable in place of the program, so it
# works without a running systemd and without installing anything.
# Exit 77 (skipped) where systemd-analyze is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
command -v systemd-analyze >/dev/null || { echo "verify_units: no systemd-analyze, skipped"; exit 77; }
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/usr/bin" "$root/lib/systemd/system"
for d in /lib/systemd/system /usr/lib/systemd/system; do
  [ -d "$d" ] && cp -a "$d/." "$root/lib/systemd/system/" 2>/dev/null || true
done
printf '#!/bin/sh\n' >"$root/usr/bin/plotdesk"
chmod 755 "$root/usr/bin/plotdesk"
units=()
for u in "$here"/systemd/*.service; do
  cp "$u" "$root/lib/systemd/system/"
  units+=("/lib/systemd/system/$(basename "$u")")
done
out="$(systemd-analyze verify --man=no --root="$root" "${units[@]}" 2>&1)" || { echo "$out"; exit 1; }
# Unknown keys and bad values are only warnings to systemd; here they fail.
if [ -n "$out" ]; then echo "$out"; exit 1; fi
echo "verify_units: ${#units[@]} units verified"
