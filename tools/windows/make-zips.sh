#!/usr/bin/env bash
# Makes the release archives of a build tree (the Windows tree, for the Windows release):
# one zip per install component and one of everything, in OUT_DIR:
#   DeviceEnumMng-VERSION-SYSTEM.zip               everything (what `cmake --install` gives)
#   DeviceEnumMng-VERSION-SYSTEM-Runtime.zip       the library, Qt, the mingw runtime
#   DeviceEnumMng-VERSION-SYSTEM-Substitutes.zip   our camera SDK, log and common DLLs
#   DeviceEnumMng-VERSION-SYSTEM-Tools.zip         devenum, devview (and the Qt DLLs only they need)
#   DeviceEnumMng-VERSION-SYSTEM-Development.zip   headers, import library, CMake package
#   DeviceEnumMng-VERSION-SYSTEM-Debug.zip         the .debug files of our binaries
# Every zip holds bin/, lib/, include/ at its top: several unpack into one folder.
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
ls -l "$out"/*.zip
