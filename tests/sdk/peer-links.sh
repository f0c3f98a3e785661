#!/usr/bin/env bash
# Host links of their own in the host namespace of simulated network NET (the namespace
# this runs in), each with a scripted camera behind it in a namespace of its own:
#
#   peer-links.sh up NET STATE_DIR CAMERA_PROGRAM twins
#       links t1 198.18.0.1/24 and t2 198.18.0.2/24 (one subnet on two links, as on a
#       vision PC with one NIC per camera) and a camera at 198.18.0.50 behind each: the one
#       behind t1 (MAC low word 7A000001) is held and streams to 239.192.0.10 port 50010,
#       the one behind t2 (7B000001) is free
#   peer-links.sh up NET STATE_DIR CAMERA_PROGRAM late DELAY_MS
#       link t1 198.18.1.1/24, a camera at 198.18.1.50 (7C000001) whose discovery answers
#       come DELAY_MS late
#   peer-links.sh up NET STATE_DIR CAMERA_PROGRAM unresolvable COUNT
#       link t1 198.18.2.1/24, a peer at 198.18.2.250 that answers each discovery for COUNT
#       cameras 198.18.2.20 and up (7D000000 and up), addresses that nothing holds
#   peer-links.sh down NET STATE_DIR
#
# The camera namespaces are named like the network's own (NET-c95, NET-c96), so that its
# teardown removes them even after a crash; down removes them first.
set -euo pipefail

usage() { echo "usage: $0 up NET STATE_DIR CAMERA twins|late MS|unresolvable N; $0 down NET STATE_DIR" >&2; exit 2; }
cmd=${1:-} net=${2:-} state=${3:-}
[ -n "$cmd" ] && [ -n "$net" ] && [ -n "$state" ] || usage
[[ $net =~ ^[a-z][a-z0-9]{0,7}$ ]] || { echo "peer-links: bad network name '$net'" >&2; exit 2; }
dir=$state/$net.peers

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

# Link tK with the host address, a camera namespace behind it with the peer address, and
# the camera program started there with the arguments.
peer() { # k host/prefix peer/prefix camera args...
  local k=$1 host=$2 addr=$3 camera=$4 ns=$net-c9$((4 + $1))
  shift 4
  ip netns add "$ns"
  ip -n "$ns" link set dev lo up
  ip link add name "$net-t$k" type veth peer name "$ns" netns "$ns"
  ip addr add "$host" dev "$net-t$k"
  ip link set dev "$net-t$k" up
  ip -n "$ns" addr add "$addr" dev "$ns"
  ip -n "$ns" link set dev "$ns" up
  # The shell stays the camera's parent (the camera ends with its parent), detached from
  # this script, which returns once the camera is ready.
  setsid bash -c 'ip netns exec "$0" "$@"; :' "$ns" "$camera" "$@" </dev/null >"$dir/log$k" 2>&1 &
  echo $! >"$dir/pid$k"
}

up() {
  local camera=$1 kind=$2 arg=${3:-} k
  down
  mkdir -p "$dir"
  case $kind in
    twins)
      peer 1 198.18.0.1/24 198.18.0.50/24 "$camera" --ip 198.18.0.50 --mac-low 7A000001 --name twin1 \
        --privilege 2 --destination 239.192.0.10 --port 50010
      peer 2 198.18.0.2/24 198.18.0.50/24 "$camera" --ip 198.18.0.50 --mac-low 7B000001 --name twin2 ;;
    late)
      [[ $arg =~ ^[0-9]+$ ]] || usage
      peer 1 198.18.1.1/24 198.18.1.50/24 "$camera" --ip 198.18.1.50 --mac-low 7C000001 --delay "$arg" ;;
    unresolvable)
      [[ $arg =~ ^[0-9]+$ ]] || usage
      peer 1 198.18.2.1/24 198.18.2.250/24 "$camera" --ip 198.18.2.20 --count "$arg" --mac-low 7D000000 ;;
    *) usage ;;
  esac
  for k in 1 2; do
    [ -f "$dir/pid$k" ] || continue
    for _ in $(seq 100); do
      grep -q '^ready' "$dir/log$k" 2>/dev/null && break
      sleep 0.05
    done
    grep -q '^ready' "$dir/log$k" || { echo "peer-links: camera $k did not start: $(cat "$dir/log$k")" >&2; down; exit 1; }
  done
  # A veth's carrier comes on a moment after both ends are up.
  for _ in $(seq 100); do
    # (Brief form: the full one looks up every peer namespace's name, see simnet.sh.)
    [ "$(ip -br link show | grep "$net-t[12]" | grep -c 'NO-CARRIER' || true)" -eq 0 ] && break
    sleep 0.05
  done
}

case $cmd in
  up) [ $# -ge 5 ] || usage; up "$4" "$5" "${6:-}" ;;
  down) down ;;
  *) usage ;;
esac
