#!/usr/bin/env bash
# The Windows install (a CTest of the windows tree), run inside the host namespace of a
# simulated camera network by tests/sdk/run-in-simnet.sh, after with-linux-devenum.sh has
# listed the network with the Linux devenum:
#   1. installs everything and each component into temporary folders and checks the
#      components' file lists: each file in one component, Runtime without our substitutes
#      and without the widgets and the Qt GUI DLLs (those come with Widgets),
#      every DLL that an installed binary imports inside the folder or the system's, our
#      binaries stripped with a debug link to their .debug file, the zips;
#   2. runs devenum.exe from the installed folder alone (no DLL path, the Qt prefix of the
#      build hidden) and compares its listing with the Linux devenum's
#      (tst_devenum_wine_simnet.exe);
#   3. runs devview.exe from the folder alone on a private X display until it shows every
#      camera, and saves its picture;
#   4. cross-builds the install test's application against the installed package (its
#      toolchain file, CMAKE_PREFIX_PATH), and runs it from a folder holding Runtime and
#      Substitutes and Widgets, and from one holding Runtime and Widgets only beside a
#      stand-in maker's SDK.
#
#   windows-install-test.sh BUILD_DIR QT_PREFIX COMPARE_EXE
set -euo pipefail

build=$(readlink -f "$1")
qt=$(readlink -f "$2")
compare=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
[ -n "${SIMNET_ENV:-}" ] && [ -n "${DEM_LINUX_DEVENUM_JSON:-}" ] \
  || { echo "windows-install-test.sh: run through run-in-simnet.sh and with-linux-devenum.sh" >&2; exit 2; }
objdump=x86_64-w64-mingw32-objdump
wineRun=(bash "$src/tools/windows/wine-run.sh" "$build/wine-env.sh")

work=$(mktemp -d /tmp/dem-wininstall.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }
toWindows() { local p; p=$(readlink -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

# ---- 1. the files
components="Runtime Widgets Substitutes Tools Development Debug"
cmake --install "$build" --prefix "$work/all" >"$work/install.log" 2>&1 || { cat "$work/install.log"; die "cmake --install"; }
# The publishing library, where it was built, is a component of its own (with libmosquitto).
[ -e "$work/all/bin/DeviceEnumMngPublish.dll" ] && components="$components Publish"
listFiles() { (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | sort); }
listFiles "$work/all" >"$work/all.list"
for c in $components; do
  cmake --install "$build" --prefix "$work/$c" --component "$c" >"$work/$c.log" 2>&1 || { cat "$work/$c.log"; die "install of $c"; }
  mkdir -p "$work/$c"
  listFiles "$work/$c" >"$work/$c.list"
  echo "== component $c: $(du -sh "$work/$c" | cut -f1)"
  (cd "$work/$c" && xargs -r -a "$work/$c.list" -d '\n' stat -c '   %8s  %n')
done
echo "== everything: $(du -sh "$work/all" | cut -f1), $(wc -l <"$work/all.list") files"

# The components together are the whole install, and no file comes with two of them.
(for c in $components; do cat "$work/$c.list"; done) | sort >"$work/union.list"
dups=$(uniq -d "$work/union.list")
[ -z "$dups" ] || fail "files in more than one component: $dups"
diff <(sort -u "$work/union.list") "$work/all.list" >"$work/union.diff" \
  || fail "the components are not the whole install (< components only, > outside every component): $(cat "$work/union.diff")"

# Where each file belongs: component and files (case as installed).
while read -r c files; do
  for f in $files; do
    grep -qxF "$f" "$work/$c.list" || fail "$c lacks $f"
  done
done <<'EOF'
Runtime bin/DeviceEnumMng.dll bin/Qt5Core.dll bin/Qt5Network.dll bin/libstdc++-6.dll bin/libgcc_s_seh-1.dll bin/libwinpthread-1.dll
Widgets bin/DeviceEnumMngWidgets.dll bin/Qt5Gui.dll bin/Qt5Widgets.dll bin/platforms/qwindows.dll
Substitutes bin/MVCameraControl.dll bin/LogSink.dll bin/TAVOCommon.dll
Tools bin/devenum.exe bin/devview.exe
Development include/DeviceEnumMng/DeviceEnumMng.h include/DeviceEnumMng/outside/CameraSdk.h lib/libDeviceEnumMng.dll.a lib/cmake/DeviceEnumMng/DeviceEnumMngConfig.cmake lib/cmake/DeviceEnumMng/DeviceEnumMngTargets.cmake lib/cmake/DeviceEnumMng/mingw-w64-x86_64.cmake
Debug bin/DeviceEnumMng.dll.debug bin/DeviceEnumMngWidgets.dll.debug bin/MVCameraControl.dll.debug bin/LogSink.dll.debug bin/TAVOCommon.dll.debug bin/devenum.exe.debug bin/devview.exe.debug
EOF
# Runtime is the core library alone: an application that ships only it carries no Qt GUI.
grep -iE '(^|/)(DeviceEnumMngWidgets\.dll|Qt5Gui\.dll|Qt5Widgets\.dll|qwindows\.dll)$' "$work/Runtime.list" \
  && fail "Runtime holds the widgets or the Qt GUI"
# Runtime beside a maker's SDK: none of our substitutes (Windows' names are not case-sensitive),
# and no debug files anywhere but in Debug.
grep -iE '(^|/)(MVCameraControl|LogSink|TAVOCommon)\.dll$' "$work/Runtime.list" && fail "Runtime holds a substitute"
grep -hE '\.debug$' "$work"/{Runtime,Widgets,Substitutes,Tools,Development}.list && fail "debug files outside Debug"
if [ -e "$work/Publish.list" ]; then
  for f in bin/DeviceEnumMngPublish.dll bin/libmosquitto.dll; do
    grep -qxF "$f" "$work/Publish.list" || fail "Publish lacks $f"
  done
  grep -iE 'mosquitto|Publish' "$work/Runtime.list" && fail "Runtime holds the publishing library"
  grep -hE '\.debug$' "$work/Publish.list" && fail "debug files in Publish"
fi
[ -z "$(grep -iE '\.(dll|exe)$' "$work/Development.list")" ] || fail "Development holds binaries"

# Every DLL an installed binary imports is in the folder or is the system's. Checked for the
# whole install, for Runtime + Substitutes (what a core-only application ships), the same
# with Widgets, and for Runtime alone and Runtime + Widgets but for the three DLLs a maker's
# SDK brings.
system32=$build/wine/template/drive_c/windows/system32
[ -d "$system32" ] || "${wineRun[@]}" cmd /c exit 0 >/dev/null 2>&1 || true
[ -d "$system32" ] || die "no Wine prefix at $build/wine/template"
# (Listings are held in variables first: grep -q may end before its writer and fail the pipe.)
systemDlls=$(ls "$system32")
checkImports() {
  local folder=$1 allowed=$2 bin binDlls imports
  bin=$folder/bin
  binDlls=$(ls "$bin")
  while read -r binary; do
    imports=$("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p')
    while read -r dll; do
      grep -qixF "$dll" <<<"$binDlls" && continue
      grep -qixF "$dll" <<<"$systemDlls" && continue
      grep -qixF "$dll" <<<"$allowed" && continue
      fail "$(basename "$folder"): ${binary#"$folder"/} imports $dll, found neither beside it nor in the system"
    done <<<"$imports"
  done < <(find "$bin" -iname '*.dll' -o -iname '*.exe')
}
checkImports "$work/all" ""
mkdir -p "$work/core-ship" "$work/ship" "$work/runtime-only"
cp -a "$work/Runtime/." "$work/Substitutes/." "$work/core-ship/"
checkImports "$work/core-ship" ""
cp -a "$work/Runtime/." "$work/Substitutes/." "$work/Widgets/." "$work/ship/"
checkImports "$work/ship" ""
makerDlls=$(printf '%s\n' MVCameraControl.dll LogSink.dll TAVOCommon.dll)
checkImports "$work/Runtime" "$makerDlls"
cp -a "$work/Runtime/." "$work/Widgets/." "$work/runtime-only/"
checkImports "$work/runtime-only" "$makerDlls"

# Stripped binaries: no debug sections; ours name their .debug file and its CRC-32 (the
# last 4 bytes of a .gnu_debuglink section, little-endian; gzip's trailer holds the same CRC).
while read -r binary; do
  name=${binary##*/}
  sections=$("$objdump" -h "$work/all/$binary")
  grep -q ' \.debug_' <<<"$sections" && fail "$binary carries debug information"
  debug=$work/Debug/$binary.debug
  [ -f "$debug" ] || continue
  sections=$("$objdump" -h "$debug")
  grep -q ' \.debug_info' <<<"$sections" || fail "$binary.debug holds no debug information"
  link=$("$objdump" -s -j .gnu_debuglink "$work/all/$binary" | sed -n 's/^ [0-9a-f]\{1,\} //p' | cut -c1-35 | tr -d ' \n')
  wantName=$(printf '%s.debug' "$name" | od -An -v -tx1 | tr -d ' \n')
  wantCrc=$(gzip -c "$debug" | tail -c 8 | head -c 4 | od -An -v -tx1 | tr -d ' \n')
  [ "${link:0:${#wantName}}" = "$wantName" ] || fail "$binary: debug link does not name $name.debug"
  [ "${link: -8}" = "$wantCrc" ] || fail "$binary: debug link CRC ${link: -8} is not that of its .debug file ($wantCrc)"
done < <(grep -iE '\.(dll|exe)$' "$work/all.list")

# The zips: one per component with that component's files, and one of everything.
bash "$src/tools/windows/make-zips.sh" "$build" "$work/zips" >"$work/zips.log" 2>&1 || { cat "$work/zips.log"; die "make-zips.sh"; }
echo "== zips"
(cd "$work/zips" && stat -c '   %8s  %n' ./*.zip)
for c in $components ""; do
  zip=$(ls "$work/zips"/DeviceEnumMng-*-win64${c:+-$c}.zip 2>/dev/null || true)
  [ -f "$zip" ] || { fail "no zip for '${c:-everything}'"; continue; }
  diff <(cmake -E tar tf "$zip" | grep -v '/$' | sort) "$work/${c:-all}.list" >/dev/null \
    || fail "$(basename "$zip") does not hold the files of ${c:-the whole install}"
done

# The package alone (Development) says which component is missing, in one sentence.
mkdir -p "$work/probe"
printf 'cmake_minimum_required(VERSION 3.16)\nproject(Probe LANGUAGES CXX)\nfind_package(DeviceEnumMng 1.0 REQUIRED)\n' >"$work/probe/CMakeLists.txt"
out=$(cmake -S "$work/probe" -B "$work/probe/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$work/Development/lib/cmake/DeviceEnumMng/mingw-w64-x86_64.cmake" \
        -DDEM_QT_MINGW_PREFIX="$qt" -DCMAKE_PREFIX_PATH="$work/Development" 2>&1 | tr -s ' \n' ' ') \
  && fail "find_package succeeded with the Development component alone"
grep -q "bin/DeviceEnumMng.dll is missing: unpack the Runtime component into the same folder" <<<"$out" \
  || fail "find_package with Development alone does not say what is missing: $out"

# ---- 2.-4. the programs, from installed folders alone. The Qt prefix of the build (which
# Qt's own build names as its plugin folder) is hidden behind an empty folder, so that only
# what the installed folder holds can be loaded.
alone() { DEM_WINE_ALONE=1 unshare -m bash -c 'mount -t tmpfs tmpfs "$1" && shift && "$@"' _ "$qt" "$@"; }
loaded() { sed -n 's/.*Loaded L"\([^"]*\)".*/\1/p' "$1" | tr '\\' '/' | tr -s '/' | tr 'A-Z' 'a-z'; }
lower() { tr 'A-Z' 'a-z' <<<"$1"; }

# 2. devenum.exe, compared with the Linux devenum in the same network.
# shellcheck disable=SC2086
WINEDEBUG=+loaddll alone "${wineRun[@]}" "$work/all/bin/devenum.exe" $DEM_DEVENUM_ARGS \
  >"$work/devenum.json" 2>"$work/devenum.err" || { tail -n 20 "$work/devenum.err"; die "devenum.exe from the installed folder failed"; }
for dll in qt5core.dll libstdc++-6.dll deviceenummng.dll mvcameracontrol.dll; do
  grep -qx "z:$(lower "$work/all/bin/$dll")" \
    <<<"$(loaded "$work/devenum.err")" || fail "devenum.exe did not load $dll from the installed folder: $(loaded "$work/devenum.err" | grep -F "/$dll" || echo not loaded)"
done
DEM_WINDOWS_DEVENUM_JSON=$(toWindows "$work/devenum.json") "${wineRun[@]}" "$compare" \
  || fail "devenum.exe from the installed folder does not list what the Linux devenum lists"

# 3. devview.exe on a private X display, with the platform plugin from the folder.
cameras=$(grep -c '^SIMNET_CAM[0-9]*_ROLE=' "$SIMNET_ENV")
routed=$(sed -n 's/.*--add \([0-9.]*\).*/\1/p' <<<"$DEM_DEVENUM_ARGS")
WINEDEBUG=+loaddll alone bash "$src/tools/devview/run-with-xvfb.sh" "${wineRun[@]}" "$work/all/bin/devview.exe" \
  --add "$routed" --cameras "$cameras" --screenshot "$(toWindows "$work/devview.png")" \
  >"$work/devview.out" 2>"$work/devview.err" || { tail -n 20 "$work/devview.err"; cat "$work/devview.out"; die "devview.exe from the installed folder failed"; }
[ "$(head -c 8 "$work/devview.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "devview.exe saved no PNG picture"
grep -qx "z:$(lower "$work/all/bin/platforms/qwindows.dll")" <<<"$(loaded "$work/devview.err")" \
  || fail "devview.exe did not load the platform plugin from the installed folder"

# 4. An outside application, cross-built against the installed package with its toolchain
# file and CMAKE_PREFIX_PATH (Qt for mingw from the Qt prefix).
cmake -S "$src/tests/devenum/install-app" -B "$work/app" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/all/lib/cmake/DeviceEnumMng/mingw-w64-x86_64.cmake" \
  -DDEM_QT_MINGW_PREFIX="$qt" -DCMAKE_PREFIX_PATH="$work/all" -DCMAKE_BUILD_TYPE=Release \
  >"$work/app.configure.log" 2>&1 || { cat "$work/app.configure.log"; die "configuring the application"; }
cmake --build "$work/app" >"$work/app.build.log" 2>&1 || { cat "$work/app.build.log"; die "building the application"; }
grep -q "$work/all/include" "$work/app/build.ninja" || fail "application not compiled against the installed headers"
grep -q "$work/all/lib/libDeviceEnumMng.dll.a" "$work/app/build.ninja" || fail "application not linked with the installed import library"
netWorks=$(grep -c '^SIMNET_LINK[0-9]*_IF=' "$SIMNET_ENV")
# The application on a private X display (it may be a window); with a picture of it once it
# lists every camera, where it takes these options. It ends after its first full cycle and
# reports it in one of its two forms.
xvfb=(bash "$src/tools/devview/run-with-xvfb.sh")
appArgs=(--add "$routed" --cameras "$cameras" --screenshot)
appCycle="SigEndEnumThread after $netWorks new interfaces|model: $netWorks interfaces, $cameras cameras"

# Shipped with Runtime, Substitutes and Widgets (it is a widgets application): runs alone,
# with our camera SDK.
cp "$work/app/install-app.exe" "$work/ship/bin/"
out=$(WINEDEBUG=+loaddll alone "${xvfb[@]}" "${wineRun[@]}" "$work/ship/bin/install-app.exe" "${appArgs[@]}" "$(toWindows "$work/app.png")" 2>"$work/app.err" | tr -d '\r') \
  || { tail -n 20 "$work/app.err"; die "install-app.exe beside Runtime and Substitutes failed: $out"; }
grep -qxE "$appCycle" <<<"$out" || fail "install-app.exe: $out"
grep -qx "z:$(lower "$work/ship/bin/mvcameracontrol.dll")" <<<"$(loaded "$work/app.err")" || fail "install-app.exe did not use the shipped camera SDK"

# Shipped with Runtime and Widgets only: a maker's SDK on PATH is used (a copy of ours in a
# folder of its own stands in for it); without one the application cannot start.
mkdir -p "$work/maker"
cp "$work/Substitutes/bin/"*.dll "$work/maker/"
cp "$work/app/install-app.exe" "$work/runtime-only/bin/"
out=$(WINEDEBUG=+loaddll DEM_WINE_PATH=$work/maker alone "${xvfb[@]}" "${wineRun[@]}" "$work/runtime-only/bin/install-app.exe" "${appArgs[@]}" "$(toWindows "$work/maker.png")" 2>"$work/maker.err" | tr -d '\r') \
  || { tail -n 20 "$work/maker.err"; die "install-app.exe beside Runtime with a maker's SDK on PATH failed: $out"; }
grep -qxE "$appCycle" <<<"$out" || fail "install-app.exe with a maker's SDK: $out"
grep -qx "z:$(lower "$work/maker/mvcameracontrol.dll")" <<<"$(loaded "$work/maker.err")" || fail "install-app.exe did not use the maker's SDK on PATH"
if alone "${xvfb[@]}" "${wineRun[@]}" "$work/runtime-only/bin/install-app.exe" "${appArgs[@]}" "$(toWindows "$work/none.png")" >/dev/null 2>&1; then
  fail "install-app.exe beside Runtime alone started without any camera SDK"
fi

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "PASS: the installed Windows folder runs on its own; components as expected"
