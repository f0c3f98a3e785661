#!/usr/bin/env bash
# A scripted peer in a namespace of its own, plugged into a bridge of simulated network NET
# (PeerNamespace.h; run in the network's host namespace, from Linux or from Wine):
#
#   peer-namespace.sh up NET NS SWITCH_END LINK ADDR/PREFIX...
#       namespace NS, a veth pair (SWITCH_END on the network's switch, joined to bridge
#       NET-bLINK; NS inside NS) and the addresses on it
#   peer-namespace.sh start NS STATE_DIR PROGRAM ARGS...
#       PROGRAM in NS, detached; returns once it printed "ready" (its output goes to
#       STATE_DIR/NS.log, its process id to STATE_DIR/NS.pid)
#   peer-namespace.sh down NET NS SWITCH_END STATE_DIR
set -euo pipefail

usage() { echo "usage: $0 up NET NS SWITCH_END LINK ADDR...; start NS STATE_DIR PROGRAM ARGS...; down NET NS SWITCH_END STATE_DIR" >&2; exit 2; }
cmd=${1:-}
[ -n "$cmd" ] || usage
shift

case $cmd in
  up)
    [ $# -ge 4 ] || usage
    net=$1 ns=$2 end=$3 link=$4
    shift 4
    ip netns add "$ns"
    ip -n "$net-s" link add name "$end" type veth peer name "$ns" netns "$ns"
    ip -n "$net-s" link set dev "$end" master "$net-b$link" up
    ip -n "$ns" link set dev "$ns" up
    for a in "$@"; do ip -n "$ns" addr add "$a" dev "$ns"; done ;;
  start)
    [ $# -ge 3 ] || usage
    ns=$1 state=$2 program=$3
    shift 3
    log=$state/$ns.log
    : >"$log"
    # The shell stays the program's parent, detached from this script.
    setsid bash -c 'ip netns exec "$0" "$@"; :' "$ns" "$program" "$@" </dev/null >"$log" 2>&1 &
    echo $! >"$state/$ns.pid"
    for _ in $(seq 100); do
      grep -q '^ready' "$log" 2>/dev/null && exit 0
      sleep 0.05
    done
    echo "$program did not start: $(cat "$log")" >&2
    exit 1 ;;
  down)
    [ $# -ge 4 ] || usage
    net=$1 ns=$2 end=$3 state=$4
    if [ -f "$state/$ns.pid" ]; then
      # The detached shell and the program it waits for.
      pid=$(cat "$state/$ns.pid")
      pkill -P "$pid" 2>/dev/null || true
      kill "$pid" 2>/dev/null || true
      rm -f "$state/$ns.pid" "$state/$ns.log"
    fi
    # The switch end first: deleting the namespace alone removes the pair only later,
    # and the next peer of the same slot would find its name taken.
    ip -n "$net-s" link del "$end" 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true ;;
  *) usage ;;
esac
