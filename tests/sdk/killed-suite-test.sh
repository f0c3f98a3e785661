#!/usr/bin/env bash
# A suite killed outright in the middle of its run (SIGKILL to its process tree, as ctest
# does at a time-out) leaves nothing behind: its wrapper's keeper removes what the
# wrapper made. Once for each wrapper that makes named namespaces:
#
#   killed-suite-test.sh SIMNET_SH GVCP_CONTROL -- SUITE...
#
# Each wrapper is killed with its process tree, as ctest kills at a time-out:
# 1. the simulated camera network (sdk/run-in-simnet.sh) around SUITE, killed once SUITE
#    runs in it: afterwards none of the network's namespaces, none of the processes that
#    ran in them (cameras, controllers, the suite), no state folder and no keeper is left;
# 2. the private namespaces with veth links (network/run-in-veth-netns.sh) around a
#    command that would run for minutes: afterwards neither namespace nor that command.
# Exit 77 (skipped) where network namespaces cannot be made.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
simnet=$1 gvcp=$2
shift 2
[ "${1:-}" = "--" ] && shift
[ $# -ge 1 ] || { echo "usage: $0 SIMNET_SH GVCP_CONTROL -- SUITE..." >&2; exit 2; }

[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to make network namespaces"; exit 77; }
probe=ksp$$
ip netns add "$probe" 2>/dev/null || { echo "SKIP: network namespaces cannot be made here"; exit 77; }
ip netns del "$probe"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }

# Start time of a process (field 22 of its stat), empty when there is none.
start_time() {
  local stat
  stat=$(cat 2>/dev/null "/proc/$1/stat") || return 0
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo "${20}"
}

# Processes still alive from a list of "PID:START" words (a zombie, ended but not yet
# reaped by its parent, counts as gone).
alive() {
  local entry stat
  for entry in "$@"; do
    [ "$(start_time "${entry%%:*}")" = "${entry#*:}" ] || continue
    stat=$(cat 2>/dev/null "/proc/${entry%%:*}/stat") || continue
    stat=${stat##*) }
    [ "${stat%% *}" = Z ] || echo "${entry%%:*}"
  done
  return 0
}

# Namespaces whose names start with $1.
namespaces() { ip netns list 2>/dev/null | awk '{print $1}' | grep "^$1" || true; }

# Every process in the namespaces named, as PID:START words.
processes_in() {
  local ns pid
  for ns in "$@"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do
      echo "$pid:$(start_time "$pid")"
    done
  done
}

# Processes whose command line holds $1 (other than this script and its helpers).
mentioning() {
  local f pid
  for f in /proc/[0-9]*/cmdline; do
    pid=${f#/proc/}
    pid=${pid%/cmdline}
    [ "$pid" = $$ ] && continue
    tr '\0' ' ' 2>/dev/null <"$f" | grep -qF -- "$1" && echo "$pid"
  done
  return 0
}

# Kills process $1 and its descendants as ctest does at a time-out: every process whose
# parent is in the tree is stopped (so that none forks meanwhile), then all are killed with
# SIGKILL. Processes that left the tree (daemons parented to init) are not reached.
kill_tree() {
  local tree=("$1") found=1 pid ppid stat
  while [ $found -eq 1 ]; do
    found=0
    for stat in /proc/[0-9]*/stat; do
      pid=${stat#/proc/}
      pid=${pid%/stat}
      ppid=$(cat 2>/dev/null "$stat") || continue
      ppid=${ppid##*) }
      ppid=${ppid#* }
      ppid=${ppid%% *}
      if [[ " ${tree[*]} " == *" $ppid "* ]] && [[ " ${tree[*]} " != *" $pid "* ]]; then
        kill -STOP "$pid" 2>/dev/null
        tree+=("$pid")
        found=1
      fi
    done
  done
  kill -KILL "${tree[@]}" 2>/dev/null
  return 0
}

existing() { [ -e "$1" ] && echo "$1"; return 0; }

# Waits up to $1 seconds for "$2..." to print nothing; prints what is left after that.
left_after() {
  local seconds=$1 out
  shift
  for _ in $(seq $((seconds * 5))); do
    out=$("$@")
    [ -z "$out" ] && return 0
    sleep 0.2
  done
  "$@"
}

# ---- 1. the simulated network around a real suite --------------------------------------
setsid bash "$here/run-in-simnet.sh" "$simnet" "$gvcp" "$@" >/tmp/killed-suite.$$.log 2>&1 &
group=$!
name="" state=""
for _ in $(seq 600); do
  # The wrapper runs the suite in the network's host namespace, NAME-h.
  for pid in $(pgrep -g "$group" 2>/dev/null); do
    ns=$(ip netns identify "$pid" 2>/dev/null) || continue
    if [[ $ns =~ ^([a-z][a-z0-9]*)-h$ ]]; then
      name=${BASH_REMATCH[1]}
      state=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | sed -n 's/^SIMNET_STATE=//p')
    fi
  done
  [ -n "$name" ] && [ -n "$(namespaces "$name-")" ] && break
  kill -0 "$group" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$name" ] || [ -z "$state" ]; then
  fail "the suite did not start in its network"
  sed 's/^/  | /' /tmp/killed-suite.$$.log | tail -20
  kill -KILL -- -"$group" 2>/dev/null
else
  sleep 2 # into the suite's run
  # shellcheck disable=SC2046
  ran=$(processes_in $(namespaces "$name-"))
  kill -STOP "$group"
  kill_tree "$group"
  echo "killed the suite's process tree after the network $name was up ($(echo "$ran" | wc -w) processes in it)"
  left=$(left_after 30 namespaces "$name-")
  [ -z "$left" ] && pass "no namespace of $name left" || fail "namespaces left: $left"
  # shellcheck disable=SC2086
  left=$(left_after 10 alive $ran)
  [ -z "$left" ] && pass "no process that ran in the network left" || fail "processes left: $left"
  left=$(left_after 10 existing "$state")
  [ -z "$left" ] && pass "no state folder left" || fail "state folder left: $left"
  left=$(left_after 10 mentioning "$state")
  [ -z "$left" ] && pass "no keeper or other process of the network left" || fail "processes left: $left"
fi
rm -f /tmp/killed-suite.$$.log

# ---- 2. the private namespaces with veth links ------------------------------------------
# The command leaves a process of its own session in the namespace (as a daemon such as
# wineserver does), which killing the wrapper's process tree does not reach once its parent
# is gone.
setsid bash "$here/../network/run-in-veth-netns.sh" bash -c '(setsid sleep 600 &); sleep 600' >/dev/null 2>&1 &
group=$!
ran=""
for _ in $(seq 100); do
  ran=$(processes_in "wnp$group")
  [ "$(echo "$ran" | wc -w)" -ge 2 ] && break # the command's shell and the daemon
  sleep 0.1
done
if [ -z "$ran" ]; then
  fail "the command did not start in the private namespaces"
  kill -KILL -- -"$group" 2>/dev/null
else
  kill -STOP "$group"
  kill_tree "$group"
  left=$(left_after 30 namespaces "wn[pq]$group\$")
  [ -z "$left" ] && pass "no private namespace left" || fail "namespaces left: $left"
  # shellcheck disable=SC2086
  left=$(left_after 10 alive $ran)
  [ -z "$left" ] && pass "no process that ran in them left" || fail "processes left: $left"
fi

exit $((failures > 0))
