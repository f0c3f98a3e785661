#!/usr/bin/env bash
# The Windows devenum under Wine against the Linux devenum, in one simulated camera network
# (tools/simnet, the demo's network: six cameras on two links, one routed, added by
# address). Each program runs BENCH_RUNS times, alternating, as
# `devenum --json --cycles 7 --add ROUTED_IP` (cycles back to back). Prints, medians of the
# runs:
#  1. the first cycle (from the add line to the first cycle's end: the first enumeration
#     waits the whole discovery ceiling), the steady cycle (the median gap between the ends
#     of cycles 2 to 7) and the whole run (process start to end, Wine's start included),
#     and the ratio Windows / Linux of the steady cycle (goal: at most 3); the same for
#     devenum.exe with --wait 300 (windows300), which waits the whole ceiling in every
#     enumeration as Windows did while its sockets gave no arrival times;
#  2. whether both listed the same cameras in every cycle of every run (key, status,
#     address, mask, MAC, host address, serial, name) and the same interfaces (name, MAC,
#     addresses);
#  3. the CPU time each process used in 10 s of idling between two cycles of
#     `devenum --watch 14 --cycles 2` (goal for devenum.exe: under 5 ms).
# Run as root; everything runs inside namespaces made here.
#
#   bench-wine-devenum.sh [LINUX_BUILD_DIR] [WINDOWS_BUILD_DIR]   default: build/normal, build/windows
#   BENCH_RUNS=5 BENCH_IDLE_SECONDS=10
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "${1:-$root/build/normal}" && pwd)
windows=$(cd "${2:-$root/build/windows}" && pwd)
runs=${BENCH_RUNS:-5}
idle=${BENCH_IDLE_SECONDS:-10}
simnet=$root/tools/simnet/simnet.sh
export GVCP_CONTROL=$linux/bin/gvcp-control

[ "$(id -u)" -eq 0 ] || { echo "bench-wine-devenum: run as root (it makes network namespaces)" >&2; exit 1; }
for f in "$linux/bin/devenum" "$GVCP_CONTROL" "$windows/bin/devenum.exe" "$windows/wine-env.sh"; do
  [ -e "$f" ] || { echo "bench-wine-devenum: $f missing; build the normal and the windows tree" >&2; exit 1; }
done

# shellcheck disable=SC1091
. "$root/tools/simnet/session.sh"
simnet_session_begin w winebench
name=$SIMNET_NAME
st=$SIMNET_STATE
bash "$simnet" up "$name" >"$st/up.log" 2>&1 || { cat "$st/up.log" >&2; exit 1; }
env=$st/$name.env
# shellcheck disable=SC1090
. "$env"
routed=$(awk -F= '/^SIMNET_CAM[0-9]+_ROLE=/ && $2 ~ /routed/ { sub(/_ROLE$/, "", $1); print $1 }' "$env" | head -n 1)
ip=$(sed -n "s/^${routed}_IP='\{0,1\}\([0-9.]*\)'\{0,1\}$/\1/p" "$env")
[ -n "$ip" ] || { echo "bench-wine-devenum: no routed camera in $env" >&2; exit 1; }

linux_devenum() { simnet_run_discovery bench-wine-devenum "$linux/bin/devenum" "$@"; }
windows_devenum() {
  simnet_run_discovery bench-wine-devenum bash "$root/tools/windows/wine-run.sh" "$windows/wine-env.sh" \
    "$windows/bin/devenum.exe" "$@"
}
# As every enumeration on Windows waited before its sockets told arrival times: the whole
# ceiling, each time.
windows300_devenum() { windows_devenum --wait 300 "$@"; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# "<first ms> <steady ms> <whole ms>" of one run's JSON lines (file $1, whole run $2 ms).
timings() {
  python3 - "$1" "$2" <<'EOF'
import json, sys
from datetime import datetime
def ms(t): return datetime.strptime(t, "%Y-%m-%dT%H:%M:%S.%fZ").timestamp() * 1000
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
ends = [ms(l["time"]) for l in lines if l.get("type") == "cycle"]
start = ms(lines[0]["time"])
gaps = sorted(b - a for a, b in zip(ends, ends[1:]))
steady = gaps[len(gaps) // 2] if gaps else float("nan")
print("%.0f %.0f %s" % (ends[0] - start, steady, sys.argv[2]))
EOF
}

for ((r = 1; r <= runs; r++)); do
  for side in linux windows windows300; do
    t0=$(now_ms)
    "${side}_devenum" --json --cycles 7 --add "$ip" >"$st/$side.$r.json" 2>"$st/$side.$r.err" || {
      echo "bench-wine-devenum: $side devenum failed: $(tail -n 3 "$st/$side.$r.err")" >&2; exit 1; }
    timings "$st/$side.$r.json" $(( $(now_ms) - t0 )) >>"$st/$side.times"
  done
done

# The same cameras and interfaces in every cycle of every run. What differs by platform on
# purpose is left out: device IDs (the order of answers), descriptions (Wine names the
# adapter after the Linux link), network IDs.
same=$(python3 - "$st" "$runs" <<'EOF'
import json, sys
st, runs = sys.argv[1], int(sys.argv[2])
def cycles(path):
    out, cams, nets = [], {}, {}
    for line in open(path):
        if not line.strip():
            continue
        o = json.loads(line)
        if "device" in o:
            d = o["device"]
            if o["signal"] != "SigDeleteDevice":
                cams[d["key"]] = (d["statusWord"], d["nAccessStatus"], d["ip"], d["mask"], d["mac"], d["netExport"],
                                  d["serial"], d["userName"], d["stHostNetInfo"]["nHostIp"])
        elif "network" in o:
            n = o["network"]
            if o["signal"] != "SigDeleteNetWork":
                nets[n["strMacAddress"]] = (n["strNetWorkName"], json.dumps(n["vecAddress"], sort_keys=True))
        elif o.get("type") == "cycle":
            out.append((cams, nets))
            cams, nets = {}, {}
    return out
problems = []
for r in range(1, runs + 1):
    a, b = cycles("%s/linux.%d.json" % (st, r)), cycles("%s/windows.%d.json" % (st, r))
    if len(a) != len(b):
        problems.append("run %d: %d cycles against %d" % (r, len(b), len(a)))
    for k, (x, y) in enumerate(zip(a, b), 1):
        for what, i in (("cameras", 0), ("interfaces", 1)):
            if x[i] != y[i]:
                keys = sorted(set(x[i]) ^ set(y[i])) or [k2 for k2 in x[i] if x[i][k2] != y[i].get(k2)]
                problems.append("run %d cycle %d: %s differ (%s)" % (r, k, what, ", ".join(keys)))
cams = len(cycles("%s/linux.1.json" % st)[-1][0])
print("identical (%d cameras in every cycle)" % cams if not problems else "DIFFERENT: " + "; ".join(problems[:5]))
EOF
)

# CPU time (ms) of the devenum process in $idle s of idling after its first cycle.
idle_cpu() { # side
  local out=$st/idle.$1 pid="" cpu0 cpu1 p
  "${1}_devenum" --json --watch $(( idle + 4 )) --cycles 2 >"$out" 2>/dev/null &
  local runner=$!
  for _ in $(seq 300); do grep -q '"type":"cycle"' "$out" 2>/dev/null && break; sleep 0.1; done
  sleep 1
  # The devenum process among the runner's descendants (under Wine the program's own
  # process, whose first word is devenum.exe's Windows path).
  local todo=("$runner")
  while [ ${#todo[@]} -gt 0 ] && [ -z "$pid" ]; do
    p=${todo[0]}
    todo=("${todo[@]:1}")
    if tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | head -n 1 | grep -qE '(^|[/\\])devenum(\.exe)?$'; then
      pid=$p
      break
    fi
    for c in $(cat "/proc/$p/task/"*/children 2>/dev/null); do todo+=("$c"); done
  done
  if [ -z "$pid" ]; then
    echo "-"
  else
    echo "idle: $1 devenum is process $pid: $(tr "\0" " " <"/proc/$pid/cmdline" | cut -c1-80), $(ls /proc/$pid/task | wc -l) threads" >&2
    # Nanoseconds on a CPU, summed over the process's threads (the scheduler's own count;
    # utime and stime tick in 10 ms).
    cpu0=$(cat "/proc/$pid/task/"*/schedstat | awk '{s += $1} END {print s}')
    sleep "$idle"
    cpu1=$(cat "/proc/$pid/task/"*/schedstat | awk '{s += $1} END {print s}')
    awk -v a="$cpu0" -v b="$cpu1" 'BEGIN {printf "%.2f", (b - a) / 1e6}'
  fi
  wait "$runner" || true
}
cpu_linux=$(idle_cpu linux)
cpu_windows=$(idle_cpu windows)

col() { cut -d' ' -f"$1" "$st/$2.times"; }
echo "== devenum.exe under Wine against the Linux devenum, $runs runs each of 7 cycles back to back (medians)"
printf '%-22s %-12s %-12s %-12s\n' program "first ms" "steady ms" "whole run ms"
for side in linux windows windows300; do
  printf '%-22s %-12s %-12s %-12s\n' "$side" "$(col 1 "$side" | median)" "$(col 2 "$side" | median)" "$(col 3 "$side" | median)"
done
ratio=$(awk -v w="$(col 2 windows | median)" -v l="$(col 2 linux | median)" 'BEGIN {printf "%.2f", w / l}')
ratio300=$(awk -v w="$(col 2 windows300 | median)" -v l="$(col 2 linux | median)" 'BEGIN {printf "%.2f", w / l}')
echo "steady cycle, Windows / Linux: $ratio (goal: at most 3); with the whole ceiling every time (windows300, --wait 300): $ratio300"
echo "listings: $same"
echo "CPU time in $idle s idle between cycles: Linux ${cpu_linux} ms, Windows ${cpu_windows} ms (goal for Windows: under 5 ms)"
