#!/usr/bin/env bash
# Runs inside the QEMU guest (tools/usbgadget/qemu-usb.sh): devenum --watch 600 --on-change
# watches while the gadget camera is bound to dummy_hcd and unbound RUNS times; writes, per
# run, the time from the bind to the camera's SigNewDevice and from the unbind to its
# SigDeleteDevice to RESULTS/latency.txt ("plug MS" / "unplug MS"), and from the kernel's
# add and remove events of the device (as a listener on the kernel's socket receives them) to those signals
# ("added MS" / "removed MS"); then the time of one whole devenum run (start-up and one
# cycle) with the camera there.
#
#   on-change-gadget-guest.sh RESULTS TOOLS_DIR BIN_DIR DEVENUM RUNS
set -u
results=$1 tools=$2 bin=$3 devenum=$4 runs=$5
serial=BOCGADGET01
source "$tools/gadget.sh"
gadget_create "$bin/u3v-gadget" "$serial" "$results/gadget.log" || exit 1

out=$results/devenum.json
"$devenum" --types usb --json --watch 600 --on-change >"$out" 2>"$results/devenum.err" &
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

# The kernel's device events with the wall-clock time of their arrival.
"$bin/bench-on-change" uevents >"$results/uevents.txt" 2>&1 &
monitor=$!
sleep 0.5
# Wall time (ms) of the Nth ($2) kernel event $1 of a USB device (not of an interface).
ueventMs() {
  grep -E "^[0-9]+ $1 /[^ ]*/[0-9]+-[0-9.]+$" "$results/uevents.txt" | sed -n "$2p" | cut -d' ' -f1
}
: >"$results/latency.txt"
for ((i = 1; i <= runs; ++i)); do
  t0=$(nowMs)
  echo super-speed >"$gadgetDir/max_speed"
  ls /sys/class/udc >"$gadgetDir/UDC"
  gadget_wait 200 more SigNewDevice $((i - 1)) || { echo "run $i: no SigNewDevice" >&2; exit 1; }
  echo "plug $(($(lineMs SigNewDevice "$i") - t0))" >>"$results/latency.txt"
  echo "added $(($(lineMs SigNewDevice "$i") - $(ueventMs add "$i")))" >>"$results/latency.txt"
  sleep 1
  t0=$(nowMs)
  gadget_unplug || exit 1
  gadget_wait 100 more SigDeleteDevice $((i - 1)) || { echo "run $i: no SigDeleteDevice" >&2; exit 1; }
  echo "unplug $(($(lineMs SigDeleteDevice "$i") - t0))" >>"$results/latency.txt"
  echo "removed $(($(lineMs SigDeleteDevice "$i") - $(ueventMs remove "$i")))" >>"$results/latency.txt"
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
kill $monitor 2>/dev/null
exit 0
