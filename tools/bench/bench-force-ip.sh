#!/usr/bin/env bash
# How long setting a camera's address takes, in the simulated camera network
# (tools/simnet): the free camera on link 1 moved back and forth between two free
# addresses of its link, temporary and then with the persistent write; from the call to
# the outcome, and to the first cycle that lists it free at its new address, median and
# worst (bench_force_ip.cpp). Run as root; everything runs inside namespaces made here.
#
#   bench-force-ip.sh [BUILD_DIR] [RUNS]     default: build/normal, 20
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/normal}" && pwd)
runs=${2:-20}
bench=$build/bin/bench-force-ip
simnet=$root/tools/simnet/simnet.sh
export GVCP_CONTROL=$build/bin/gvcp-control

[ "$(id -u)" -eq 0 ] || { echo "bench-force-ip: run as root (it makes network namespaces)" >&2; exit 1; }
for f in "$bench" "$GVCP_CONTROL" "$build/bin/forceip-responder"; do
  [ -x "$f" ] || { echo "bench-force-ip: $f missing; build bench-force-ip, gvcp-control and forceip-responder" >&2; exit 1; }
done

# shellcheck disable=SC1091
. "$(dirname "$simnet")/session.sh"
simnet_session_begin f forceipbench
name=$SIMNET_NAME
bash "$simnet" up "$name" >/dev/null
# shellcheck disable=SC1090
. "$SIMNET_STATE/$name.env"
# 192.0.2.81 and .82: on link 1, no camera or host there.
simnet_run_discovery bench-force-ip "$bench" "$SIMNET_CAM1_SERIAL" 192.0.2.81 192.0.2.82 24 "$runs"
