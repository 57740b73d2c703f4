#!/usr/bin/env bash
# Pictures of the windows for docs/images/ (main window, mode chooser, the
# settings dialog's transfer, pagination and optimize pages, the print view):
# builds the screenshot tool in the release build and draws the windows on a
# virtual X display (on the offscreen platform without xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target plotdesk-screenshots
# The Chinese chooser needs a font with Han characters (fonts-wqy-microhei).
fc-list :lang=zh | grep -q . || echo "screenshots: no Chinese font; install fonts-wqy-microhei" >&2
if command -v xvfb-run >/dev/null; then
  # On a virtual X display, as an operator's desktop draws them.
  xvfb-run -a env QT_QPA_PLATFORM=xcb build/release/tools/screenshots/plotdesk-screenshots docs/images
else
  QT_QPA_PLATFORM=offscreen build/release/tools/screenshots/plotdesk-screenshots docs/images
fi
