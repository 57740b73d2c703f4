#!/usr/bin/env bash
# Pictures of the windows for docs/images/: builds the screenshot tool in the
# release build and draws the windows on the offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target plotdesk-screenshots
QT_QPA_PLATFORM=offscreen build/release/tools/screenshots/plotdesk-screenshots docs/images
