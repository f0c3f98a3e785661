#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, checks what landed there, builds a tiny
# application against the installed package, and runs it (and the installed devenum)
# inside a private network namespace, since a cycle runs camera discovery.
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

for f in include/DeviceEnumMng/DeviceEnumMng.h \
         include/DeviceEnumMng/outside/CameraSdk.h \
         include/DeviceEnumMng/outside/LogSink.h \
         lib/libDeviceEnumMng.so lib/libMVCameraControl.so lib/libLogSink.so \
         lib/cmake/DeviceEnumMng/DeviceEnumMngConfig.cmake \
         lib/cmake/DeviceEnumMng/DeviceEnumMngConfigVersion.cmake \
         bin/devenum; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
# Every library that the installed library needs, other than the system's, must resolve
# inside the prefix.
missing=$(ldd "$prefix/lib/libDeviceEnumMng.so" | grep 'not found' || true)
[ -z "$missing" ] || fail "unresolved after install: $missing"
for lib in $(ldd "$prefix/lib/libDeviceEnumMng.so" | awk '/=> \// {print $3}'); do
  case $lib in
    "$build"/*) fail "installed library resolves $lib from the build tree" ;;
  esac
done

flags=""
extra=""
case $sanitize in
  thread) flags="-fsanitize=thread"; extra=$tsan_hook ;;
  address) flags="-fsanitize=address,undefined -fno-sanitize-recover=all" ;;
esac
cmake -S "$here/install-app" -B "$work/app" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DEXTRA_SOURCES="$extra" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring the application"; }
cmake --build "$work/app" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building the application"; }
# The application found the header in the prefix, not in the source tree.
grep -q "$prefix/include" "$work/app/build.ninja" || fail "application not compiled against the installed header"

if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then
  echo "SKIP: cannot create a network namespace (needs root); install and build checked, run skipped"
  exit 77
fi

# An empty namespace: loopback only. Nothing is broadcast outside it.
out=$(unshare -n bash -c 'ip link set lo up && "$1" && "$2" --json --cycles 1' _ "$work/app/install-app" "$prefix/bin/devenum") \
  || fail "run in the namespace failed: $out"
echo "$out"
grep -qx 'SigEndEnumThread after [0-9]* new interfaces' <<<"$out" || fail "application got no SigEndEnumThread"
grep -qx 'model: [0-9]* interfaces, free' <<<"$out" || fail "model or helpers missing from the package"
grep -q '^{"type":"cycle",.*"signal":"SigEndEnumThread","cycle":1,' <<<"$out" || fail "installed devenum ended no cycle"
echo "PASS: installed package used by an outside application"
