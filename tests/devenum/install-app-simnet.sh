#!/usr/bin/env bash
# The installed package's widgets application in the simulated camera network, on an X
# display of its own: installs the build tree into a temporary prefix, builds
# tests/devenum/install-app against it, runs it with the routed camera added by address
# until the tree holds every camera, and keeps its picture as artifacts/install-app.png.
# Run inside the network's host namespace (run-in-simnet.sh) and under run-with-xvfb.sh.
#   install-app-simnet.sh BUILD_DIR SANITIZE TSAN_HOOK_SOURCE
set -euo pipefail

build=$1
sanitize=$2
tsan_hook=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "${SIMNET_ENV:-}" ] || fail "not inside a simulated network (run-in-simnet.sh)"
# shellcheck disable=SC1090
. "$SIMNET_ENV"

work=$(mktemp -d /tmp/dem-install-app.XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

flags=""
extra=""
case $sanitize in
  thread) flags="-fsanitize=thread"; extra=$tsan_hook ;;
  address) flags="-fsanitize=address,undefined -fno-sanitize-recover=all" ;;
esac
cmake -S "$here/install-app" -B "$work/app" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DEXTRA_SOURCES="$extra" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring the application"; }
cmake --build "$work/app" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building the application"; }

cameras=$(wc -w <<<"$SIMNET_BROADCAST_CAMERAS")
mkdir -p "$build/artifacts"
shot=$build/artifacts/install-app.png
out=$("$work/app/install-app" --add "$SIMNET_CAM6_IP" --select "$SIMNET_CAM6_SERIAL" --screenshot "$shot" \
        --cameras $((cameras + 1))) \
  || fail "the application did not show $((cameras + 1)) cameras: $out"
echo "$out"
grep -qx "model: 2 interfaces, $((cameras + 1)) cameras" <<<"$out" || fail "unexpected picture: $out"
# The camera asked for by serial is the one selected (by the tree view, not by the application).
grep -q "^selected: GigE/$SIMNET_CAM6_SERIAL/" <<<"$out" || fail "the camera asked for is not selected: $out"
[ -s "$shot" ] || fail "no picture saved"
echo "PASS: the installed widgets application shows the simulated network; picture: $shot"
