#!/usr/bin/env bash
# Discovery benchmark on the simulated camera network (tools/simnet, --bench N). Prints:
#  1. when discovery answers arrive (a raw discovery apart from the SDK), for each size,
#     idle and with every core busy;
#  2. for 1, 64 and 250 fake cameras on two links, medians of runs that alternate with
#     `arv-tool-0.8` on the same network: a library cycle in a fresh process (the first
#     enumeration, which waits the whole ceiling), the next cycle of the same manager (the
#     whole cycle as an application that refreshes sees it), arv-tool's listing, the ratio,
#     and the fewest cameras found;
#  3. the same next cycle with BENCH_SILENT cameras that answer discovery but drop every
#     register-read answer (simnet.sh drop-reads), the ratio to no silent camera, and how
#     many cameras were still free (every healthy camera must be);
#  4. descriptors after the first and the last of 1000 enumerations, and threads and CPU
#     time of the process in the 2 s after them;
#  5. a camera whose discovery answers are delayed (tools/simnet/scripted-camera) in cycles
#     started 1 s apart: the first cycle that lists it, whether every later one does with
#     one ID, and how many cycles still list it after it stopped;
#  6. one enumeration (a fresh process) with BENCH_UNRESOLVABLE discovery answers that claim
#     addresses in the host's subnet that no neighbour resolves (ARP unanswered), against
#     one without them: medians and the slowest, and the goal (1.5 times the time without
#     them plus 0.6 s); then 40 steady cycles back to back (after 5 of a fresh manager)
#     with 16 and with BENCH_UNRESOLVABLE such answers and without: median and 90th
#     percentile, the goal (1.5 times without plus 50 ms), the fewest free cameras; and how
#     long after the first such address starts to answer its camera is read as free;
#  7. cameras whose discovery answers are delayed (BENCH_FLAP_DELAYS, all at once), in 40
#     cycles after a manager's first for each gap sequence: back to back, 300 ms, 900/450/150
#     ms, drawn from 0 to 1500 ms (seed 25), and on change 150 ms after a 2 s cycle (gaps
#     from one cycle's end to the next start): how often each was reported gone and then new
#     again;
#  then a short fuzz run of the SDK's packet parser. Run as root; everything runs inside
# namespaces made here.
#
#   bench-discovery.sh [BUILD_DIR]        default: build/normal
#   BENCH_SIZES="1 64 250" BENCH_RUNS=5 BENCH_SILENT=16 BENCH_DELAYS="200 600 900"
#   BENCH_UNRESOLVABLE=200 (0: phase 6 not run) BENCH_FLAP_DELAYS="0 200 600 900" ("": phase 7 not run)
#   BENCH_FUZZ_SECONDS=60 (0: no fuzz run)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/normal}" && pwd)
sizes=${BENCH_SIZES-"1 64 250"}
runs=${BENCH_RUNS:-5}
silent=${BENCH_SILENT:-16}
delays=${BENCH_DELAYS-"200 600 900"}
unresolvable=${BENCH_UNRESOLVABLE:-200}
flap_delays=${BENCH_FLAP_DELAYS-"0 200 600 900"}
fuzz_seconds=${BENCH_FUZZ_SECONDS:-60}
bench=$build/bin/bench-discovery
peer=$build/bin/scripted-camera
simnet=$root/tools/simnet/simnet.sh
export GVCP_CONTROL=$build/bin/gvcp-control

[ "$(id -u)" -eq 0 ] || { echo "bench-discovery: run as root (it makes network namespaces)" >&2; exit 1; }
for f in "$bench" "$peer" "$GVCP_CONTROL"; do
  [ -x "$f" ] || { echo "bench-discovery: $f missing; build bench-discovery, scripted-camera and gvcp-control" >&2; exit 1; }
done
command -v arv-tool-0.8 >/dev/null || { echo "bench-discovery: arv-tool-0.8 missing (aravis-tools-cli)" >&2; exit 1; }

# shellcheck disable=SC1091
. "$(dirname "$simnet")/session.sh"
simnet_session_begin b bench
name=$SIMNET_NAME
busy=()
stop_busy() { [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true; busy=(); }
trap 'stop_busy; simnet_session_end' EXIT

# Everything below runs in the network's host namespace, never in this one.
in_net() { bash "$simnet" exec "$name" -- "$@"; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
minimum() { sort -n | head -1; }
col() { cut -d' ' -f"$1" "$2"; }
st=$SIMNET_STATE

printf '%-8s %-6s %-10s %-18s %-10s %-12s\n' cameras load "answers" "first ms (latest)" "last ms" "largest gap" >"$st/t_arr"
printf '%-8s %-22s %-22s %-20s %-8s\n' cameras "first cycle ms" "whole cycle ms" "arv-tool ms" ratio >"$st/t_main"
printf '%-8s %-8s %-18s %-12s %-14s\n' cameras silent "whole cycle ms" "ratio" "free cameras" >"$st/t_silent"

arrivals() { # size load
  : >"$st/arr"
  for ((r = 1; r <= runs; r++)); do in_net "$bench" arrivals 1000 >>"$st/arr"; sleep 0.2; done
  printf '%-8s %-6s %-10s %-18s %-10s %-12s\n' "$1" "$2" "$(col 1 "$st/arr" | minimum)" \
    "$(col 2 "$st/arr" | median) ($(col 2 "$st/arr" | sort -n | tail -1))" \
    "$(col 4 "$st/arr" | sort -n | tail -1)" "$(col 5 "$st/arr" | sort -n | tail -1)" >>"$st/t_arr"
}

# One fresh process, two cycles back to back: "<first ms> <first found> <next ms> <next found> <next free>"
two_cycles() { in_net "$bench" cycles 2 0 | tr '\n' ' ' | awk '{print $1, $2, $5, $6, $7}'; }

for n in $sizes; do
  bash "$simnet" up "$name" --bench "$n" >/dev/null
  arrivals "$n" idle
  for ((c = 0; c < $(nproc); c++)); do nice -n 19 bash -c 'while :; do :; done' & busy+=($!); done
  arrivals "$n" busy
  stop_busy

  : >"$st/ours" && : >"$st/arv"
  for ((r = 1; r <= runs; r++)); do
    two_cycles >>"$st/ours"
    t0=$(now_ms)
    found=$(in_net arv-tool-0.8 2>/dev/null | grep -c ' (' || true)
    echo "$(( $(now_ms) - t0 )) $found" >>"$st/arv"
  done
  f=$(col 1 "$st/ours" | median); ff=$(col 2 "$st/ours" | minimum)
  w=$(col 3 "$st/ours" | median); wf=$(col 4 "$st/ours" | minimum)
  a=$(col 1 "$st/arv" | median); af=$(col 2 "$st/arv" | minimum)
  ratio=$(awk -v c="$w" -v a="$a" 'BEGIN {printf "%.3f", c / a}')
  printf '%-8s %-22s %-22s %-20s %-8s\n' "$n" "$f ($ff found)" "$w ($wf found)" "$a ($af found)" "$ratio" >>"$st/t_main"

  if [ "$n" -gt "$silent" ] && [ "$silent" -gt 0 ]; then
    printf '%-8s %-8s %-18s %-12s %-14s\n' "$n" 0 "$w" "1.00" "$(col 5 "$st/ours" | minimum) of $n" >>"$st/t_silent"
    step=$(( n / silent ))
    for ((k = 1; k <= silent; k++)); do bash "$simnet" drop-reads "$name" $(( k * step )) >/dev/null; done
    : >"$st/quiet"
    for ((r = 1; r <= runs; r++)); do two_cycles >>"$st/quiet"; done
    q=$(col 3 "$st/quiet" | median)
    printf '%-8s %-8s %-18s %-12s %-14s\n' "$n" "$silent" "$q ($(col 4 "$st/quiet" | minimum) found)" \
      "$(awk -v q="$q" -v w="$w" 'BEGIN {printf "%.2f", q / w}')" "$(col 5 "$st/quiet" | minimum) of $((n - silent))" >>"$st/t_silent"
    for ((k = 1; k <= silent; k++)); do bash "$simnet" pass-reads "$name" $(( k * step )) >/dev/null; done
  fi
  if [ "$n" = "$(echo "$sizes" | awk '{print $1}')" ]; then
    fds=$(MV_GIGE_DISCOVERY_WAIT_MS=1 in_net "$bench" fds 1000)
  fi
  bash "$simnet" down "$name" >/dev/null
done

# Slow cameras: one scripted camera on link 1 of a one-camera network, cycles 1 s apart,
# the camera stopped after the fifth cycle has begun.
printf '%-10s %-16s %-26s %-22s\n' "delay ms" "first listed in" "every later cycle, one ID" "cycles listed after stop" >"$st/t_slow"
bash "$simnet" up "$name" --bench 1 >/dev/null
ns=$name-c99
ip netns add "$ns"
ip -n "$name-s" link add name "$name-sc99" type veth peer name "$ns" netns "$ns"
ip -n "$name-s" link set dev "$name-sc99" master "$name-b1" up
ip -n "$ns" link set dev "$ns" up
ip -n "$ns" addr add 192.0.2.200/24 dev "$ns"
for d in $delays; do
  ip netns exec "$ns" "$peer" --ip 192.0.2.200 --delay "$d" --mac-low 5100AA01 >/dev/null &
  ppid=$!
  sleep 0.3
  (sleep 4.5; kill "$ppid" 2>/dev/null) &
  BENCH_WATCH_MAC_LOW=5100AA01 in_net "$bench" cycles 8 1000 >"$st/slow"
  wait "$ppid" 2>/dev/null || true
  ids=$(col 4 "$st/slow")
  first=$(echo "$ids" | awk '$1 >= 0 {print NR; exit}')
  # Cycles 1..5 start before the stop (at 0..4 s); 6..8 after it.
  before=$(echo "$ids" | head -5 | awk -v f="${first:-99}" 'NR >= f' | sort -u)
  steady=no
  [ -n "$first" ] && [ "$(echo "$before" | wc -l)" = 1 ] && [ "$before" != -1 ] && steady="yes (ID $before)"
  after=$(echo "$ids" | tail -3 | awk '$1 >= 0' | wc -l)
  printf '%-10s %-16s %-26s %-22s\n' "$d" "cycle ${first:--}" "$steady" "$after" >>"$st/t_slow"
done

# Gone/new pairs of watched camera k (from 1) in the cycle lines on standard input: a
# cycle that does not list it after one that did, followed later by one that lists it again.
flaps() { awk -v c=$((3 + $1)) '{listed = $c >= 0} seen && !listed {gone = 1} listed && gone {pairs++; gone = 0} listed {seen = 1} END {print pairs + 0}'; }

# Phase 7: the same camera namespace, one camera per delay (192.0.2.200 and up, each
# address its own), every sequence with a fresh manager.
if [ -n "$flap_delays" ]; then
  n_flap=$(echo $flap_delays | wc -w)
  for ((k = 1; k < n_flap; k++)); do ip -n "$ns" addr add "192.0.2.$((200 + k))/24" dev "$ns"; done
  macs=$(for ((k = 0; k < n_flap; k++)); do printf '5100AB%02X,' $((k + 1)); done)
  printf '%-34s' "gaps" >"$st/t_flap"
  for d in $flap_delays; do printf '%-12s' "$d ms" >>"$st/t_flap"; done
  echo >>"$st/t_flap"
  ip netns exec "$ns" "$peer" --ip 192.0.2.200 --count "$n_flap" --delay "$(echo $flap_delays | tr ' ' ,)" \
    --mac-low 5100AB01 >/dev/null &
  ppid=$!
  sleep 0.3
  for row in "back to back:0" "300 ms:300,300" "900, 450, 150 ms:900,450,150" "0 to 1500 ms at random:random:1500:25" \
             "on change 150 ms after 2 s:150,1750"; do
    BENCH_WATCH_MAC_LOW=${macs%,} in_net "$bench" cycles 41 "${row#*:}" | tail -n +2 >"$st/flap"
    printf '%-34s' "${row%%:*}" >>"$st/t_flap"
    for ((k = 1; k <= n_flap; k++)); do printf '%-12s' "$(flaps "$k" <"$st/flap")" >>"$st/t_flap"; done
    echo >>"$st/t_flap"
  done
  kill "$ppid" 2>/dev/null || true
  wait "$ppid" 2>/dev/null || true
fi
ip netns del "$ns"

# Phase 6: answers for addresses on link 2 that nothing holds, from a namespace on that link.
if [ "$unresolvable" -gt 0 ]; then
  : >"$st/plain" && : >"$st/unres"
  for ((r = 1; r <= runs; r++)); do in_net "$bench" enum >>"$st/plain"; done
  ns=$name-c98
  ip netns add "$ns"
  ip -n "$name-s" link add name "$name-sc98" type veth peer name "$ns" netns "$ns"
  ip -n "$name-s" link set dev "$name-sc98" master "$name-b2" up
  ip -n "$ns" link set dev "$ns" up
  ip -n "$ns" addr add 198.51.100.250/24 dev "$ns"
  ip netns exec "$ns" "$peer" --ip 198.51.100.20 --count "$unresolvable" --mac-low 5200AA00 >/dev/null &
  ppid=$!
  sleep 0.3
  for ((r = 1; r <= runs; r++)); do in_net "$bench" enum >>"$st/unres"; done
  kill "$ppid" 2>/dev/null || true
  wait "$ppid" 2>/dev/null || true

  # Steady cycles: the last 40 of 45 back to back, "<median> <p90> <fewest free>".
  steady() { in_net "$bench" cycles 45 0 | tail -n 40 >"$st/steady"
    echo "$(col 1 "$st/steady" | median) $(col 1 "$st/steady" | sort -n | awk '{v[NR] = $1} END {print v[int(NR * 0.9 + 0.5)]}') $(col 3 "$st/steady" | minimum)"; }
  base=$(steady)
  printf '%-14s %-12s %-12s %-14s %-12s\n' "unresolvable" "median ms" "p90 ms" "goal ms" "fewest free" >"$st/t_steady"
  printf '%-14s %-12s %-12s %-14s %-12s\n' 0 $(echo "$base" | cut -d' ' -f1,2) "-" "$(echo "$base" | cut -d' ' -f3)" >>"$st/t_steady"
  goal=$(echo "$base" | awk '{printf "%.0f", 1.5 * $1 + 50}')
  for u in 16 "$unresolvable"; do
    ip netns exec "$ns" "$peer" --ip 198.51.100.20 --count "$u" --mac-low 5200AA00 >/dev/null &
    ppid=$!
    sleep 0.3
    got=$(steady)
    printf '%-14s %-12s %-12s %-14s %-12s\n' "$u" $(echo "$got" | cut -d' ' -f1,2) "$goal" "$(echo "$got" | cut -d' ' -f3)" >>"$st/t_steady"
    kill "$ppid" 2>/dev/null || true
    wait "$ppid" 2>/dev/null || true
  done

  # The first unresolvable address starts to answer 4 s into the cycles: milliseconds from
  # then to the first cycle that lists its camera as free.
  ip netns exec "$ns" "$peer" --ip 198.51.100.20 --count 16 --mac-low 5200AA00 >/dev/null &
  ppid=$!
  sleep 0.3
  BENCH_WATCH_MAC_LOW=5200AA00 in_net "$bench" cycles 200 0 | while read -r ms _ _ _ status; do
    echo "$(now_ms) $status"; done >"$st/reach" &
  cpid=$!
  sleep 4
  t_reach=$(now_ms)
  ip -n "$ns" addr add 198.51.100.20/24 dev "$ns"
  wait "$cpid" || true
  kill "$ppid" 2>/dev/null || true
  wait "$ppid" 2>/dev/null || true
  reach=$(awk -v t="$t_reach" '$1 >= t && $2 == 1 {print $1 - t; exit}' "$st/reach")
  p=$(col 1 "$st/plain" | median); u=$(col 1 "$st/unres" | median)
  unres_line="without: $p ms (slowest $(col 1 "$st/plain" | sort -n | tail -1)); with $unresolvable: $u ms (slowest $(col 1 "$st/unres" | sort -n | tail -1), $(col 2 "$st/unres" | minimum) listed); goal: $(awk -v p="$p" 'BEGIN {printf "%.0f", 1.5 * p + 600}') ms"
fi
bash "$simnet" down "$name" >/dev/null

echo "Discovery answers (raw discovery, $runs runs, answers for 1 s): fewest answers, median and latest first answer, latest last answer, largest gap between two answers (ms from the broadcast; busy: every core running a niced busy loop):"
cat "$st/t_arr"
echo
echo "Library cycles, medians of $runs fresh processes alternating with arv-tool; fewest cameras found in brackets;"
echo "whole cycle = the second cycle of a manager (the first one waits the whole 300 ms ceiling); ratio = whole cycle / arv-tool:"
cat "$st/t_main"
echo
echo "Cameras that answer discovery but no register read (whole cycle, median of $runs):"
cat "$st/t_silent"
echo
echo "1000 enumerations, then 2 s idle: descriptors after the first, after the last, threads, CPU ms while idle: ${fds:-not measured}"
echo
echo "A camera whose discovery answers come late, cycles 1 s apart, stopped at 4.5 s (8 cycles):"
cat "$st/t_slow"
echo
echo "One enumeration (fresh process, median of $runs) with discovery answers for in-subnet addresses that do not answer ARP: ${unres_line:-not measured}"
if [ "$unresolvable" -gt 0 ]; then
  echo "40 steady cycles back to back with such answers (beside the network's healthy camera):"
  cat "$st/t_steady"
  echo "The first such address starts to answer: its camera read as free ${reach:-never} ms later (goal: within 2000 ms)"
fi
echo
if [ -n "$flap_delays" ]; then
  echo "Cameras whose discovery answers come late (one column per delay), 40 cycles after a manager's first: times each was reported gone and then new again:"
  cat "$st/t_flap"
fi

if [ "$fuzz_seconds" -gt 0 ]; then
  echo
  echo "Fuzz run of the packet parser, $fuzz_seconds s:"
  bash "$root/sdk/camera/fuzz/run-fuzz.sh" "$fuzz_seconds"
fi
