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
export SIMNET_STATE
SIMNET_STATE=$(mktemp -d /tmp/sdk-simnet.XXXXXX)
# A network name unique on this machine: 'k' and seven random digits.
name=k$(printf '%07d' $(( (RANDOM << 15 | RANDOM) % 10000000 )))
cleanup() {
  bash "$simnet" down "$name" >/dev/null 2>&1 || true
  rm -rf "$SIMNET_STATE"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

bash "$simnet" up "$name" "${up_args[@]}"
export SIMNET_SH=$simnet SIMNET_ENV=$SIMNET_STATE/$name.env
# Not exec: the trap must run when the test ends.
status=0
bash "$simnet" exec "$name" -- "$@" || status=$?
exit $status
