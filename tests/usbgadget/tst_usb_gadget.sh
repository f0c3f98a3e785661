#!/usr/bin/env bash
# End to end on a real kernel USB stack: boots Debian's kernel under QEMU (software
# emulation) with dummy_hcd and the FunctionFS gadget camera, and checks what the host
# side of that kernel sees at SuperSpeed and at high speed, with the control interface
# free and held by another process: devenum --types usb --json --cycles 2 (our library and
# camera SDK) must list the camera by its serial with access status 7/8 (USB 3) or 11/12
# (USB 2). u3v-probe (libusb directly) checks the USB stack and the gadget on their own,
# so that a failure shows on which side it lies. A usbmon capture of each speed's free
# listing goes through tshark's USB3 Vision dissector.
#
#   tst_usb_gadget.sh TOOLS_DIR BIN_DIR DEVENUM
#
# Exits 77 (skipped) only where QEMU cannot start.
set -uo pipefail
tools=$1 bin=$2 devenum=$3
here=$(cd "$(dirname "$0")" && pwd)
serial=U3VGADGET01
testStart=$(date +%s.%N)

results=$(mktemp -d /tmp/tst_usb_gadget.XXXXXX)
trap 'rm -rf "$results"' EXIT

bash "$tools/qemu-usb.sh" --super-speed "$results" "$here/guest-test.sh" \
  "$results" "$tools" "$bin" "$devenum" "$serial"
rc=$?
[ $rc -eq 77 ] && exit 77
echo "--- guest log"; grep -a '^init:' "$results/console.log"; cat "$results/guest.log" 2>/dev/null
if [ $rc -ne 0 ]; then
  echo "--- console (end)"; tail -n 40 "$results/console.log"
  echo "FAIL: the guest run failed ($rc)"
  exit 1
fi

failures=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "PASS: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi
}
has() { grep -qx -- "$2" "$results/$1"; }
# A devenum JSON line for the camera (matched on its serial) with access status $2.
deviceLine() { grep -E "\"serial\": *\"$serial\"" "$results/$1" | grep -E "\"nAccessStatus\": *$2([^0-9]|$)" >/dev/null; }
noDeviceLine() { ! deviceLine "$@"; }

# speed, bcdUSB pattern, status when free, status when held
for row in "super-speed 0x03[0-9a-f]{2} 7 8" "high-speed 0x02[0-9a-f]{2} 11 12"; do
  read -r speed bcd free held <<<"$row"
  echo "--- $speed: $(cat "$results/$speed.status" 2>/dev/null)"
  for f in "$results/$speed"-*.txt "$results/$speed"-*.json "$results/$speed"-*.err; do
    [ -s "$f" ] && { echo "$(basename "$f"):"; sed 's/^/  /' "$f"; }
  done
  check "$speed: the host enumerates the gadget" grep -q '^plugged' "$results/$speed.status"
  check "$speed: libusb finds the control interface" has $speed-free-probe.txt found=yes
  check "$speed: bcdUSB matches $bcd" grep -qE "^bcdUSB=$bcd$" "$results/$speed-free-probe.txt"
  check "$speed: the control interface can be claimed" has $speed-free-probe.txt claim=ok
  check "$speed: READMEM of the serial register over the bulk endpoints" has $speed-free-probe.txt "serial-register=$serial"
  check "$speed: a second process's claim makes it busy" has $speed-held-probe.txt claim=LIBUSB_ERROR_BUSY
  check "$speed: devenum lists the free camera with status $free" deviceLine $speed-free-devenum.json "$free"
  check "$speed: ... and never with status $held" noDeviceLine $speed-free-devenum.json "$held"
  check "$speed: devenum lists the held camera with status $held" deviceLine $speed-held-devenum.json "$held"
  check "$speed: ... and never with status $free" noDeviceLine $speed-held-devenum.json "$free"

  # The bus as usbmon saw it (plug, u3v-probe, devenum with the camera free), through
  # tshark's own USB3 Vision dissector: every read decoded and answered with success.
  cap=$results/$speed.pcapng
  count() { tshark -r "$cap" -Y "$1" 2>/dev/null | wc -l; }
  if [ -s "$cap" ]; then
    commands=$(count 'u3v.gencp.command_id == 0x0800') acks=$(count 'u3v.gencp.command_id == 0x0801 && u3v.gencp.status == 0')
    echo "--- $speed capture: $(count frame) frames, $commands READMEM commands, $acks successful acknowledges"
  fi
  check "$speed: tshark decodes READMEM commands on the bus" test "${commands:-0}" -gt 0
  check "$speed: ... each acknowledged with success" test "${acks:-0}" = "${commands:-0}"
  check "$speed: ... no frame malformed or with an expert note" test -s "$cap" -a "$(count '_ws.malformed || _ws.expert')" = 0
done

# The claim race at SuperSpeed (guest-test.sh): every claim of the other program succeeds
# while library cycles list the camera every 50 ms. How long the claims waited is printed,
# not checked: the guest's one emulated CPU is descheduled now and then on a loaded host
# (30 ms seen with the listing holding its claim for 2 ms), which says nothing of the SDK.
race=$results/super-speed-race.txt cycle=$results/super-speed-cycle.txt
for f in "$race" "$cycle"; do [ -s "$f" ] && { echo "$(basename "$f"):"; sed 's/^/  /' "$f"; }; done
value() { sed -n "s/^$2=//p" "$1" 2>/dev/null; }
check "claim race: library cycles ran and listed the camera" \
  test "$(value "$cycle" cycles)" -ge 20 -a "$(value "$cycle" found)" = 1
check "claim race: the other program claimed many times" test "$(value "$race" attempts)" -ge 50
check "claim race: every claim succeeded" test "$(value "$race" failures)" = 0
echo "--- claim race: worst claim $(value "$race" worst-ms) ms, $(value "$race" slower-than-20ms) of $(value "$race" attempts) over 20 ms"

boot=$(sed -n 's/.*init: guest up after \([0-9.]*\) s.*/\1/p' "$results/console.log" | head -1)
echo "--- times: kernel start to /init ${boot:-?} s (guest clock); QEMU run $(cat "$results/qemu-seconds" 2>/dev/null || echo ?) s; whole test $(awk "BEGIN{printf \"%.1f\", $(date +%s.%N) - $testStart}") s"
[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
