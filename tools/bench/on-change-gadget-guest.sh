#!/usr/bin/env bash
# Runs inside the QEMU guest (tools/usbgadget/qemu-usb.sh): devenum --watch 60 --on-change
# watches while the gadget camera is bound to dummy_hcd and unbound RUNS times; writes, per
# run, the time from the bind to the camera's SigNewDevice and from the unbind to its
# SigDeleteDevice to RESULTS/latency.txt ("plug MS" / "unplug MS"), and from the moment the
# kernel lists the enumerated device in sysfs (its add event) to SigNewDevice ("seen MS");
# then the time of one whole devenum run (start-up and one cycle) with the camera there.
#
#   on-change-gadget-guest.sh RESULTS TOOLS_DIR BIN_DIR DEVENUM RUNS
set -u
results=$1 tools=$2 bin=$3 devenum=$4 runs=$5
serial=BOCGADGET01
source "$tools/gadget.sh"
gadget_create "$bin/u3v-gadget" "$serial" "$results/gadget.log" || exit 1

out=$results/devenum.json
"$devenum" --types usb --json --watch 60 --on-change >"$out" 2>"$results/devenum.err" &
pid=$!
count() { grep -E "\"signal\": *\"$1\"" "$out" | grep -cE "\"serial\": *\"$serial\""; }
more() { [ "$(count "$1")" -gt "$2" ]; }
gadget_wait 300 grep -qE '"type": *"cycle"' "$out" || { echo "no first cycle" >&2; exit 1; }

nowMs() { date +%s%3N; }
# The time (ms since the epoch) of the Nth line ($2) of signal $1 for the camera.
lineMs() {
  local iso
  iso=$(grep -E "\"signal\": *\"$1\"" "$out" | grep -E "\"serial\": *\"$serial\"" | sed -n "$2p" |
    grep -oE '"time": *"[^"]*"' | sed -E 's/"time": *"([^"]*)"/\1/')
  date -d "$iso" +%s%3N
}

: >"$results/latency.txt"
for ((i = 1; i <= runs; ++i)); do
  t0=$(nowMs)
  echo super-speed >"$gadgetDir/max_speed"
  ls /sys/class/udc >"$gadgetDir/UDC"
  for ((w = 0; w < 2000; ++w)); do gadget_host_device >/dev/null && break; sleep 0.01; done
  tSeen=$(nowMs)
  gadget_wait 100 more SigNewDevice $((i - 1)) || { echo "run $i: no SigNewDevice" >&2; exit 1; }
  echo "plug $(($(lineMs SigNewDevice "$i") - t0))" >>"$results/latency.txt"
  echo "seen $(($(lineMs SigNewDevice "$i") - tSeen))" >>"$results/latency.txt"
  sleep 1
  t0=$(nowMs)
  gadget_unplug || exit 1
  gadget_wait 100 more SigDeleteDevice $((i - 1)) || { echo "run $i: no SigDeleteDevice" >&2; exit 1; }
  echo "unplug $(($(lineMs SigDeleteDevice "$i") - t0))" >>"$results/latency.txt"
  sleep 1
done
gadget_plug super-speed || exit 1
for ((r = 0; r < 5; ++r)); do
  t0=$(nowMs)
  "$devenum" --types usb --json >/dev/null 2>&1
  echo "run $(($(nowMs) - t0))" >>"$results/latency.txt"
done
# Cycles while nothing happens: 10 s after the last run.
before=$(grep -cE '"type": *"cycle"' "$out")
sleep 10
echo "idle-cycles $(($(grep -cE '"type": *"cycle"' "$out") - before))" >>"$results/latency.txt"
kill -INT $pid
wait $pid
exit 0
