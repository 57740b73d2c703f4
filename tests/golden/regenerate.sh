#!/usr/bin/env bash
# Rewrites the expected output of the golden dispose corpus with the given
# plotdesk, after a deliberate change of what dispose writes.
#
#   tests/golden/regenerate.sh PLOTDESK [CASE...]
#
# Without CASE names every case folder is recorded. A case whose referenced
# input is missing keeps its expected files.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: regenerate.sh PLOTDESK [CASE...]" >&2; exit 2; }
bin=$(realpath "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)

cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
  for settings in "$here"/*/settings.txt; do cases+=("$(basename "$(dirname "$settings")")"); done
fi

failed=0
for name in "${cases[@]}"; do
  rc=0
  "$here/golden.sh" record "$bin" "$here/$name" || rc=$?
  case $rc in
    0 | 77) ;;
    *) failed=$((failed + 1)) ;;
  esac
done
[ $failed -eq 0 ] || { echo "regenerate: $failed cases could not be recorded" >&2; exit 1; }
