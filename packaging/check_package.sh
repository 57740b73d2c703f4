#!/usr/bin/env bash
# Checks that the Debian package holds everything the build installs and the
# integration it must carry: run after `make package` with its build folder.
#   packaging/check_package.sh build/package
# Programs, libraries and headers are taken from the install tree, so new ones
# are checked as they land; the fixed lists below are what must never go missing.
set -euo pipefail
build="${1:?usage: check_package.sh BUILD_DIR}"
here="$(cd "$(dirname "$0")" && pwd)"
shopt -s nullglob
debs=("$build"/plotdesk_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "check_package: expected one plotdesk_*.deb in $build, found ${#debs[@]}"; exit 1; }
deb="${debs[0]}"

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
DESTDIR="$tree/install" cmake --install "$build" >/dev/null
listing="$tree/listing"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' >"$listing"

passed=0
failed=0
expect() {  # path in the package (glob allowed)
  if grep -qx -- "$1" "$listing" || { [[ "$1" == *'*'* ]] && grep -q -- "^${1//\*/[^/]*}\$" "$listing"; }; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "check_package: missing $1"
  fi
}

programs=(plotdesk plotdesk-machine plotdesk-ic-machine plotdesk-controller plotdesk-controller-sim
          plotdesk-render ovhpgl-host)
for p in "$tree"/install/usr/bin/*; do programs+=("$(basename "$p")"); done
mapfile -t programs < <(printf '%s\n' "${programs[@]}" | sort -u)
for p in "${programs[@]}"; do
  expect "/usr/bin/$p"
  expect "/usr/share/man/man1/$p.1"
done

libraries=(libplotdesk-controller.so libzuda.so libOvhpgl.so libovkernel.so libQM_Delta.so libQM_FTP.so)
while IFS= read -r l; do libraries+=("$(basename "$l")"); done < <(find "$tree/install/usr/lib" -name '*.so*' -type f)
mapfile -t libraries < <(printf '%s\n' "${libraries[@]}" | sort -u)
for l in "${libraries[@]}"; do expect "/usr/lib/*/$l"; done

headers=(/usr/include/plotdesk/controller.h /usr/include/zuda/zuda.h /usr/include/zuda/zuda.hpp)
while IFS= read -r h; do headers+=("${h#"$tree/install"}"); done < <(find "$tree/install/usr/include" -type f)
mapfile -t headers < <(printf '%s\n' "${headers[@]}" | sort -u)
for h in "${headers[@]}"; do expect "$h"; done

for f in "$here"/../data/lang/*.ini; do expect "/usr/share/plotdesk/lang/$(basename "$f")"; done
for f in QKHZK.dat QKHZK.LICENSE.txt QKHZK.ARPHICPL.txt NOTICES.txt help/plotdesk-help.txt icons/plotdesk.png; do
  expect "/usr/share/plotdesk/$f"
done
expect /usr/share/applications/plotdesk.desktop
expect /usr/share/icons/hicolor/scalable/apps/plotdesk.svg
for n in 16 24 32 48 64 128 256; do expect "/usr/share/icons/hicolor/${n}x${n}/apps/plotdesk.png"; done
expect /usr/lib/systemd/system/plotdesk.service
expect /usr/lib/systemd/system/plotdesk-control.service
expect /usr/lib/sysusers.d/plotdesk.conf
expect /usr/share/doc/plotdesk/copyright
if grep -q '/usr/share/plotdesk/samples' "$listing"; then
  failed=$((failed + 1)); echo "check_package: the demo samples are packaged"
else
  passed=$((passed + 1))
fi

# Every installed program answers --help with its usage and refuses an unknown option.
libdir="$(dirname "$(find "$tree/install/usr/lib" -name 'libzuda.so*' | head -1)")"
mkdir -p "$tree/cwd"
for p in "$tree"/install/usr/bin/*; do
  name="$(basename "$p")"
  set +e
  help="$(cd "$tree/cwd" && LD_LIBRARY_PATH="$libdir" timeout 10 "$p" --help 2>/dev/null)"; help_rc=$?
  (cd "$tree/cwd" && LD_LIBRARY_PATH="$libdir" timeout 10 "$p" --no-such-option >/dev/null 2>&1); bad_rc=$?
  set -e
  if [ "$help_rc" -eq 0 ] && [[ "$help" == *"$name"* ]] && [ "$bad_rc" -eq 2 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "check_package: $name --help exits $help_rc (usage shown: $([[ "$help" == *"$name"* ]] && echo yes || echo no)), an unknown option exits $bad_rc"
  fi
done
if [ -n "$(ls -A "$tree/cwd")" ]; then
  failed=$((failed + 1)); echo "check_package: a program wrote files when asked for --help: $(ls -A "$tree/cwd")"
fi

# Dependencies computed from the binaries, and the maintainer scripts.
control="$(dpkg-deb -f "$deb" Depends)"
for dep in libc6 libstdc++6 libqt6widgets6 libcairo2 libcurl4; do
  if [[ "$control" == *"$dep"* ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "check_package: Depends lacks $dep: $control"; fi
done
for s in postinst prerm postrm; do
  if dpkg-deb -I "$deb" "$s" >/dev/null 2>&1; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "check_package: no $s"; fi
done

echo "check_package: $(basename "$deb") $(du -k "$deb" | cut -f1) KiB, ${#programs[@]} programs, ${#libraries[@]} libraries"
echo "check_package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
