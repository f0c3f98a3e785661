#!/usr/bin/env bash
# Runs one USB test executable under umockdev's preload (umockdev-wrapper), so that libusb
# sees the test's made-up devices, and in a private network namespace of its own, so that
# a transport-mask mistake can never broadcast on the machine's networks.
#
#   run-usb-test.sh [--in-place] TEST [ARGS...]
#     --in-place: stay in the current network namespace (a test that runs inside the
#                 simulated camera network, whose wrapper already left the machine's own)
#
# Exits 77 (the tests' SKIP_RETURN_CODE) when umockdev or a private namespace is missing.
set -euo pipefail

private=1
if [ "${1:-}" = "--in-place" ]; then
  private=0
  shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [--in-place] TEST [ARGS...]" >&2; exit 2; }
command -v umockdev-wrapper >/dev/null || { echo "SKIP: no umockdev-wrapper (Debian package umockdev)"; exit 77; }
# umockdev's preload may route one device's requests to another when threads open devices
# at once: the SDK opens (and closes) them one at a time here; their reads still overlap.
export MV_USB_SERIAL_OPENS=${MV_USB_SERIAL_OPENS:-1}
# umockdev's preload comes before the AddressSanitizer runtime in the load order.
export ASAN_OPTIONS="${ASAN_OPTIONS:-} verify_asan_link_order=0"
if [ $private -eq 1 ]; then
  unshare -rn true 2>/dev/null || { echo "SKIP: no private network namespace here (unshare -rn)"; exit 77; }
  exec unshare -rn umockdev-wrapper "$@"
fi
exec umockdev-wrapper "$@"
