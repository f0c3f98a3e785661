#!/usr/bin/env bash
# Runs inside the QEMU guest (tools/usbgadget/qemu-usb.sh): devenum --watch 600 --on-change
# watches while the gadget camera is bound to dummy_hcd and unbound RUNS times, first with no
# udev running (the kernel's events start the cycles, and libusb's device list is made afresh
# after each plug, since nothing else keeps it current), then with systemd-udevd started in
# the guest (udev's events start the cycles, and libusb's hotplug keeps its list current), as
# on a desktop. Writes to RESULTS/latency.txt, per run and per phase (PHASE: kernel, udev):
#   PHASE-plug MS     the bind to the camera's SigNewDevice
#   PHASE-added MS    the kernel's add event of the device (as a listener on the kernel's
#                     socket receives it) to SigNewDevice
#   PHASE-unplug MS, PHASE-removed MS   the same for the unbind (from the remove event of
#                     the device's interface, the unplug's first) and SigDeleteDevice
#   udev-udevadded MS, udev-udevremoved MS   the same from udev's own events (sent once its
#                     rules have run)
#   PHASE-cycle MS    one cycle started by Refresh with the camera plugged in and nothing
#                     changing (bench-on-change cycle)
# and, without udev, the time of one whole devenum run (start-up and one cycle, "run MS")
# and the cycles of 10 s without events ("idle-cycles N").
#
#   on-change-gadget-guest.sh RESULTS TOOLS_DIR BIN_DIR DEVENUM RUNS
set -u
results=$1 tools=$2 bin=$3 devenum=$4 runs=$5
serial=BOCGADGET01
source "$tools/gadget.sh"
gadget_create "$bin/u3v-gadget" "$serial" "$results/gadget.log" || exit 1

nowMs() { date +%s%3N; }

# The kernel's device events with the wall-clock time of their arrival.
"$bin/bench-on-change" uevents >"$TMPDIR/uevents.txt" 2>&1 &
monitor=$!
sleep 0.5
: >"$results/latency.txt"

# Wall time (ms) of the Nth ($2) plug's or unplug's first event ($1: add or remove), counted
# from line $3 of the listener's output on; $4: the listener's file (the kernel's events by
# default). A plug's first event is the device's, an unplug's its interface's (then the
# device's, which udev may send much later).
ueventMs() {
  local path='[0-9]+-[0-9.]+'
  [ "$1" = add ] || path="$path:[0-9.]+"
  tail -n +"$3" "${4:-$TMPDIR/uevents.txt}" | grep -E "^[0-9]+ $1 /[^ ]*/$path$" | sed -n "$2p" | cut -d' ' -f1
}

# measure PHASE: one devenum --on-change run over RUNS plugs and unplugs. Its output goes to
# the guest's own tmpfs (a write to the shared folder is a round trip to QEMU) and is copied
# to RESULTS afterwards.
measure() {
  local phase=$1 out=$TMPDIR/devenum-$1.json
  "$devenum" --types usb --json --watch 600 --on-change \
    >"$out" 2>"$TMPDIR/devenum-$1.err" &
  local pid=$!
  count() { grep -E "\"signal\": *\"$1\"" "$out" | grep -cE "\"serial\": *\"$serial\""; }
  more() { [ "$(count "$1")" -gt "$2" ]; }
  # The time (ms since the epoch) of the Nth line ($2) of signal $1 for the camera.
  lineMs() {
    local iso
    iso=$(grep -E "\"signal\": *\"$1\"" "$out" | grep -E "\"serial\": *\"$serial\"" | sed -n "$2p" |
      grep -oE '"time": *"[^"]*"' | sed -E 's/"time": *"([^"]*)"/\1/')
    date -d "$iso" +%s%3N
  }
  gadget_wait 300 grep -qE '"type": *"cycle"' "$out" || { echo "$phase: no first cycle" >&2; return 1; }
  local from i t0
  from=$(($(wc -l <"$TMPDIR/uevents.txt") + 1))
  # After the bind or unbind at t0: the run's signal $1, from t0 and from the device's event
  # $2 (and from udev's, in the udev phase), as the lines PHASE-$3 and PHASE-$4.
  record() {
    local ms
    gadget_wait 200 more "$1" $((i - 1)) || { echo "$phase run $i: no $1" >&2; return 1; }
    ms=$(lineMs "$1" "$i")
    echo "$phase-$3 $((ms - t0))" >>"$results/latency.txt"
    echo "$phase-$4 $((ms - $(ueventMs "$2" "$i" "$from")))" >>"$results/latency.txt"
    [ "$phase" != udev ] ||
      echo "udev-udev$4 $((ms - $(ueventMs "$2" "$i" 1 "$TMPDIR/udev-events.txt")))" >>"$results/latency.txt"
  }
  for ((i = 1; i <= runs; ++i)); do
    t0=$(nowMs)
    echo super-speed >"$gadgetDir/max_speed"
    ls /sys/class/udc >"$gadgetDir/UDC"
    record SigNewDevice add plug added || return 1
    sleep 1
    t0=$(nowMs)
    gadget_unplug || return 1
    record SigDeleteDevice remove unplug removed || return 1
    sleep 1
  done
  kill -INT $pid
  wait $pid
  cp "$out" "$TMPDIR/devenum-$1.err" "$results/"
  gadget_plug super-speed || return 1
  "$bin/bench-on-change" cycle "$runs" | sed -n "s/^cycle /$phase-cycle /p" >>"$results/latency.txt"
  gadget_unplug || return 1
}

measure kernel || exit 1

gadget_plug super-speed || exit 1
for ((r = 0; r < 5; ++r)); do
  t0=$(nowMs)
  "$devenum" --types usb --json >/dev/null 2>&1
  echo "run $(($(nowMs) - t0))" >>"$results/latency.txt"
done
# Cycles while nothing happens: 10 s with refresh on change on and the interval out of the way.
"$devenum" --types usb --json --watch 600 --on-change >"$results/idle.json" 2>/dev/null &
pid=$!
gadget_wait 300 grep -qE '"type": *"cycle"' "$results/idle.json"
before=$(grep -cE '"type": *"cycle"' "$results/idle.json")
sleep 10
echo "idle-cycles $(($(grep -cE '"type": *"cycle"' "$results/idle.json") - before))" >>"$results/latency.txt"
kill -INT $pid
wait $pid
gadget_unplug || exit 1

# With udev: its daemon from the host's root (read-only), its database on the guest's /run.
/lib/systemd/systemd-udevd --daemon 2>"$results/udevd.log" || { echo "systemd-udevd did not start" >&2; exit 1; }
udevadm trigger --action=add --subsystem-match=usb && udevadm settle --timeout=30
[ -S /run/udev/control ] || { echo "no udev control socket" >&2; exit 1; }
"$bin/bench-on-change" uevents udev >"$TMPDIR/udev-events.txt" 2>&1 &
udevMonitor=$!
sleep 0.5
measure udev || exit 1
kill $udevMonitor 2>/dev/null
udevadm control --exit
kill $monitor 2>/dev/null
cp "$TMPDIR/uevents.txt" "$TMPDIR/udev-events.txt" "$results/"
exit 0
