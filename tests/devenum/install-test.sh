#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, checks what landed there (our
# substitutes of the outside components only in the private folder lib/DeviceEnumMng/,
# found by the library's run path, and a maker's library found first by the loader
# winning over them; the libraries exporting their installed API only), builds a tiny application against the installed package, and runs
# it (and the installed devenum) inside a private network namespace, since a cycle runs
# camera discovery; then once more without our camera SDK, with a stand-in maker's one.
#   install-test.sh BUILD_DIR SANITIZE TSAN_HOOK_SOURCE
set -euo pipefail

build=$1
sanitize=$2
tsan_hook=$3
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/dem-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

substitutes="MVCameraControl LogSink iphlpapi TAVOCommon"
private=lib/DeviceEnumMng

for f in include/DeviceEnumMng/DeviceEnumMng.h \
         include/DeviceEnumMng/outside/CameraSdk.h \
         include/DeviceEnumMng/outside/LogSink.h \
         lib/libDeviceEnumMng.so lib/libDeviceEnumMng.so.1 \
         lib/cmake/DeviceEnumMng/DeviceEnumMngConfig.cmake \
         lib/cmake/DeviceEnumMng/DeviceEnumMngConfigVersion.cmake \
         include/DeviceEnumMngWidgets/DeviceEnumWidgets.h lib/libDeviceEnumMngWidgets.so.1 \
         lib/cmake/DeviceEnumMng/DeviceEnumMngWidgetsTargets.cmake \
         bin/devenum bin/devview; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done

# The components: together the whole install, no file in two of them, each file where it
# belongs, and Runtime (what an application ships beside a maker's SDK) without our substitutes.
listFiles() { (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | sort); }
listFiles "$prefix" >"$work/all.list"
components="Runtime Widgets Substitutes Tools Development"
# The publishing library, where it was built, is a component of its own.
[ -e "$prefix/lib/libDeviceEnumMngPublish.so.1" ] && components="$components Publish"
for c in $components; do
  cmake --install "$build" --prefix "$work/c-$c" --component "$c" >"$work/c-$c.log" || { cat "$work/c-$c.log"; fail "install of $c"; }
  listFiles "$work/c-$c" >"$work/$c.list"
done
(for c in $components; do cat "$work/$c.list"; done) | sort >"$work/union.list"
[ -z "$(uniq -d "$work/union.list")" ] || fail "files in two components: $(uniq -d "$work/union.list")"
diff "$work/union.list" "$work/all.list" || fail "the components are not the whole install"
while read -r c files; do
  for f in $files; do grep -qxF "$f" "$work/$c.list" || fail "$c lacks $f"; done
done <<'EOF'
Runtime lib/libDeviceEnumMng.so.1
Widgets lib/libDeviceEnumMngWidgets.so.1
Substitutes lib/DeviceEnumMng/libMVCameraControl.so lib/DeviceEnumMng/libLogSink.so lib/DeviceEnumMng/libiphlpapi.so lib/DeviceEnumMng/libTAVOCommon.so
Tools bin/devenum
Development lib/libDeviceEnumMng.so include/DeviceEnumMng/DeviceEnumMng.h lib/cmake/DeviceEnumMng/DeviceEnumMngConfig.cmake
EOF
! grep -q '^lib/DeviceEnumMng/' "$work/Runtime.list" || fail "Runtime holds a substitute"
# The core needs no MQTT: Publish alone brings libmosquitto.
! grep -q 'Publish' "$work/Runtime.list" || fail "Runtime holds the publishing library"
! readelf -d "$prefix/lib/libDeviceEnumMng.so.1" | grep -q mosquitto || fail "the core library links libmosquitto"
if [ -e "$work/Publish.list" ]; then
  grep -qxF lib/libDeviceEnumMngPublish.so.1 "$work/Publish.list" || fail "Publish lacks its library"
fi
! grep -q 'Widgets' "$work/Runtime.list" || fail "Runtime holds the widgets library: $(cat "$work/Runtime.list")"

# The package alone (Development) names the component that is missing, in one line; with
# Runtime beside it the core is found, and the widgets only with Widgets too.
find_in() {   # PREFIX COMPONENTS: the configure output of a find_package against PREFIX, on one line
  local probe=$work/probe-$RANDOM status=0 out
  mkdir -p "$probe"
  printf 'cmake_minimum_required(VERSION 3.16)\nproject(Probe LANGUAGES CXX)\nfind_package(DeviceEnumMng 1.0 REQUIRED %s)\n' \
    "${2:+COMPONENTS $2}" >"$probe/CMakeLists.txt"
  out=$(cmake -S "$probe" -B "$probe/build" -DCMAKE_PREFIX_PATH="$1" 2>&1) || status=$?
  tr -s ' \n' ' ' <<<"$out"
  return $status
}
mkdir -p "$work/dev-only" "$work/dev-runtime"
cp -a "$work/c-Development/." "$work/dev-only/"
cp -a "$work/c-Development/." "$work/c-Runtime/." "$work/dev-runtime/"
out=$(find_in "$work/dev-only" "") && fail "find_package succeeded without Runtime"
grep -q "lib/libDeviceEnumMng.so.1 is missing: unpack the Runtime component into the same folder" <<<"$out" \
  || fail "find_package without Runtime does not say what is missing: $out"
find_in "$work/dev-runtime" "" >"$work/dev-runtime.log" || { cat "$work/dev-runtime.log"; fail "find_package with Runtime and Development failed"; }
out=$(find_in "$work/dev-runtime" Widgets) && fail "find_package of Widgets succeeded without the Widgets component"
grep -q "lib/libDeviceEnumMngWidgets.so.1 is missing: unpack the Widgets component into the same folder" <<<"$out" \
  || fail "find_package of Widgets without that component does not say what is missing: $out"

# Our substitutes of the outside components live only in the private folder, under the
# file names the library needs, so that they never shadow a maker's library in lib/.
needed=$(readelf -d "$prefix/lib/libDeviceEnumMng.so.1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for name in $substitutes; do
  file=lib$name.so
  [ -f "$prefix/$private/$file" ] || fail "$private/$file not installed"
  ls "$prefix/lib/$file"* >/dev/null 2>&1 && fail "lib/$file installed beside the library, where it shadows a maker's"
  grep -qx "$file" <<<"$needed" || fail "libDeviceEnumMng.so.1 does not need $file (needs: $needed)"
  soname=$(readelf -d "$prefix/$private/$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "$file" ] || fail "$private/$file has soname '$soname'"
done
extra_files=$(ls "$prefix/$private" | grep -vxE "$(sed 's/\([^ ]*\)/lib\1.so/g; s/ /|/g' <<<"$substitutes")" || true)
[ -z "$extra_files" ] || fail "unexpected files in $private: $extra_files"
soname=$(readelf -d "$prefix/lib/libDeviceEnumMng.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libDeviceEnumMng.so.1" ] || fail "libDeviceEnumMng has soname '$soname'"
runpath=$(readelf -d "$prefix/lib/libDeviceEnumMng.so.1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/DeviceEnumMng' ] || fail "libDeviceEnumMng run path is '$runpath'"

# The libraries export their installed API only, what the installed headers mark.
bash "$here/check-exports.sh" "$prefix/lib/libDeviceEnumMng.so.1" DEVICEENUMMNG_EXPORT --sanitize "$sanitize" \
  "$prefix"/include/DeviceEnumMng/*.h
bash "$here/check-exports.sh" "$prefix/lib/libDeviceEnumMngWidgets.so.1" DEVICEENUMMNGWIDGETS_EXPORT --sanitize "$sanitize" \
  "$prefix"/include/DeviceEnumMngWidgets/*.h

# Every library that the installed library needs, other than the system's, must resolve
# inside the prefix, the substitutes from the private folder.
resolved=$(ldd "$prefix/lib/libDeviceEnumMng.so.1")
missing=$(grep 'not found' <<<"$resolved" || true)
[ -z "$missing" ] || fail "unresolved after install: $missing"
for lib in $(awk '/=> \// {print $3}' <<<"$resolved"); do
  case $lib in
    "$build"/*) fail "installed library resolves $lib from the build tree" ;;
  esac
done
for name in $substitutes; do
  grep -q "lib$name.so => $prefix/$private/lib$name.so " <<<"$resolved" || fail "lib$name.so not taken from $private"
done

# A maker's component that the loader finds first (here through LD_LIBRARY_PATH; a copy
# of ours stands in for it) wins over our substitute.
maker=$work/maker
mkdir -p "$maker"
cp "$prefix/$private/libMVCameraControl.so" "$maker/"
# (ldd's output is held first: grep -q may end before ldd and fail the pipe.)
resolved=$(LD_LIBRARY_PATH=$maker ldd "$prefix/lib/libDeviceEnumMng.so.1")
grep -q "libMVCameraControl.so => $maker/libMVCameraControl.so " <<<"$resolved" \
  || fail "a camera SDK on LD_LIBRARY_PATH does not win over the substitute"

flags=""
extra=""
case $sanitize in
  thread) flags="-fsanitize=thread"; extra=$tsan_hook ;;
  address) flags="-fsanitize=address,undefined -fno-sanitize-recover=all" ;;
esac
# Builds the application against the prefix in folder $1.
build_app() {
  cmake -S "$here/install-app" -B "$1" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DEXTRA_SOURCES="$extra" >"$1.configure.log" 2>&1 || { cat "$1.configure.log"; fail "configuring the application in $1"; }
  cmake --build "$1" >"$1.build.log" 2>&1 || { cat "$1.build.log"; fail "building the application in $1"; }
  # The application found the header in the prefix, not in the source tree.
  grep -q "$prefix/include" "$1/build.ninja" || fail "application not compiled against the installed header"
}
build_app "$work/app"

if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then
  echo "SKIP: cannot create a network namespace (needs root); install and build checked, run skipped"
  exit 77
fi

# An empty namespace: loopback only. Nothing is broadcast outside it.
# The application is a widgets window: on a display of its own (Xvfb), started inside the
# namespace. A client in another network namespace than its server reaches it only through
# the socket file, which an Xvfb starting elsewhere at the same time may take over while it
# looks for a free display; inside, the client uses the namespace's own abstract socket.
# The application quits after its first cycle (--cameras 0).
with_x="bash $here/../../tools/devview/run-with-xvfb.sh"
out=$(unshare -n bash -c 'ip link set lo up && $1 "$2" --screenshot "$4" --cameras 0 && "$3" --json --cycles 1' _ \
      "$with_x" "$work/app/install-app" "$prefix/bin/devenum" "$work/app.png") \
  || fail "run in the namespace failed: $out"
echo "$out"
grep -qx 'model: [0-9]* interfaces, 0 cameras' <<<"$out" || fail "application's model ended no cycle"
grep -q '^{"type":"cycle",.*"signal":"SigEndEnumThread","cycle":1,' <<<"$out" || fail "installed devenum ended no cycle"

# Without our camera SDK in the private folder (a maker's is used instead, from
# LD_LIBRARY_PATH here, as from the system path), the package still builds an
# application, and the application runs with the maker's.
rm "$prefix/$private/libMVCameraControl.so"
LD_LIBRARY_PATH=$maker build_app "$work/app-maker"
resolved=$(LD_LIBRARY_PATH=$maker ldd "$work/app-maker/install-app")
grep -q "libMVCameraControl.so => $maker/libMVCameraControl.so " <<<"$resolved" \
  || fail "the application does not load the maker's camera SDK"
out=$(LD_LIBRARY_PATH=$maker unshare -n bash -c 'ip link set lo up && $1 "$2" --screenshot "$3" --cameras 0' _ \
      "$with_x" "$work/app-maker/install-app" "$work/app-maker.png") \
  || fail "run with the maker's camera SDK failed: $out"
grep -qx 'model: [0-9]* interfaces, 0 cameras' <<<"$out" || fail "application with the maker's SDK ended no cycle"
echo "PASS: installed package used by an outside application, with our substitutes and with a maker's camera SDK"
