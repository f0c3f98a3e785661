#!/usr/bin/env bash
# Runs inside the QEMU guest (tools/usbgadget/qemu-usb.sh), chrooted into the host root:
# plugs the gadget camera in at SuperSpeed, then at high speed, and each time records what
# the host sees of it, free and while another process holds its control interface:
# u3v-probe (libusb directly) and devenum --types usb --json --cycles 2.
#
#   guest-test.sh RESULTS TOOLS_DIR BIN_DIR DEVENUM SERIAL
#
# Writes RESULTS/SPEED-{probe,devenum}-{free,held}.*, RESULTS/SPEED.status and the capture
# RESULTS/SPEED.pcapng (plug, probe and the free camera's listing) per speed;
# tst_usb_gadget.sh checks them on the host.
set -u
results=$1 tools=$2 bin=$3 devenum=$4 serial=$5
source "$tools/gadget.sh"

uptime() { cut -d' ' -f1 /proc/uptime; }
echo "guest-test: started at $(uptime) s"
gadget_create "$bin/u3v-gadget" "$serial" "$results/gadget.log" || exit 1

# Records both views of the camera under the name PREFIX.
observe() {
  "$bin/u3v-probe" >"$results/$1-probe.txt" 2>&1
  local start=$(uptime)
  "$devenum" --types usb --json --cycles 2 >"$results/$1-devenum.json" 2>"$results/$1-devenum.err"
  echo "devenum-exit=$? devenum-seconds=$(awk "BEGIN{print $(uptime) - $start}")" >>"$results/$1-probe.txt"
}

for speed in super-speed high-speed; do
  echo "guest-test: $speed at $(uptime) s"
  # The bus as usbmon sees it, from before the plug (tshark needs the descriptors) until
  # devenum has listed the free camera: for tshark's USB3 Vision dissector on the host.
  dumpcap -q -i usbmon0 -w "$results/$speed.pcapng" >"$results/$speed-dumpcap.err" 2>&1 &
  capture=$!
  gadget_wait 50 test -s "$results/$speed.pcapng"
  if ! gadget_plug $speed 2>"$results/$speed.status"; then
    kill -INT $capture 2>/dev/null
    wait $capture
    continue
  fi
  dev=$(gadget_host_device)
  echo "plugged speed=$(cat "$dev/speed") version=$(cat "$dev/version")" >"$results/$speed.status"
  observe "$speed-free"
  kill -INT $capture 2>/dev/null
  wait $capture
  if [ $speed = super-speed ]; then
    # Another program opens and claims the camera again and again while library cycles
    # run every 50 ms: its claims must not wait on the listings.
    "$bin/u3v-cycle" 3 50 >"$results/$speed-cycle.txt" 2>&1 &
    cycler=$!
    sleep 0.3
    "$bin/u3v-claim-race" 2.4 >"$results/$speed-race.txt" 2>&1
    wait $cycler
  fi

  "$bin/u3v-claim" >"$results/$speed-claim.out" 2>&1 &
  claimer=$!
  if gadget_wait 100 grep -qx claimed "$results/$speed-claim.out"; then
    observe "$speed-held"
  else
    echo "claimer failed: $(cat "$results/$speed-claim.out")" >>"$results/$speed.status"
  fi
  kill $claimer 2>/dev/null
  wait $claimer
  gadget_unplug 2>>"$results/$speed.status" || break
done
echo "guest-test: done at $(uptime) s"
