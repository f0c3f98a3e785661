#!/usr/bin/env bash
# Runs one test executable inside the host namespace of a simulated camera network of its
# own (tools/simnet/simnet.sh), and removes the network afterwards, also on failure.
#
#   run-in-simnet.sh SIMNET_SH GVCP_CONTROL [--bench N] TEST [ARGS...]
#
# Exits 77 (the test's SKIP_RETURN_CODE) when network namespaces cannot be made here.
set -euo pipefail

simnet=$1 gvcp=$2
shift 2
up_args=()
if [ "${1:-}" = "--bench" ]; then
  up_args=(--bench "$2")
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 SIMNET_SH GVCP_CONTROL [--bench N] TEST [ARGS...]" >&2; exit 2; }

skip() { echo "SKIP: $*: the peer test needs private network namespaces"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "not root"
command -v ip >/dev/null || skip "no ip command (iproute2)"
command -v arv-fake-gv-camera-0.8 >/dev/null || skip "no arv-fake-gv-camera-0.8 (aravis-tools)"
probe=sdkprobe$$
ip netns add "$probe" 2>/dev/null || skip "ip netns add fails here"
ip netns del "$probe"

export GVCP_CONTROL=$gvcp
# shellcheck disable=SC1091
. "$(dirname "$simnet")/session.sh"
simnet_session_begin k sdk
name=$SIMNET_NAME

bash "$simnet" up "$name" "${up_args[@]}"
export SIMNET_SH=$simnet SIMNET_ENV=$SIMNET_STATE/$name.env
# Not exec: the trap must run when the test ends.
status=0
bash "$simnet" exec "$name" -- "$@" || status=$?
exit $status
