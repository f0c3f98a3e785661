#!/usr/bin/env bash
# How long adding a camera by address holds the application's thread, in the simulated
# camera network (tools/simnet): QDeviceTreeModel::addCameraByAddress against a direct
# AddRemoteDevice, for an address on link 1 where nothing answers, the camera behind the
# router, and the silent address while a cycle runs. Prints one table. Run as root;
# everything runs inside namespaces made here.
#
#   bench-add-by-address.sh [BUILD_DIR] [RUNS]     default: build/normal, 5
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/normal}" && pwd)
runs=${2:-5}
bench=$build/bin/bench-add-by-address
simnet=$root/tools/simnet/simnet.sh
export GVCP_CONTROL=$build/bin/gvcp-control

[ "$(id -u)" -eq 0 ] || { echo "bench-add-by-address: run as root (it makes network namespaces)" >&2; exit 1; }
for f in "$bench" "$GVCP_CONTROL"; do
  [ -x "$f" ] || { echo "bench-add-by-address: $f missing; build bench-add-by-address and gvcp-control" >&2; exit 1; }
done

# shellcheck disable=SC1091
. "$(dirname "$simnet")/session.sh"
simnet_session_begin a addbench
name=$SIMNET_NAME
bash "$simnet" up "$name" >/dev/null
# shellcheck disable=SC1090
. "$SIMNET_STATE/$name.env"
# 192.0.2.99: on link 1, no camera there (the address is not one of the network's).
simnet_run_discovery bench-add-by-address "$bench" 192.0.2.99 "$SIMNET_CAM6_IP" "$runs"
