#!/usr/bin/env bash
# Discovery benchmark on the simulated camera network (tools/simnet, --bench N): for 1,
# 16 and 64 fake cameras on two links, the time of one MV_CC_EnumDevices, of one whole
# library cycle (Refresh to SigEndEnumThread) and of `arv-tool-0.8` listing the same
# network, run alternately, with medians, the ratio cycle / arv-tool and the cameras each
# found; then how many cameras short discovery waits find; then a short fuzz run of the
# SDK's packet parser. Run as root; everything runs inside namespaces made here.
#
#   bench-discovery.sh [BUILD_DIR]        default: build/normal
#   BENCH_SIZES="1 16 64" BENCH_RUNS=5 BENCH_WAITS="10 25 50 100" BENCH_FUZZ_SECONDS=60 (0: no fuzz run)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/normal}" && pwd)
sizes=${BENCH_SIZES:-"1 16 64"}
runs=${BENCH_RUNS:-5}
waits=${BENCH_WAITS:-"10 25 50 100"}
fuzz_seconds=${BENCH_FUZZ_SECONDS:-60}
bench=$build/bin/bench-discovery
simnet=$root/tools/simnet/simnet.sh
export GVCP_CONTROL=$build/bin/gvcp-control

[ "$(id -u)" -eq 0 ] || { echo "bench-discovery: run as root (it makes network namespaces)" >&2; exit 1; }
for f in "$bench" "$GVCP_CONTROL"; do
  [ -x "$f" ] || { echo "bench-discovery: $f missing; build the targets bench-discovery and gvcp-control" >&2; exit 1; }
done
command -v arv-tool-0.8 >/dev/null || { echo "bench-discovery: arv-tool-0.8 missing (aravis-tools-cli)" >&2; exit 1; }

# shellcheck disable=SC1091
. "$(dirname "$simnet")/session.sh"
simnet_session_begin b bench
name=$SIMNET_NAME

# Everything below runs in the network's host namespace, never in this one.
in_net() { bash "$simnet" exec "$name" -- "$@"; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
minimum() { sort -n | head -1; }

table=$SIMNET_STATE/table
sweep=$SIMNET_STATE/sweep
printf '%-8s %-18s %-18s %-18s %-18s %-10s\n' cameras "EnumDevices ms" "cycle ms" "cycle process ms" "arv-tool ms" ratio >"$table"
printf '%-8s %s\n' cameras "found with a discovery wait of (ms): $waits" >"$sweep"

for n in $sizes; do
  bash "$simnet" up "$name" --bench "$n" >/dev/null
  : >"$SIMNET_STATE/enum" && : >"$SIMNET_STATE/cycle" && : >"$SIMNET_STATE/proc" && : >"$SIMNET_STATE/arv"
  for ((r = 1; r <= runs; r++)); do
    in_net "$bench" enum >>"$SIMNET_STATE/enum"
    t0=$(now_ms)
    in_net "$bench" cycle >>"$SIMNET_STATE/cycle"
    echo $(( $(now_ms) - t0 )) >>"$SIMNET_STATE/proc"
    t0=$(now_ms)
    found=$(in_net arv-tool-0.8 2>/dev/null | grep -c ' (' || true)
    echo "$(( $(now_ms) - t0 )) $found" >>"$SIMNET_STATE/arv"
  done
  e=$(cut -d' ' -f1 "$SIMNET_STATE/enum" | median); ef=$(cut -d' ' -f2 "$SIMNET_STATE/enum" | minimum)
  c=$(cut -d' ' -f1 "$SIMNET_STATE/cycle" | median); cf=$(cut -d' ' -f2 "$SIMNET_STATE/cycle" | minimum)
  p=$(median <"$SIMNET_STATE/proc")
  a=$(cut -d' ' -f1 "$SIMNET_STATE/arv" | median); af=$(cut -d' ' -f2 "$SIMNET_STATE/arv" | minimum)
  ratio=$(awk -v c="$p" -v a="$a" 'BEGIN {printf "%.2f", c / a}')
  printf '%-8s %-18s %-18s %-18s %-18s %-10s\n' "$n" "$e ($ef found)" "$c ($cf found)" "$p" "$a ($af found)" "$ratio" >>"$table"

  line=""
  for w in $waits; do
    least=$(for ((r = 1; r <= runs; r++)); do MV_GIGE_DISCOVERY_WAIT_MS=$w in_net "$bench" enum | cut -d' ' -f2; done | minimum)
    line="$line $w:$least"
  done
  printf '%-8s%s\n' "$n" "$line" >>"$sweep"
  bash "$simnet" down "$name" >/dev/null
done

echo "Medians of $runs alternating runs; fewest cameras found in brackets; ratio = cycle process / arv-tool."
cat "$table"
echo
echo "Fewest cameras found in $runs runs of MV_CC_EnumDevices with a shorter discovery wait:"
cat "$sweep"

if [ "$fuzz_seconds" -gt 0 ]; then
  echo
  echo "Fuzz run of the packet parser, $fuzz_seconds s:"
  bash "$root/sdk/camera/fuzz/run-fuzz.sh" "$fuzz_seconds"
fi
