#!/usr/bin/env bash
# devenum.exe setting a camera's address under Wine (a CTest of the windows tree), inside
# the host namespace of a simulated camera network (tests/sdk/run-in-simnet.sh), while both
# host links are captured:
#   1. --propose gives a free address of the link of the camera outside its subnet;
#   2. --force-ip to it is done and devenum.exe lists the camera there, free; so do the
#      Linux devenum and devenum.exe afterwards, with the same record;
#   3. --persistent to another address, then --dhcp (the camera takes its factory address
#      back from the network's DHCP service) are done;
#   4. a camera another application holds is not sent to without --even-if-in-use (exit 2);
#   5. two cameras given one address on two links (as fresh from the factory) are each
#      fixed through their own link;
#   6. on the wire: every FORCEIP left through the link of the camera whose MAC it names
#      (none on the other), none for the held camera; tshark's GVCP dissector finds no
#      malformed packet.
#
#   wine-force-ip-test.sh BUILD_DIR LINUX_DEVENUM
set -euo pipefail

build=$(readlink -f "$1")
linuxDevenum=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
[ -n "${SIMNET_ENV:-}" ] || { echo "wine-force-ip-test.sh: run through run-in-simnet.sh" >&2; exit 2; }
[ -x "$linuxDevenum" ] || { echo "SKIP: no Linux devenum at $linuxDevenum (build the normal tree first)"; exit 77; }
command -v dumpcap >/dev/null && command -v tshark >/dev/null || { echo "SKIP: no dumpcap/tshark"; exit 77; }
# shellcheck disable=SC1090
. "$SIMNET_ENV"

work=$(mktemp -d /tmp/dem-wineforceip.XXXXXX)
capPid=
cleanup() {
  [ -n "$capPid" ] && kill "$capPid" 2>/dev/null && wait "$capPid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }
win() { bash "$src/tools/windows/wine-run.sh" "$build/wine-env.sh" "$build/bin/devenum.exe" "$@"; }
# The value of one member of a one-line JSON object ("ip":"x" or "nAccessStatus":N).
member() { grep -o "\"$1\":\(\"[^\"]*\"\|[-0-9a-z]*\)" | head -n 1 | sed 's/^"[^"]*"://; s/"//g'; }
# The device object of serial $1 in a listing's last cycle that lists it.
deviceLine() { grep "\"serial\":\"$1\"" | tail -n 1; }

cameraOfRole() {
  for id in $SIMNET_CAMERAS; do
    eval "[ \"\$SIMNET_CAM${id}_ROLE\" = $1 ]" && { echo "$id"; return; }
  done
}
other=$(cameraOfRole othersubnet)
taken=$(cameraOfRole taken)
[ -n "$other" ] && [ -n "$taken" ] || die "no othersubnet or taken camera in $SIMNET_ENV"
eval "serial=\$SIMNET_CAM${other}_SERIAL mac=\$SIMNET_CAM${other}_MAC link=\$SIMNET_CAM${other}_LINK"
eval "takenSerial=\$SIMNET_CAM${taken}_SERIAL takenMac=\$SIMNET_CAM${taken}_MAC"
eval "linkIf=\$SIMNET_LINK${link}_IF linkIp=\$SIMNET_LINK${link}_IP"
otherLink=$([ "$link" = 1 ] && echo 2 || echo 1)
eval "otherIf=\$SIMNET_LINK${otherLink}_IF"
echo "== camera $serial ($mac) on link $link ($linkIf); $takenSerial is held"

# The capture runs from before the first program to after the last.
dumpcap -q -i "$linkIf" -i "$otherIf" -f "udp port 3956" -w "$work/gvcp.pcapng" 2>"$work/dumpcap.log" &
capPid=$!
for _ in $(seq 50); do
  grep -q "File:" "$work/dumpcap.log" 2>/dev/null && [ -s "$work/gvcp.pcapng" ] && break
  sleep 0.1
done
sleep 0.5

# ---- 1. the proposal
proposal=$(win --propose "$serial") || die "devenum.exe --propose $serial: exit $?"
proposal=$(printf '%s' "$proposal" | tr -d '\r' | tail -n 1)
echo "== proposed: $proposal"
ip=${proposal%/*}
[ "${ip%.*}" = "${linkIp%.*}" ] && [ "$ip" != "$linkIp" ] || fail "proposal $proposal is not a free address of $linkIp/24"

# ---- 2. forced, listed by devenum.exe, by the Linux devenum and by devenum.exe again
status=0
out=$(win --force-ip "$serial" "$proposal" --json | tr -d '\r') || status=$?
echo "$out"
[ "$status" = 0 ] || fail "--force-ip $serial $proposal: exit $status"
[ "$(member outcome <<<"$out")" = done ] || fail "--force-ip: outcome not done"
listed=$(grep -o '"listed":{.*' <<<"$out" || true)
[ "$(member ip <<<"$listed")" = "$ip" ] && [ "$(member nAccessStatus <<<"$listed")" = 1 ] \
  || fail "devenum.exe did not list $serial at $ip, free"

"$linuxDevenum" --json --cycles 1 >"$work/linux.json" || fail "Linux devenum: exit $?"
win --json --cycles 1 | tr -d '\r' >"$work/windows.json" || fail "devenum.exe --json: exit $?"
for side in linux windows; do
  line=$(deviceLine "$serial" <"$work/$side.json")
  [ "$(member ip <<<"$line")" = "$ip" ] && [ "$(member nAccessStatus <<<"$line")" = 1 ] \
    || fail "$side devenum lists $serial as: $line"
done
# The same record on both sides, but for the adapter description, which differs by design.
strip() { sed 's/"nDeviceID":[0-9]*,//; s/"strHostDescription":"[^"]*",//; s/"time":"[^"]*",//' ; }
[ "$(deviceLine "$serial" <"$work/linux.json" | grep -o '"device":{.*' | strip)" = \
  "$(deviceLine "$serial" <"$work/windows.json" | grep -o '"device":{.*' | strip)" ] \
  || fail "the Linux and the Windows devenum list $serial differently"

# ---- 3. kept after a restart, then back to DHCP
keep="${linkIp%.*}.$(( ${ip##*.} == 200 ? 201 : 200 ))"
status=0
out=$(win --force-ip "$serial" "$keep/24" --persistent --json | tr -d '\r') || status=$?
echo "$out"
[ "$status" = 0 ] && [ "$(member outcome <<<"$out")" = done ] || fail "--force-ip $keep/24 --persistent: exit $status"
status=0
out=$(win --force-ip "$serial" 0.0.0.0/0 --dhcp --json | tr -d '\r') || status=$?
echo "$out"
[ "$status" = 0 ] && [ "$(member outcome <<<"$out")" = done ] || fail "--force-ip --dhcp: exit $status"

# ---- 4. a camera in use: nothing sent without the explicit choice
free="${linkIp%.*}.$(( ${keep##*.} + 1 ))"
status=0
out=$(win --force-ip "$takenSerial" "$free/24" 2>&1 | tr -d '\r') || status=$?
echo "$out"
[ "$status" = 2 ] || fail "--force-ip on held $takenSerial without --even-if-in-use: exit $status, not 2"

# ---- 5. one address on two links: a free camera of each link moved to 10.10.0.10/24
twins=""
for l in 1 2; do
  for id in $SIMNET_CAMERAS; do
    eval "[ \"\$SIMNET_CAM${id}_ROLE\" = free ] && [ \"\$SIMNET_CAM${id}_LINK\" = $l ]" && { twins="$twins $id"; break; }
  done
done
[ "$(wc -w <<<"$twins")" = 2 ] || die "no free camera on each link in $SIMNET_ENV"
for id in $twins; do
  bash "$SIMNET_SH" move-camera "$SIMNET_NAME" "$id" 10.10.0.10 24 0.0.0.0 6,0,0,0 >/dev/null || die "move-camera $id"
done
for id in $twins; do
  eval "twinSerial=\$SIMNET_CAM${id}_SERIAL twinLink=\$SIMNET_CAM${id}_LINK"
  eval "twinNet=\$SIMNET_LINK${twinLink}_IP"
  twinIp="${twinNet%.*}.71"
  status=0
  out=$(win --force-ip "$twinSerial" "$twinIp/24" --json | tr -d '\r') || status=$?
  echo "$out"
  listed=$(grep -o '"listed":{.*' <<<"$out" || true)
  [ "$status" = 0 ] && [ "$(member ip <<<"$listed")" = "$twinIp" ] && [ "$(member nAccessStatus <<<"$listed")" = 1 ] \
    || fail "$twinSerial at 10.10.0.10 on link $twinLink not fixed to $twinIp: exit $status"
done

sleep 0.5
kill -INT "$capPid" 2>/dev/null || true
wait "$capPid" 2>/dev/null || true
capPid=

# ---- 5. the wire: FORCEIP commands (code 0x0004 to port 3956), by link and target MAC
tshark -r "$work/gvcp.pcapng" -Y 'udp.dstport == 3956 && udp.payload[0:1] == 42 && udp.payload[2:2] == 00:04' \
  -T fields -e frame.interface_name -e udp.payload >"$work/forceip.txt" 2>"$work/tshark.log" \
  || die "tshark: $(cat "$work/tshark.log")"
sent=$(wc -l <"$work/forceip.txt")
echo "== FORCEIP commands on the wire: $sent"
[ "$sent" -ge 5 ] || fail "fewer FORCEIP commands than calls that sent one ($sent)"
# The link of each camera, by its MAC as the payload writes it.
declare -A linkOfMac
for id in $SIMNET_CAMERAS; do
  eval "m=\$SIMNET_CAM${id}_MAC l=\$SIMNET_CAM${id}_LINK"
  eval "linkOfMac[$(tr -d ':' <<<"$m" | tr 'A-F' 'a-f')]=\$SIMNET_LINK${l}_IF"
done
while IFS=$'\t' read -r iface payload; do
  # The payload's bytes 10 to 15: the target MAC (after the 8-byte header and 2 reserved).
  target=${payload:20:12}
  [ -n "${linkOfMac[$target]:-}" ] || { fail "a FORCEIP for $target, no camera's MAC"; continue; }
  [ "$iface" = "${linkOfMac[$target]}" ] || fail "a FORCEIP for $target left through $iface, not ${linkOfMac[$target]}"
done <"$work/forceip.txt"
macHex=$(tr -d ':' <<<"$mac" | tr 'A-F' 'a-f')
grep -q "$macHex" "$work/forceip.txt" || fail "no FORCEIP for $serial on the wire"
for id in $twins; do
  eval "m=\$SIMNET_CAM${id}_MAC"
  grep -q "$(tr -d ':' <<<"$m" | tr 'A-F' 'a-f')" "$work/forceip.txt" || fail "no FORCEIP for camera $id on the wire"
done
takenHex=$(tr -d ':' <<<"$takenMac" | tr 'A-F' 'a-f')
grep -q "$takenHex" "$work/forceip.txt" && fail "a FORCEIP was sent to the held camera"
# Packets matching a display filter (a filter tshark refuses fails the test).
matching() {
  tshark -r "$work/gvcp.pcapng" -Y "$1" >"$work/matching.txt" 2>"$work/tshark.log" \
    || die "tshark -Y '$1': $(cat "$work/tshark.log")"
  wc -l <"$work/matching.txt"
}
malformed=$(matching '_ws.malformed')
[ "$malformed" = 0 ] || fail "$malformed malformed packets in the capture"
# Expert items of warning level (0x00600000) or worse.
warnings=$(matching '_ws.expert.severity >= 0x00600000')
[ "$warnings" = 0 ] || fail "$warnings packets with expert warnings in the capture"
echo "== capture: $(matching gvcp) GVCP packets, $malformed malformed, $warnings with warnings"

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "PASS"
