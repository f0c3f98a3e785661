#!/usr/bin/env bash
# Fleet benchmark: PCS publishing PCs (default 100) with CAMERAS cameras each (default 64)
# through one mosquitto broker, and one fleet view. Prints the time from a camera change
# to the view showing it (median and worst), and the broker's and the viewer's CPU. All on
# loopback inside a network namespace of its own. Run as root.
#
#   bench-fleet.sh [BUILD_DIR]      default: build/normal
#   BENCH_PCS=100 BENCH_CAMERAS=64 BENCH_CHANGES=20 (per second) BENCH_SECONDS=20
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/normal}" && pwd)
bench=$build/bin/bench-fleet
[ -x "$bench" ] || { echo "bench-fleet: $bench missing; build the target bench-fleet" >&2; exit 1; }
command -v mosquitto >/dev/null || { echo "bench-fleet: mosquitto missing (tools/install-deps.sh)" >&2; exit 1; }
pcs=${BENCH_PCS:-100} cams=${BENCH_CAMERAS:-64} changes=${BENCH_CHANGES:-20} seconds=${BENCH_SECONDS:-20}

if [ "${BENCH_FLEET_INSIDE:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "bench-fleet: run as root (a network namespace of its own)" >&2; exit 1; }
  BENCH_FLEET_INSIDE=1 exec unshare -n bash "$0" "$build"
fi
ip link set lo up
# A broker for hundreds of PCs needs a socket each.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
port=18839
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nmax_queued_messages 100000\n' "$port" >"$work/m.conf"
[ "$(id -u)" -eq 0 ] && echo "user root" >>"$work/m.conf"
mosquitto -c "$work/m.conf" >"$work/broker.log" 2>&1 &
broker=$!
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done

cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }   # clock ticks, user + system
hz=$(getconf CLK_TCK)
echo "== $pcs PCs x $cams cameras, $changes changes/s for $seconds s"
"$bench" view "$port" "$pcs" "$cams" "$seconds" >"$work/view.log" 2>&1 &
viewer=$!
# One generator per 250 PCs (libmosquitto's loop cannot watch descriptors above 1023),
# each with its share of the changes.
gens=()
per=250
nGen=$(( (pcs + per - 1) / per ))
for ((g = 0; g < nGen; g++)); do
  first=$((g * per)); n=$(( pcs - first < per ? pcs - first : per ))
  share=$(( (changes * n + pcs - 1) / pcs )); [ "$share" -ge 1 ] || share=1
  "$bench" generate "$port" "$first" "$n" "$cams" "$share" "$seconds" >>"$work/gen.log" 2>&1 &
  gens+=($!)
done
# The broker's CPU from the view's complete picture on.
until grep -q "shown" "$work/view.log" 2>/dev/null || ! kill -0 $viewer 2>/dev/null; do sleep 0.1; done
b0=$(cpu $broker); t0=$(date +%s.%N)
wait $viewer || { cat "$work/view.log" "$work/gen.log"; exit 1; }
b1=$(cpu $broker); t1=$(date +%s.%N)
for g in "${gens[@]}"; do wait "$g" || true; done
cat "$work/gen.log" "$work/view.log"
awk -v b0="$b0" -v b1="$b1" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
  'BEGIN { s = (b1 - b0) / hz; printf "broker CPU %.2f s in %.1f s (%.0f%%)\n", s, t1 - t0, 100 * s / (t1 - t0) }'
