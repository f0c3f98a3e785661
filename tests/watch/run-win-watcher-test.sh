#!/usr/bin/env bash
# Runs the Windows watcher test (under Wine) in a private namespace with two veth links
# (run-in-veth-netns.sh) and, once the test says its watcher runs (it creates the file named
# in DEM_WATCH_READY), adds an IPv4 address to the first link from here: Linux commands
# cannot be started from inside Wine.
#
#   run-win-watcher-test.sh CMD...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec bash "$here/../network/run-in-veth-netns.sh" bash -c '
  set -euo pipefail
  ready=$(mktemp -u /tmp/dem-watch-ready.XXXXXX)
  export DEM_WATCH_READY=$ready
  "$@" & pid=$!
  for _ in $(seq 600); do
    [ -e "$ready" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -e "$ready" ]; then
    link=${DEM_NETNS_LINKS%% *}
    ip addr add 10.77.1.99/24 dev "$link"
  fi
  status=0
  wait "$pid" || status=$?
  rm -f "$ready"
  exit $status
' run-win-watcher-test "$@"
