#!/usr/bin/env bash
# Runs inside the QEMU guest (tools/usbgadget/qemu-usb.sh): the gadget camera answers its
# control protocol at once, 10, 50 or 200 ms late, or not at all (u3v-gadget --delay-file),
# while library-like cycles (u3v-cycle, one every 200 ms) list it and another program
# (u3v-claim-race) opens and claims it again and again: per pace, the longest that program
# waited for its claim, and from devenum --cycles 4 --json (cycles 300 ms apart) the cycle
# from which the camera's user-defined name came from its registers (its string
# descriptors have none).
#
#   claim-gadget-guest.sh RESULTS TOOLS_DIR BIN_DIR DEVENUM
set -u
results=$1 tools=$2 bin=$3 devenum=$4
serial=CLAIMGADGET1
source "$tools/gadget.sh"
delay=$results/delay
echo 0 >"$delay"
gadget_create "$bin/u3v-gadget" "$serial" "$results/gadget.log" --delay-file "$delay" || exit 1
gadget_plug super-speed || exit 1
: >"$results/claim.txt"
for pace in 0 10 50 200 silent; do
  echo "$pace" >"$delay"
  sleep 0.5
  "$bin/u3v-cycle" 3 200 >"$results/cycle-$pace.txt" 2>&1 &
  cycler=$!
  sleep 0.3
  "$bin/u3v-claim-race" 2.4 >"$results/race-$pace.txt" 2>&1
  wait $cycler
  "$devenum" --types usb --json --watch 0.3 --cycles 4 >"$results/devenum-$pace.json" 2>/dev/null
  first=$(grep -n '"userName": *"gadget-cam"' "$results/devenum-$pace.json" | head -n 1 | cut -d: -f1)
  cycleOfFirst=0
  if [ -n "$first" ]; then
    cycleOfFirst=$(head -n "$first" "$results/devenum-$pace.json" | grep -cE '"type": *"cycle"')
    cycleOfFirst=$((cycleOfFirst + 1))
  fi
  echo "$pace $(grep '^worst-ms=' "$results/race-$pace.txt" | cut -d= -f2) $(grep '^failures=' "$results/race-$pace.txt" | cut -d= -f2) $cycleOfFirst" >>"$results/claim.txt"
done
exit 0
