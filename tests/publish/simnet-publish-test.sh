#!/usr/bin/env bash
# devenum --publish in the simulated camera network (run by tests/sdk/run-in-simnet.sh in
# the network's host namespace), with a mosquitto broker on that namespace's loopback and
# mosquitto_sub as the subscriber: the retained camera list holds every camera discovery
# reaches; a camera unplugged is gone from the retained list, and reported by an event,
# after the cycle that saw it (the delay from that cycle's end is printed).
#
#   simnet-publish-test.sh DEVENUM SIMNET_SH
set -euo pipefail

devenum=$1 simnet=$2
[ -n "${SIMNET_ENV:-}" ] || { echo "simnet-publish-test.sh: run through run-in-simnet.sh" >&2; exit 2; }
command -v mosquitto >/dev/null && command -v mosquitto_sub >/dev/null || { echo "SKIP: no mosquitto"; exit 77; }
# shellcheck disable=SC1090
. "$SIMNET_ENV"

work=$(mktemp -d /tmp/dem-simnetpublish.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 0.2
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

port=18832
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$work/m.conf"
[ "$(id -u)" -eq 0 ] && echo "user root" >>"$work/m.conf"
mosquitto -c "$work/m.conf" >"$work/broker.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done

# Every message with the time it arrived (milliseconds since the epoch, this machine's clock).
# (The reader is a process substitution, so that $! is mosquitto_sub itself: the reader
# ends with it.)
mosquitto_sub -h 127.0.0.1 -p "$port" -t 'plant/simpc/#' -v -q 1 \
  > >(while IFS= read -r line; do printf '%s %s\n' "$(date +%s%3N)" "$line"; done >"$work/sub.log") &
pids+=($!)
sleep 0.3
"$devenum" --publish "mqtt://127.0.0.1:$port/plant" --publish-host simpc --json --watch 1 >"$work/devenum.json" 2>"$work/devenum.err" &
devenumPid=$!
pids+=($devenumPid)

# The cameras that broadcast discovery reaches (not the routed one, which only --add reaches).
serials=()
unplugId=
for id in $SIMNET_CAMERAS; do
  eval "role=\$SIMNET_CAM${id}_ROLE serial=\$SIMNET_CAM${id}_SERIAL"
  [ "$role" = routed ] && continue
  serials+=("$serial")
  [ "$role" = free ] && [ -z "$unplugId" ] && { unplugId=$id; unplugSerial=$serial; }
done
lastCameras() { grep ' plant/simpc/cameras ' "$work/sub.log" | tail -n 1; }
whole() { local l; l=$(lastCameras); for s in "${serials[@]}"; do grep -q "\"serial\":\"$s\"" <<<"$l" || return 1; done; }
for _ in $(seq 100); do whole && break; sleep 0.1; done
whole || fail "the retained camera list never held every camera: $(lastCameras | cut -c1-300)"
echo "== the camera list holds ${#serials[@]} cameras"

cyclesBefore=$(grep -c '"type":"cycle"' "$work/devenum.json")
bash "$simnet" stop-camera "$SIMNET_NAME" "$unplugId" >/dev/null
gone() { lastCameras | grep -qv "\"serial\":\"$unplugSerial\""; }
for _ in $(seq 150); do gone && break; sleep 0.1; done
gone || fail "$unplugSerial still in the camera list 15 s after it was unplugged"
grep ' plant/simpc/events ' "$work/sub.log" | grep '"SigDeleteDevice"' | grep -q "\"serial\":\"$unplugSerial\"" \
  || fail "no SigDeleteDevice event for $unplugSerial"
# The delay from the end of the cycle that reported it gone to the list's arrival.
goneAt=$(lastCameras | cut -d' ' -f1)
cycleEnd=$(grep -n "" "$work/devenum.json" | awk -F: -v s="$unplugSerial" '
  /"SigDeleteDevice"/ && index($0, "\"serial\":\"" s "\"") { seen = 1 }
  seen && /"type":"cycle"/ { print; exit }' | grep -o '"time":"[^"]*"' | head -n 1 | cut -d'"' -f4)
[ -n "$cycleEnd" ] || fail "no cycle end after the gone camera in devenum's lines"
cycleMs=$(date -d "$cycleEnd" +%s%3N)
echo "== $unplugSerial gone from the retained list $((goneAt - cycleMs)) ms after the end of the cycle that saw it ($cyclesBefore cycles before)"
kill "$devenumPid"
wait "$devenumPid" 2>/dev/null || true
sleep 0.5
grep ' plant/simpc/state ' "$work/sub.log" | tail -n 1 | grep -q ' offline$' || fail "no offline state after devenum ended"
echo "PASS"
