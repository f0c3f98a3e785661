#!/usr/bin/env bash
# Runs the viewer devview in a simulated camera network (tools/simnet), as the demo runs
# devenum: installs what is missing, builds ./build/normal, brings the network up, adds
# the routed camera by address and shows the window. Run as root.
#
#   bash tools/devview/devview.sh                      the window on your display ($DISPLAY,
#                                                      a local X server: the network namespace
#                                                      reaches it through /tmp/.X11-unix)
#   bash tools/devview/devview.sh --screenshot FILE    on a private Xvfb display: waits for
#                                                      every camera, saves FILE (PNG), ends
#
# The network is removed on exit. devview runs camera discovery, which broadcasts on every
# interface: this script runs it only inside the simulated network's host namespace.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build=${DEM_BUILD_ROOT:-$here/build}/normal
simnet=$here/tools/simnet/simnet.sh
shot=
if [ "${1:-}" = "--screenshot" ]; then
  [ -n "${2:-}" ] || { echo "usage: $0 [--screenshot FILE]" >&2; exit 2; }
  shot=$(realpath -m -- "$2")
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--screenshot FILE]" >&2
  exit 2
fi
[ "$(id -u)" -eq 0 ] || { echo "devview.sh: run as root (it installs packages and makes network namespaces)" >&2; exit 1; }
[ -n "$shot" ] || [ -n "${DISPLAY:-}" ] || { echo "devview.sh: no DISPLAY; use --screenshot FILE for a picture" >&2; exit 1; }

bash "$here/tools/install-deps.sh"
mkdir -p "$build"
if ! { cmake -S "$here" -B "$build" -G Ninja -DDEM_SANITIZE= &&
       cmake --build "$build" -j "$(nproc)" --target devview gvcp-control forceip-responder; } >"$build/devview-build.log" 2>&1; then
  tail -n 30 "$build/devview-build.log" >&2
  echo "devview.sh: the build failed" >&2
  exit 1
fi

export GVCP_CONTROL=$build/bin/gvcp-control
# shellcheck disable=SC1091
. "$here/tools/simnet/session.sh"
simnet_session_begin v devview
name=$SIMNET_NAME
bash "$simnet" up "$name"
# shellcheck disable=SC1090
. "$SIMNET_STATE/$name.env"

run_in_network() { simnet_run_discovery devview.sh "$@"; }

read -r -a cams <<<"$SIMNET_CAMERAS"
args=(--add "$SIMNET_CAM6_IP" --interval 1000 --select "$SIMNET_CAM3_SERIAL")
if [ -n "$shot" ]; then
  run_in_network bash "$here/tools/devview/run-with-xvfb.sh" \
    "$build/bin/devview" "${args[@]}" --screenshot "$shot" --cameras "${#cams[@]}"
else
  echo "devview in network $name: close the window to end"
  run_in_network env DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" "$build/bin/devview" "${args[@]}"
fi
