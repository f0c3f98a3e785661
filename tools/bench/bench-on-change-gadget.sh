#!/usr/bin/env bash
# Refresh-on-change latency on a real kernel USB stack: boots Debian's kernel under QEMU
# (tools/usbgadget), runs devenum --watch 600 --on-change there (the interval out of the way) and binds the gadget camera
# to dummy_hcd and unbinds it RUNS times (default 9), first with no udev in the guest, then
# with systemd-udevd running there; prints for each the median and largest time from the
# bind to SigNewDevice and from the unbind to SigDeleteDevice (also from the kernel's own
# events), one steady cycle, and the goal of 100 ms + one cycle; then the cycles of 10 s
# without events. The guest runs under software emulation: its times are slower than
# a real machine's.
#
#   bench-on-change-gadget.sh [BUILD_DIR]        default: build/normal
#   BENCH_RUNS=9
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/normal}" && pwd)
runs=${BENCH_RUNS:-9}
results=$(mktemp -d /tmp/bench-on-change-gadget.XXXXXX)
[ -n "${BENCH_KEEP:-}" ] || trap 'rm -rf "$results"' EXIT
bash "$root/tools/usbgadget/qemu-usb.sh" --super-speed "$results" "$root/tools/bench/on-change-gadget-guest.sh" \
  "$results" "$root/tools/usbgadget" "$build/bin" "$build/bin/devenum" "$runs"
rc=$?
if [ $rc -ne 0 ] || ! grep -q "^udev-cycle " "$results/latency.txt"; then
  echo "bench-on-change-gadget: the guest run failed ($rc)" >&2
  cat "$results/guest.log" "$results"/devenum-*.err 2>/dev/null | tail -n 20 >&2
  exit 1
fi
stats() { # label key
  grep "^$2 " "$results/latency.txt" | cut -d' ' -f2 | sort -n |
    awk -v label="$1" '{v[NR] = $1} END {
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%s\t%.1f ms median, %d max (%d runs)\n", label, m, v[NR], NR }'
}
median() { # key
  grep "^$1 " "$results/latency.txt" | cut -d' ' -f2 | sort -n |
    awk '{v[NR] = $1} END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
for phase in kernel udev; do
  case $phase in
  kernel) echo "no udev running (the kernel's events; libusb's device list made afresh after each plug):" ;;
  udev) echo "systemd-udevd running (udev's events; libusb's hotplug keeps its device list):" ;;
  esac
  stats "  gadget bind to SigNewDevice" $phase-plug
  stats "    from the kernel's add event of the device to SigNewDevice" $phase-added
  stats "  gadget unbind to SigDeleteDevice" $phase-unplug
  stats "    from the kernel's first remove event (the interface's) to SigDeleteDevice" $phase-removed
  [ $phase != udev ] || {
    stats "    from udev's add event of the device (after its rules) to SigNewDevice" udev-udevadded
    stats "    from udev's first remove event (the interface's) to SigDeleteDevice" udev-udevremoved
  }
  stats "  one cycle started by Refresh, camera plugged in, nothing changing" $phase-cycle
  echo "  goal: from the event that starts the cycle to the signal within 100 ms + one cycle = $(awk -v c="$(median $phase-cycle)" \
    'BEGIN { printf "%.1f", 100 + c }') ms"
done
stats "one devenum run in the guest (start-up and one cycle)" run
echo "10 s without events	$(grep '^idle-cycles ' "$results/latency.txt" | cut -d' ' -f2) cycles"
