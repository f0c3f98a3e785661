#!/usr/bin/env bash
# Removes what a script made (a simulated network, private namespaces) once that script's
# process is gone, however it ended: also when it was killed with SIGKILL (a test's time-out),
# which runs none of its traps.
#
#   keeper.sh PID MARK CMD [ARG]...
#
# starts a keeper detached from the caller (a session of its own, parented to init, so that
# killing the caller's process tree leaves it running) and prints its PID. The keeper
# watches process PID (by its start time too, so that a new process under a reused PID does
# not count) and, when that process is gone while the file or folder MARK still exists,
# runs CMD once and ends. When MARK is gone first, the caller has cleaned up by itself: the
# keeper ends without doing anything. It looks twice a second.
set -euo pipefail

[ $# -ge 3 ] || { echo "usage: $0 PID MARK CMD [ARG]..." >&2; exit 2; }
pid=$1 mark=$2
shift 2

# Field 22 of /proc/PID/stat, counted after the command name (which may hold spaces).
start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo "${20}"
}

started=$(start_time "$pid") || { echo "keeper: no process $pid" >&2; exit 1; }

# The detached keeper is a new bash: it takes start_time from the environment.
export -f start_time
# shellcheck disable=SC2016
setsid bash -c '
  pid=$1 started=$2 mark=$3
  shift 3
  while [ -e "$mark" ] && [ "$(start_time "$pid" || true)" = "$started" ]; do
    sleep 0.5
  done
  [ -e "$mark" ] || exit 0
  exec "$@"
' keeper "$pid" "$started" "$mark" "$@" </dev/null >/dev/null 2>&1 &
echo $!
