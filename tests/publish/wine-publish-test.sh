#!/usr/bin/env bash
# devenum.exe --publish under Wine (a CTest of the windows tree), inside the host namespace
# of a simulated camera network (tests/sdk/run-in-simnet.sh), against a Linux mosquitto
# broker on that namespace's loopback, read back by mosquitto_sub:
#   1. a run of two cycles leaves the whole camera list retained (every simulated camera
#      that broadcast discovery reaches) and "offline" on a clean stop;
#   2. a wrong password exits 5 with one line and the password in no output; a URL with a
#      password exits 2; mqtts:// says this build has no TLS (exit 2).
#
#   wine-publish-test.sh BUILD_DIR
set -euo pipefail

build=$(readlink -f "$1")
src=$(cd "$(dirname "$0")/../.." && pwd)
[ -n "${SIMNET_ENV:-}" ] || { echo "wine-publish-test.sh: run through run-in-simnet.sh" >&2; exit 2; }
command -v mosquitto >/dev/null && command -v mosquitto_sub >/dev/null || { echo "SKIP: no mosquitto"; exit 77; }
# shellcheck disable=SC1090
. "$SIMNET_ENV"

work=$(mktemp -d /tmp/dem-winepublish.XXXXXX)
broker=
cleanup() {
  [ -n "$broker" ] && kill "$broker" 2>/dev/null && wait "$broker" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
win() { bash "$src/tools/windows/wine-run.sh" "$build/wine-env.sh" "$build/bin/devenum.exe" "$@"; }

password=Wine-Pub-S3cret
port=18831
mosquitto_passwd -b -c "$work/passwords" winpc "$password"
printf 'listener %s 127.0.0.1\nallow_anonymous false\npassword_file %s\npersistence false\n' "$port" "$work/passwords" >"$work/m.conf"
[ "$(id -u)" -eq 0 ] && echo "user root" >>"$work/m.conf"
mosquitto -c "$work/m.conf" >"$work/broker.log" 2>&1 &
broker=$!
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done
url="mqtt://winpc@127.0.0.1:$port/plant"
sub() { mosquitto_sub -h 127.0.0.1 -p "$port" -u winpc -P "$password" -t "$1" -C 1 -W 5 2>/dev/null; }

echo "== 1. two cycles published"
if ! DEVENUM_MQTT_PASSWORD=$password win --publish "$url" --publish-host winpc --watch 0.5 --cycles 2 >"$work/run.out" 2>"$work/run.err"; then
  cat "$work/run.err"; fail "devenum.exe --publish did not end with 0"
fi
cameras=$(sub plant/winpc/cameras || true)
state=$(sub plant/winpc/state || true)
[ "$state" = offline ] || fail "state after a clean stop is '$state', not offline"
expected=0
for id in $SIMNET_CAMERAS; do
  eval "role=\$SIMNET_CAM${id}_ROLE serial=\$SIMNET_CAM${id}_SERIAL"
  [ "$role" = routed ] && continue      # reached by --add only
  expected=$((expected + 1))
  grep -q "\"serial\":\"$serial\"" <<<"$cameras" || fail "$serial ($role) not in the published camera list"
done
count=$(grep -o '"nDeviceID":' <<<"$cameras" | wc -l)
[ "$count" -eq "$expected" ] || fail "the camera list holds $count cameras, not $expected"
grep -q '"type":"cameras","host":"winpc"' <<<"$cameras" || fail "the camera list's head: ${cameras:0:80}"
echo "   $count cameras retained, state $state"

echo "== 2. refused starts"
set +e
DEVENUM_MQTT_PASSWORD=not-$password win --publish "$url" --cycles 1 >"$work/wrong.out" 2>"$work/wrong.err"
code=$?
win --publish "mqtt://winpc:$password@127.0.0.1:$port/plant" --cycles 1 >"$work/inurl.out" 2>"$work/inurl.err"
codeUrl=$?
win --publish "mqtts://127.0.0.1:$port/plant" --cycles 1 >"$work/tls.out" 2>"$work/tls.err"
codeTls=$?
set -e
[ "$code" -eq 5 ] || fail "a wrong password exits $code, not 5: $(cat "$work/wrong.err")"
grep -q "refused the login" "$work/wrong.err" || fail "a wrong password says: $(cat "$work/wrong.err")"
[ "$codeUrl" -eq 2 ] || fail "a password in the URL exits $codeUrl, not 2"
[ "$codeTls" -eq 2 ] || fail "mqtts:// without TLS in this build exits $codeTls, not 2: $(cat "$work/tls.err")"
grep -q "TLS" "$work/tls.err" || fail "mqtts:// says: $(cat "$work/tls.err")"
for f in "$work"/*.out "$work"/*.err; do
  ! grep -q "$password" "$f" || fail "the password in $(basename "$f")"
done
[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "PASS"
