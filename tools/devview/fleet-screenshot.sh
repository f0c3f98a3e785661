#!/usr/bin/env bash
# Makes the README's picture of the fleet view, docs/devview-fleet.png: a mosquitto broker
# and three publishing PCs in the simulated camera network's host namespace (line1-pc01
# runs devenum on the simulated cameras; line1-pc02 lists USB cameras of the fake camera
# SDK; line1-pc03 publishes and is then killed, so that it shows offline), and
# devview --fleet on a private Xvfb display. Run as root; the network is removed on exit.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build=${DEM_BUILD_ROOT:-$here/build}/normal
shot=$(realpath -m -- "${1:-$here/docs/devview-fleet.png}")
[ "$(id -u)" -eq 0 ] || { echo "fleet-screenshot.sh: run as root (network namespaces)" >&2; exit 1; }
bash "$here/tools/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DDEM_SANITIZE= >/dev/null
cmake --build "$build" -j "$(nproc)" --target devview devenum gvcp-control FakeCameraSdk >/dev/null
[ -x "$build/bin/devview" ] && grep -q fleet <("$build/bin/devview" --help) ||
  { echo "fleet-screenshot.sh: devview was built without --fleet (libmosquitto)" >&2; exit 1; }

export GVCP_CONTROL=$build/bin/gvcp-control
# shellcheck disable=SC1091
. "$here/tools/simnet/session.sh"
simnet_session_begin f fleetshot
bash "$here/tools/simnet/simnet.sh" up "$SIMNET_NAME" >/dev/null
# shellcheck disable=SC1090
. "$SIMNET_STATE/$SIMNET_NAME.env"
fake=$(dirname "$(find "$build/lib/fakes" -name libMVCameraControl.so | head -n 1)")

simnet_run_discovery fleet-screenshot.sh bash -c '
  set -e
  build=$1 fake=$2 shot=$3 here=$4 routed=$5
  work=$(mktemp -d)
  printf "listener 1883 127.0.0.1\nallow_anonymous true\npersistence false\nuser root\n" >"$work/m.conf"
  mosquitto -c "$work/m.conf" >"$work/broker.log" 2>&1 &
  for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/1883) 2>/dev/null && break; sleep 0.1; done
  url=mqtt://127.0.0.1/plant/line1
  "$build/bin/devenum" --publish "$url" --publish-host line1-pc01 --add "$routed" --watch 1 >/dev/null 2>&1 &
  LD_LIBRARY_PATH=$fake FAKE_CAMERA_SDK_USB_CAMERAS="U3V-0001:3:0300,U3V-0002:4:0210" \
    "$build/bin/devenum" --publish "$url" --publish-host line1-pc02 --watch 1 >/dev/null 2>&1 &
  LD_LIBRARY_PATH=$fake FAKE_CAMERA_SDK_USB_CAMERAS="U3V-0107:3:0300" \
    "$build/bin/devenum" --publish "$url" --publish-host line1-pc03 --watch 1 >/dev/null 2>&1 &
  pc3=$!
  sleep 3
  kill -9 $pc3
  bash "$here/tools/devview/run-with-xvfb.sh" "$build/bin/devview" --fleet "$url" --screenshot "$shot" --cameras 9
  kill $(jobs -p) 2>/dev/null || true
' _ "$build" "$fake" "$shot" "$here" "$SIMNET_CAM6_IP"
