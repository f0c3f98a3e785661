#!/usr/bin/env bash
# In the simulated network's host namespace (run by tests/sdk/run-in-simnet.sh): runs the
# Linux devenum once (`--json --cycles 2`, adding the routed camera by address), then the
# given command with the listing's file in DEM_LINUX_DEVENUM_JSON (a Wine path) and the
# same devenum arguments in DEM_DEVENUM_ARGS, so that the command can run the Windows
# devenum the same way and compare.
#
#   with-linux-devenum.sh LINUX_DEVENUM CMD...
set -euo pipefail

devenum=$1
shift
[ -x "$devenum" ] || { echo "SKIP: no Linux devenum at $devenum (build the normal tree first)"; exit 77; }
[ -n "${SIMNET_ENV:-}" ] || { echo "with-linux-devenum.sh: run inside run-in-simnet.sh" >&2; exit 2; }

routed=$(awk -F= '/^SIMNET_CAM[0-9]+_ROLE=/ && $2 ~ /routed/ { sub(/_ROLE$/, "", $1); print $1 }' "$SIMNET_ENV" | head -n 1)
ip=$(sed -n "s/^${routed}_IP='\{0,1\}\([0-9.]*\)'\{0,1\}$/\1/p" "$SIMNET_ENV")
[ -n "$ip" ] || { echo "with-linux-devenum.sh: no routed camera in $SIMNET_ENV" >&2; exit 2; }
args="--json --cycles 2 --add $ip"

out=$(mktemp /tmp/devenum-linux.XXXXXX)
trap 'rm -f "$out"' EXIT
# shellcheck disable=SC2086
"$devenum" $args >"$out"
export DEM_LINUX_DEVENUM_JSON="Z:$out" DEM_DEVENUM_ARGS="$args"
status=0
"$@" || status=$?
exit $status
