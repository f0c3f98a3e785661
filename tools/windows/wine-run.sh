#!/usr/bin/env bash
# Runs one Windows program of the windows build tree under Wine (CTest's emulator).
#
#   wine-run.sh WINE_ENV PROGRAM.exe [ARGS...]
#
# WINE_ENV is the tree's wine-env.sh (written by cmake/Windows.cmake). DLLs are searched in
# DEM_WINE_DLL_DIRS first (':'-separated Linux paths; a test's fakes), then the tree's
# components, Qt and the mingw runtime. Each network namespace gets a Wine prefix of its own: a wineserver
# serves every program of its prefix, and programs it serves see the network of the
# namespace the wineserver was started in. The main namespace's prefix is kept in the tree;
# a prefix for another namespace is a fresh copy, removed with its wineserver afterwards.
#
# DEM_WINE_ALONE=1 runs the program as it runs on a Windows machine without this tree:
# nothing on the DLL search path (WINEPATH empty) and no Qt plugin folder, so that the
# program finds its DLLs and plugins only beside itself (an installed folder's test), and
# Qt picks its platform plugin itself (qwindows: give it an X display);
# DEM_WINE_PATH then gives the DLL search path instead (':'-separated Linux paths).
set -euo pipefail

envFile=$1
shift
[ $# -ge 1 ] || { echo "usage: $0 WINE_ENV PROGRAM.exe [ARGS...]" >&2; exit 2; }
# shellcheck disable=SC1090
. "$envFile"

toWindows() { local p; p=$(readlink -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

winePath=""
searchDirs="${DEM_WINE_DLL_DIRS:-}:$DEM_WINE_TREE_DIRS:$DEM_WINE_SYSTEM_DIRS"
[ "${DEM_WINE_ALONE:-}" = 1 ] && searchDirs=${DEM_WINE_PATH:-}
IFS=':' read -r -a dirs <<<"$searchDirs"
for d in "${dirs[@]}"; do
  [ -n "$d" ] && winePath+="${winePath:+;}$(toWindows "$d")"
done

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPATH=$winePath
# Wine hands WINEQT_* on to the program as QT_*; without stderr logging Qt's messages and
# QTest's report would go to OutputDebugString and be lost.
export WINEQT_QPA_PLATFORM=offscreen
export WINEQT_FORCE_STDERR_LOGGING=1
if [ "${DEM_WINE_ALONE:-}" = 1 ]; then
  # Qt's own choice of platform plugin (qwindows, shipped beside the program).
  unset WINEQT_PLUGIN_PATH QT_PLUGIN_PATH WINEQT_QPA_PLATFORM QT_QPA_PLATFORM
else
  export WINEQT_PLUGIN_PATH
  WINEQT_PLUGIN_PATH=$(toWindows "$DEM_WINE_QT_PLUGINS")
fi

root=$DEM_WINE_PREFIX_ROOT
mkdir -p "$root"
template=$root/template
{
  flock 8
  if [ ! -f "$template/.complete" ]; then
    rm -rf "$template"
    WINEPREFIX=$template wine wineboot --init >/dev/null 2>&1
    WINEPREFIX=$template wineserver -w
    touch "$template/.complete"
  fi
  if [ ! -f "$root/main/.complete" ]; then
    rm -rf "$root/main"
    cp -a "$template" "$root/main"
  fi
} 8>"$root/.lock"

mainNs=$(readlink /proc/1/ns/net 2>/dev/null || echo unknown)
ownNs=$(readlink /proc/self/ns/net)
if [ "$mainNs" = "$ownNs" ]; then
  export WINEPREFIX=$root/main
  exec wine "$@"
fi

prefix=$(mktemp -d "$root/ns-XXXXXX")
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
rmdir "$prefix"
cp -a "$template" "$prefix"
export WINEPREFIX=$prefix
status=0
wine "$@" || status=$?
exit $status
