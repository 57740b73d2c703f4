#!/usr/bin/env bash
# Renders the application icon from plotdesk.svg into the PNG sizes of the icon
# theme and the copy the windows load. The PNGs are kept in the repository, so
# the build does not need the renderer: run this after changing the SVG.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
svg="$here/icons/plotdesk.svg"
for n in 16 24 32 48 64 128 256; do
  out="$here/icons/hicolor/${n}x${n}/apps/plotdesk.png"
  mkdir -p "$(dirname "$out")"
  rsvg-convert -w "$n" -h "$n" "$svg" -o "$out"
done
mkdir -p "$here/../data/icons"
cp "$here/icons/hicolor/256x256/apps/plotdesk.png" "$here/../data/icons/plotdesk.png"
echo "make_icons: $(ls "$here"/icons/hicolor | wc -l) sizes written"
