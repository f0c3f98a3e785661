#!/usr/bin/env bash
# Refresh-on-change latency on a real kernel USB stack: boots Debian's kernel under QEMU
# (tools/usbgadget), runs devenum --watch 600 --on-change there (the interval out of the way) and binds the gadget camera
# to dummy_hcd and unbinds it RUNS times (default 9); prints the median and largest time
# from the bind to SigNewDevice and from the unbind to SigDeleteDevice, and the cycles of
# 10 s without events. The guest runs under software emulation: its times are slower than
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
if [ $rc -ne 0 ] || [ ! -s "$results/latency.txt" ]; then
  echo "bench-on-change-gadget: the guest run failed ($rc)" >&2
  cat "$results/guest.log" "$results/devenum.err" 2>/dev/null | tail -n 20 >&2
  exit 1
fi
stats() { # label key
  grep "^$2 " "$results/latency.txt" | cut -d' ' -f2 | sort -n |
    awk -v label="$1" '{v[NR] = $1} END {
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%s\t%.1f ms median, %d max (%d runs)\n", label, m, v[NR], NR }'
}
stats "gadget bind to SigNewDevice" plug
stats "  from the kernel's add event of the device to SigNewDevice" added
stats "gadget unbind to SigDeleteDevice" unplug
stats "  from the kernel's remove event of the device to SigDeleteDevice" removed
stats "one devenum run in the guest (start-up and one cycle)" run
echo "10 s without events	$(grep '^idle-cycles ' "$results/latency.txt" | cut -d' ' -f2) cycles"
