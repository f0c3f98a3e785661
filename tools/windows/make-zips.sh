#!/usr/bin/env bash
# Makes the release archives of a build tree (the Windows tree, for the Windows release):
# one zip per install component and one of everything, in OUT_DIR:
#   DeviceEnumMng-VERSION-SYSTEM.zip               everything (what `cmake --install` gives)
#   DeviceEnumMng-VERSION-SYSTEM-Runtime.zip       the library, Qt Core and Network, the mingw runtime
#   DeviceEnumMng-VERSION-SYSTEM-Widgets.zip       the widgets library, Qt GUI and Widgets, the platform plugin
#   DeviceEnumMng-VERSION-SYSTEM-Substitutes.zip   our camera SDK, log and common DLLs
#   DeviceEnumMng-VERSION-SYSTEM-Tools.zip         devenum, devview (and the Qt DLLs only they need)
#   DeviceEnumMng-VERSION-SYSTEM-Development.zip   headers, import library, CMake package
#   DeviceEnumMng-VERSION-SYSTEM-Debug.zip         the .debug files of our binaries
# Every zip holds bin/, lib/, include/ at its top: several unpack into one folder.
# Then prints a table of the zips (files, unpacked size, zip size) with the date and the
# commit of the sources, as README.md shows it.
#
#   make-zips.sh BUILD_DIR OUT_DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUT_DIR" >&2; exit 2; }
build=$(readlink -f "$1")
mkdir -p "$2"
out=$(readlink -f "$2")
config=$build/CPackConfig.cmake
[ -f "$config" ] || { echo "make-zips: no $config (configure the tree first)" >&2; exit 1; }

scratch=$(mktemp -d "$out/.cpack.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cpack -G ZIP --config "$config" -B "$scratch/components" >"$scratch/components.log" 2>&1 \
  || { cat "$scratch/components.log" >&2; exit 1; }
cpack -G ZIP --config "$config" -B "$scratch/all" -D CPACK_ARCHIVE_COMPONENT_INSTALL=OFF >"$scratch/all.log" 2>&1 \
  || { cat "$scratch/all.log" >&2; exit 1; }
mv "$scratch"/components/*.zip "$scratch"/all/*.zip "$out/"

src=$(cd "$(dirname "$0")/../.." && pwd)
commit=$(git -C "$src" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$src" diff --quiet HEAD 2>/dev/null || commit="$commit (with changes)"
mb() { awk -v b="$1" 'BEGIN { if (b >= 1048576) printf "%.1f MB", b / 1048576; else printf "%.0f KB", b / 1024 }'; }
echo "Sizes of $(basename "$build") on $(date -u +%Y-%m-%d), commit $commit (tools/windows/make-zips.sh):"
echo
echo "| zip | files | unpacked | zip |"
echo "|---|---|---|---|"
for zip in "$out"/*.zip; do
  # "-rw-r--r--  LINKS UID GID SIZE DATE TIME NAME" per entry (directories end in /).
  listing=$(cmake -E tar tvf "$zip" | grep -v '/$' || true)
  files=$(grep -c . <<<"$listing" || true)
  bytes=$(awk '{ s += $5 } END { print s + 0 }' <<<"$listing")
  echo "| $(basename "$zip") | $files | $(mb "$bytes") | $(mb "$(stat -c %s "$zip")") |"
done
