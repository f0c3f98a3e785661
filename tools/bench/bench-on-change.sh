#!/usr/bin/env bash
# Refresh-on-change benchmark (median of RUNS, default 9): host event to the signal that
# reports it, with no Refresh of the application's.
#   USB: umockdev cameras plugged and unplugged (umockdev's preload, a private namespace).
#   Network: in namespaces of its own, a veth link whose far end holds a fake GigE Vision
#   camera (Aravis) is moved into the host namespace and set up, then deleted.
# Each part also prints the time of one Refresh cycle and what 10 s without events cost.
# The QEMU gadget's latency is measured by tools/usbgadget (see the closing note of the
# change that added this script). Run as root.
#
#   bench-on-change.sh [BUILD_DIR]        default: build/normal
#   BENCH_RUNS=9
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/normal}" && pwd)
bench=$build/bin/bench-on-change
runs=${BENCH_RUNS:-9}
[ -x "$bench" ] || { echo "bench-on-change: $bench missing; build the target bench-on-change" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "bench-on-change: run as root (network namespaces)" >&2; exit 1; }
fake=${SIMNET_FAKE_CAMERA:-arv-fake-gv-camera-0.8}
command -v "$fake" >/dev/null || { echo "bench-on-change: $fake missing (Debian package aravis-tools)" >&2; exit 1; }

echo "== USB (umockdev), $runs runs"
bash "$root/tests/usb/run-usb-test.sh" "$bench" usb "$runs"

tag=boc$$
host=${tag}h cam=${tag}c stage=${tag}s
state=$(mktemp -d)
cleanup() {
  [ -f "$state/cam.pid" ] && kill "$(cat "$state/cam.pid")" 2>/dev/null || true
  for ns in $host $cam $stage; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$state"
}
trap cleanup EXIT
for ns in $host $cam $stage; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
done

# The link is made in a staging namespace with its far end and the camera ready, so that
# the host namespace sees only the move, the address and the link coming up.
export BOC_LINK=bocl0 BOC_SERIAL=BOCNET01
export BOC_PREPARE="ip -n $stage link add bocl0 type veth peer name bocp0 netns $cam &&
  ip -n $cam addr add 10.88.0.20/24 dev bocp0 && ip -n $cam link set bocp0 up &&
  { ip netns exec $cam $fake -i 10.88.0.20 -s BOCNET01 </dev/null >/dev/null 2>&1 & echo \$! > $state/cam.pid; } &&
  sleep 0.5"
export BOC_UP="ip -n $stage link set bocl0 netns $host && ip -n $host addr add 10.88.0.1/24 dev bocl0 &&
  ip -n $host link set bocl0 up"
export BOC_DEL="ip -n $host link del bocl0"
export BOC_AFTER="kill \$(cat $state/cam.pid) 2>/dev/null; rm -f $state/cam.pid; sleep 0.2"

echo "== network (veth with a fake camera behind it), $runs runs"
ip netns exec "$host" "$bench" net "$runs"
