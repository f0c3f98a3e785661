#!/usr/bin/env bash
# Runs one command in a private network namespace with two veth links (their peers in a
# second namespace), and removes both namespaces afterwards, also on failure. The links are
# described to the command in DEM_NETNS_LINKS: "NAME MAC ADDRESS/PREFIX" per link, ';'
# between links.
#
#   run-in-veth-netns.sh CMD...
#
# Exits 77 (the test's SKIP_RETURN_CODE) when namespaces cannot be made here.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 CMD..." >&2; exit 2; }
skip() { echo "SKIP: $*: the test needs private network namespaces"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "not root"
command -v ip >/dev/null || skip "no ip command (iproute2)"

tag=$$
ns=wnp$tag peer=wnq$tag
ip netns add "$ns" 2>/dev/null || skip "ip netns add fails here"
cleanup() { ip netns del "$ns" 2>/dev/null || true; ip netns del "$peer" 2>/dev/null || true; rm -f "$mark"; }
mark=$(mktemp "/tmp/veth-netns.$tag.XXXXXX")
trap cleanup EXIT
# Killed outright (a test's time-out), this script runs no trap: a keeper then ends what
# still runs in the namespaces and removes them.
# shellcheck disable=SC2016
bash "$(dirname "$0")/../../tools/simnet/keeper.sh" $$ "$mark" bash -c '
  for n in "$0" "$1"; do
    pids=$(ip netns pids "$n" 2>/dev/null) || continue
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  done
  sleep 0.2
  ip netns del "$0" 2>/dev/null; ip netns del "$1" 2>/dev/null; rm -f "$2"' "$ns" "$peer" "$mark" >/dev/null
ip netns add "$peer"

inNs() { ip -n "$ns" "$@"; }
inNs link set lo up
links=""
for n in 1 2; do
  name=wa$n-$tag mac=02:57:49:4e:00:0$n address=10.77.$n.1/24
  ip -n "$ns" link add "$name" address "$mac" type veth peer name "wb$n-$tag" netns "$peer"
  inNs addr add "$address" brd + dev "$name"
  inNs link set "$name" up
  ip -n "$peer" link set "wb$n-$tag" up
  links+="${links:+;}$name $mac $address"
done
# A veth's carrier comes on a moment after both ends are up; a link without it is listed
# with 0.0.0.0.
for _ in $(seq 100); do
  down=$(inNs -o link show | grep -c 'NO-CARRIER' || true)
  [ "$down" -eq 0 ] && break
  sleep 0.05
done

export DEM_NETNS_LINKS=$links
status=0
ip netns exec "$ns" "$@" || status=$?
exit $status
