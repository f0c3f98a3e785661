#!/usr/bin/env bash
# USB listing benchmark: library-like cycles (one MV_CC_EnumDevices with the USB bit, then
# the access test of every listed camera) with 1, 8 and 32 umockdev cameras behind the
# real libusb, then with the same numbers of cameras silent to the control protocol, in a
# private network namespace: the median listing time and access test, per camera and
# cycle the control-protocol commands, opens and claims, and the longest claim hold; then
# a fuzz run of the USB3 Vision codec.
#
#   bench-usb.sh [BUILD_DIR]        default: build/normal
#   BENCH_USB_SIZES="1 8 32" BENCH_RUNS=9 BENCH_FUZZ_SECONDS=60 (0: no fuzz run)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/normal}" && pwd)
bench=$build/bin/bench-usb-listing
[ -x "$bench" ] || { echo "bench-usb: $bench missing; build the target bench-usb-listing" >&2; exit 1; }

printf 'cameras\tslow\tfound\tlist ms\taccess ms\tcmds\topens\tclaims\tlongest hold ms\tregisters after\n'
printf '(list and access: median of %s cycles; cmds, opens, claims: per camera and cycle;\n' "${BENCH_RUNS:-9}"
printf ' registers after: the cycle whose listing gave every serial from the registers, 0: none)\n'
for silent in no yes; do
  for n in ${BENCH_USB_SIZES:-1 8 32}; do
    bash "$root/tests/usb/run-usb-test.sh" "$bench" "$n" "${BENCH_RUNS:-9}" "$([ $silent = yes ] && echo "$n" || echo 0)"
  done
done
# One camera answering late (ms), pending without end, or silent: how long a cycle holds
# its control interface (goal: 25 ms) and when its register fields are complete.
for how in 0 10 50 200 silent pending; do
  if [ "$how" = 0 ]; then
    bash "$root/tests/usb/run-usb-test.sh" "$bench" 1 "${BENCH_RUNS:-9}" 0
  else
    bash "$root/tests/usb/run-usb-test.sh" "$bench" 1 "${BENCH_RUNS:-9}" 1 "$how"
  fi
done

seconds=${BENCH_FUZZ_SECONDS:-60}
if [ "$seconds" != 0 ]; then
  echo "fuzz run of the USB3 Vision codec, $seconds s:"
  bash "$root/sdk/camera/fuzz/run-fuzz.sh" "$seconds" u3v
fi
