#!/usr/bin/env bash
# USB listing benchmark: the time of one MV_CC_EnumDevices with the USB bit, and of one
# access test, with 1 and with 8 umockdev cameras behind the real libusb, then with 1 and
# 8 cameras that are silent to the control protocol (median of RUNS), in a private
# network namespace; then a fuzz run of the USB3 Vision codec.
#
#   bench-usb.sh [BUILD_DIR]        default: build/normal
#   BENCH_USB_SIZES="1 8" BENCH_RUNS=9 BENCH_FUZZ_SECONDS=60 (0: no fuzz run)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/normal}" && pwd)
bench=$build/bin/bench-usb-listing
[ -x "$bench" ] || { echo "bench-usb: $bench missing; build the target bench-usb-listing" >&2; exit 1; }

printf 'cameras\tsilent\tfound\tEnumDevices ms\tIsDeviceAccessible ms   (median of %s)\n' "${BENCH_RUNS:-9}"
for silent in no yes; do
  for n in ${BENCH_USB_SIZES:-1 8}; do
    bash "$root/tests/usb/run-usb-test.sh" "$bench" "$n" "${BENCH_RUNS:-9}" "$([ $silent = yes ] && echo "$n" || echo 0)"
  done
done

seconds=${BENCH_FUZZ_SECONDS:-60}
if [ "$seconds" != 0 ]; then
  echo "fuzz run of the USB3 Vision codec, $seconds s:"
  bash "$root/sdk/camera/fuzz/run-fuzz.sh" "$seconds" u3v
fi
