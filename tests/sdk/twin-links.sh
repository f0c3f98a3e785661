#!/usr/bin/env bash
# Two more host links that hold one subnet, in the host namespace of simulated network NET
# (the namespace this runs in), and behind each a scripted camera with the same address:
# the vision PC with one NIC per camera, both cameras at their factory address.
#
#   twin-links.sh up NET STATE_DIR CAMERA_PROGRAM
#   twin-links.sh down NET STATE_DIR
#
# Link t1 holds 198.18.0.1/24, link t2 198.18.0.2/24; both cameras are 198.18.0.50. The
# camera behind t1 (MAC low word 7A000001) is held by someone and streams to 239.192.0.10
# port 50010; the one behind t2 (7B000001) is free. The camera namespaces are named like
# the network's own (NET-c95, NET-c96), so that its teardown removes them even after a
# crash; down removes them first.
set -euo pipefail

cmd=${1:-} net=${2:-} state=${3:-}
[ -n "$cmd" ] && [ -n "$net" ] && [ -n "$state" ] || { echo "usage: $0 up|down NET STATE_DIR [CAMERA]" >&2; exit 2; }
[[ $net =~ ^[a-z][a-z0-9]{0,7}$ ]] || { echo "twin-links: bad network name '$net'" >&2; exit 2; }
dir=$state/$net.twins

down() {
  local k
  for k in 1 2; do
    if [ -f "$dir/pid$k" ]; then
      kill "$(cat "$dir/pid$k")" 2>/dev/null || true
    fi
    ip link del "$net-t$k" 2>/dev/null || true
    ip netns del "$net-c9$((4 + k))" 2>/dev/null || true
  done
  rm -rf "$dir"
}

up() {
  local camera=$1 k ns mac
  down
  mkdir -p "$dir"
  for k in 1 2; do
    ns=$net-c9$((4 + k))
    ip netns add "$ns"
    ip -n "$ns" link set dev lo up
    ip link add name "$net-t$k" type veth peer name "$ns" netns "$ns"
    ip addr add "198.18.0.$k/24" dev "$net-t$k"
    ip link set dev "$net-t$k" up
    ip -n "$ns" addr add 198.18.0.50/24 dev "$ns"
    ip -n "$ns" link set dev "$ns" up
    if [ "$k" = 1 ]; then
      mac=7A000001 extra=(--privilege 2 --destination 239.192.0.10 --port 50010)
    else
      mac=7B000001 extra=()
    fi
    # The shell stays the camera's parent (the camera ends with its parent), detached from
    # this script, which returns once the camera is ready.
    setsid bash -c 'ip netns exec "$0" "$@"; :' "$ns" "$camera" --ip 198.18.0.50 --mac-low "$mac" \
      --name "twin$k" "${extra[@]}" </dev/null >"$dir/log$k" 2>&1 &
    echo $! >"$dir/pid$k"
  done
  for k in 1 2; do
    for _ in $(seq 100); do
      grep -q '^ready' "$dir/log$k" 2>/dev/null && break
      sleep 0.05
    done
    grep -q '^ready' "$dir/log$k" || { echo "twin-links: camera $k did not start: $(cat "$dir/log$k")" >&2; down; exit 1; }
  done
  # A veth's carrier comes on a moment after both ends are up.
  for _ in $(seq 100); do
    [ "$(ip -o link show | grep "$net-t[12]" | grep -c 'NO-CARRIER' || true)" -eq 0 ] && break
    sleep 0.05
  done
}

case $cmd in
  up) [ $# -ge 4 ] || { echo "usage: $0 up NET STATE_DIR CAMERA" >&2; exit 2; }; up "$4" ;;
  down) down ;;
  *) echo "usage: $0 up|down NET STATE_DIR [CAMERA]" >&2; exit 2 ;;
esac
