#!/usr/bin/env bash
# The brief claim on a real kernel USB stack: boots Debian's kernel under QEMU
# (tools/usbgadget) and runs tools/bench/claim-gadget-guest.sh there. Prints per pace of
# the gadget camera (answers at once, 10, 50, 200 ms late, silent) the longest time
# another program waited for its claim while library-like cycles listed the camera
# (goal: the 25 ms bound plus 5 ms), its claims that never succeeded, and the devenum cycle
# from which the user-defined name came from the registers (0: none within 4 cycles). The
# guest runs under software emulation: its times are slower than a real machine's.
#
#   bench-usb-gadget.sh [BUILD_DIR]        default: build/normal
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/normal}" && pwd)
results=$(mktemp -d /tmp/bench-usb-gadget.XXXXXX)
[ -n "${BENCH_KEEP:-}" ] || trap 'rm -rf "$results"' EXIT
bash "$root/tools/usbgadget/qemu-usb.sh" --super-speed "$results" "$root/tools/bench/claim-gadget-guest.sh" \
  "$results" "$root/tools/usbgadget" "$build/bin" "$build/bin/devenum"
rc=$?
if [ $rc -ne 0 ] || [ ! -s "$results/claim.txt" ]; then
  echo "bench-usb-gadget: the guest run failed ($rc)" >&2
  cat "$results/guest.log" 2>/dev/null | tail -n 20 >&2
  exit 1
fi
printf 'pace\tlongest claim wait ms\tclaims failed\tregisters from cycle\n'
tr ' ' '\t' <"$results/claim.txt"
