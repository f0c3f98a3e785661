#!/usr/bin/env bash
# Checks the simulated camera network: builds it, asks every camera from the host
# namespace, compares with the env file and with arv-tool-0.8, changes the scenario, and
# checks that down leaves nothing behind.
#
#   tst_simnet.sh SIMNET_SH GVCP_CONTROL
# Exit 77 (skipped) when not root or when network namespaces cannot be made.
set -uo pipefail

readonly SKIP=77
SIMNET=$1
export GVCP_CONTROL=$2
G=$GVCP_CONTROL

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root to make network namespaces"
  exit $SKIP
fi
probe=snp$$
probe=${probe:0:15}
if ! ip netns add "$probe" 2>/dev/null; then
  echo "SKIP: network namespaces cannot be made here"
  exit $SKIP
fi
ip netns del "$probe"

SIMNET_STATE=$(mktemp -d /tmp/tst_simnet.XXXXXX)
export SIMNET_STATE
# A name of its own: the PID keeps it apart from concurrent runs, the random digit from a
# leftover of an earlier run with the same PID.
NET=t$(printf '%x%x' $$ $((RANDOM % 16)))
BENCH=b${NET:1}
cleanup() {
  bash "$SIMNET" down "$NET" >/dev/null 2>&1
  bash "$SIMNET" down "$BENCH" >/dev/null 2>&1
  rm -rf "$SIMNET_STATE"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# The same cleanup when this script is killed outright (its trap then never runs).
# shellcheck disable=SC2016
bash "$(dirname "$SIMNET")/keeper.sh" $$ "$SIMNET_STATE" bash -c \
  'bash "$0" down "$1" >/dev/null 2>&1; bash "$0" down "$2" >/dev/null 2>&1; rm -rf "$3"' \
  "$SIMNET" "$NET" "$BENCH" "$SIMNET_STATE" >/dev/null

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }
check() { # description command...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; return 1; fi
}

not() { ! "$@"; }
inhost() { ip netns exec "$SIMNET_HOST_NS" "$@"; }
cam() { eval "echo \"\$SIMNET_CAM$1_$2\""; }
load_env() { # shellcheck disable=SC1090
  . "$SIMNET_STATE/$1.env"
}
# Discovery answers can come late on a loaded machine: a listing that must hold every
# camera of a set may take up to three tries (an extra or wrong camera still fails).
up_to_3_tries() { "$@" || "$@" || "$@"; }
arv_lists() { # expected sorted IPs
  [ "$(inhost arv-tool-0.8 2>/dev/null | sed -n 's/.*(\([0-9.]*\)).*/\1/p' | sort)" = "$1" ]
}
broadcast_lists() { # link address, expected sorted IPs
  [ "$(inhost "$G" broadcast "$1" --wait 300 | sed 's/^ip=\([^ ]*\).*/\1/' | sort)" = "$2" ]
}
# A process that has ended counts as gone even before its parent reaps it.
running() { [ -r "/proc/$1/stat" ] && ! awk '{exit ($3 != "Z")}' "/proc/$1/stat" 2>/dev/null; }

# ---------------------------------------------------------------- the tool's own guard
# Outside a namespace made with ip netns (here: an anonymous one, whose only link is a
# loopback that is down, so nothing can leave even if the guard failed) gvcp-control
# refuses to send anywhere but loopback.
refused() { unshare -n "$G" "$@" >/dev/null 2>&1; [ $? -eq 3 ]; }
check "gvcp-control refuses unicast outside a private namespace" refused read 192.0.2.11 0xA00
check "gvcp-control refuses broadcast outside a private namespace" refused broadcast 192.0.2.1

# -------------------------------------------------------------------- default network
t0=$(date +%s%N)
if ! bash "$SIMNET" up "$NET"; then
  fail "up $NET"
  exit 1
fi
echo "up took $((($(date +%s%N) - t0) / 1000000)) ms"
load_env "$NET"

# The identity read from the host matches the env file, camera by camera.
identity_of() { # id: the discovery line as the host sees the camera
  local ip
  ip=$(cam "$1" IP)
  if [ "$(cam "$1" ROLE)" = othersubnet ]; then
    # No route leads there: only a broadcast on its link reaches it.
    inhost "$G" broadcast "$(eval echo "\$SIMNET_LINK$(cam "$1" LINK)_IP")" --wait 300 | grep "^ip=$ip "
  else
    inhost "$G" discover "$ip"
  fi
}
for id in $SIMNET_CAMERAS; do
  line=$(identity_of "$id")
  want="ip=$(cam "$id" IP) mask=$(cam "$id" MASK) gateway=$(cam "$id" GATEWAY) mac=$(cam "$id" MAC)"
  want="$want serial=$(cam "$id" SERIAL) name=$(cam "$id" NAME) "
  case $line in
    "$want"*) pass "camera $id ($(cam "$id" ROLE)) answers the host with its identity" ;;
    *) fail "camera $id: want '$want...', got '$line'" ;;
  esac
done

# Distinct identities: no MAC address, name or serial twice.
dups=$(for id in $SIMNET_CAMERAS; do cam "$id" MAC; cam "$id" NAME; cam "$id" SERIAL; done | sort | uniq -d)
check "every camera has its own MAC address, name and serial" test -z "$dups"

# arv-tool-0.8 lists exactly the cameras a broadcast reaches: all but the routed one.
expected_ips() { for id in $SIMNET_BROADCAST_CAMERAS; do cam "$id" IP; done | sort; }
check "arv-tool-0.8 lists the broadcast-reachable cameras and not the routed one" \
  up_to_3_tries arv_lists "$(expected_ips)"

# A broadcast on one link is answered by that link's cameras only.
for l in $SIMNET_LINKS; do
  want=$(for id in $SIMNET_BROADCAST_CAMERAS; do [ "$(cam "$id" LINK)" != "$l" ] || cam "$id" IP; done | sort)
  check "broadcast on link $l finds exactly its cameras" \
    up_to_3_tries broadcast_lists "$(eval echo "\$SIMNET_LINK${l}_IP")" "$want"
done

reg() { inhost "$G" read "$(cam "$1" IP)" "$2"; }
group_hex=$(printf '0x%02X%02X%02X%02X' ${SIMNET_MULTICAST_GROUP//./ })
for id in $SIMNET_CAMERAS; do
  case $(cam "$id" ROLE) in
    taken) check "taken camera $id reports a controller" test "$(reg "$id" 0xA00)" != 0x00000000 ;;
    free) check "free camera $id reports no controller" test "$(reg "$id" 0xA00)" = 0x00000000 ;;
    multicast)
      check "multicast camera $id reports a controller" test "$(reg "$id" 0xA00)" != 0x00000000
      check "multicast camera $id streams to $SIMNET_MULTICAST_GROUP" test "$(reg "$id" 0xD18)" = "$group_hex"
      check "multicast camera $id streams to port $(cam "$id" PORT)" \
        test $(($(reg "$id" 0xD00) & 0xFFFF)) = "$(cam "$id" PORT)"
      ;;
  esac
done

# A second up of the same network fails and leaves the first one working.
bash "$SIMNET" up "$NET" >/dev/null 2>&1
check "a second up of the same name is refused" test $? -ne 0
check "the refused up leaves the network running" inhost "$G" discover "$SIMNET_CAM1_IP"

# ------------------------------------------------------------- changing the scenario
taken=$(for id in $SIMNET_CAMERAS; do [ "$(cam "$id" ROLE)" != taken ] || echo "$id"; done | head -n1)
free=$(for id in $SIMNET_CAMERAS; do [ "$(cam "$id" ROLE)" != free ] || echo "$id"; done | head -n1)
old_pid=$(cam "$taken" PID)
old_line=$(identity_of "$taken")

bash "$SIMNET" stop-camera "$NET" "$taken"
load_env "$NET"
check "stop-camera ends the camera's process" test "$(cam "$taken" RUNNING)" = 0
check "stop-camera ends the camera's process (PID $old_pid)" not running "$old_pid"
check "a stopped camera does not answer" not inhost "$G" discover "$(cam "$taken" IP)" --retries 0

bash "$SIMNET" start-camera "$NET" "$taken"
load_env "$NET"
check "start-camera runs a new process" test "$(cam "$taken" PID)" != "$old_pid"
check "the restarted camera has its former identity" test "$(identity_of "$taken")" = "$old_line"
ccp=$(reg "$taken" 0xA00)
check "the restarted camera is taken again" test "$ccp" != 0x00000000 ||
  echo "  control register reads '$ccp'; controller log: $(cat "$SIMNET_STATE/$NET.d/cam$taken.hold.log")"

bash "$SIMNET" release "$NET" "$taken"
load_env "$NET"
check "release frees the camera" test "$(reg "$taken" 0xA00)" = 0x00000000
check "release makes the camera's role free" test "$(cam "$taken" ROLE)" = free

bash "$SIMNET" take "$NET" "$free" --scda 239.192.0.99 --port 4000
load_env "$NET"
check "take holds the camera" test "$(reg "$free" 0xA00)" != 0x00000000
check "take with a group sets the stream destination" test "$(reg "$free" 0xD18)" = 0xEFC00063
check "take with a group makes the role multicast" test "$(cam "$free" ROLE)" = multicast
bash "$SIMNET" take "$NET" "$free" >/dev/null 2>&1
check "a second take of the same camera is refused" test $? -ne 0
said=$(bash "$SIMNET" take "$NET" "$taken" --port none 2>&1)
said_rc=$?
load_env "$NET"
check "a failed take leaves the camera free" test "$(cam "$taken" ROLE)" = free ||
  echo "  role '$(cam "$taken" ROLE)', take exited $said_rc saying: $said"

check "exec runs the command in the host namespace" \
  test "$(bash "$SIMNET" exec "$NET" -- ip -o -4 addr show dev "$SIMNET_LINK1_IF" | awk '{print $4}')" = \
  "$SIMNET_LINK1_IP/$SIMNET_LINK1_PREFIX"

# ---------------------------------------------------------------------------- down
pids=""
for id in $SIMNET_CAMERAS; do pids="$pids $(cam "$id" PID) $(cam "$id" CONTROLLER_PID)"; done
bash "$SIMNET" down "$NET"
left_ns=$(ip netns list | awk '{print $1}' | grep "^$NET-" || true)
check "down removes every namespace" test -z "$left_ns"
left_pids=$(for p in $pids; do running "$p" && echo "$p"; done)
check "down ends every process" test -z "$left_pids"
check "down removes the env file" test ! -e "$SIMNET_STATE/$NET.env"
check "down is safe to repeat" bash "$SIMNET" down "$NET"

# A failure half-way through up (here: a camera program that exits at once) leaves
# nothing behind.
SIMNET_FAKE_CAMERA=false bash "$SIMNET" up "$NET" >/dev/null 2>&1
check "up fails when a camera does not start" test $? -ne 0
left_ns=$(ip netns list | awk '{print $1}' | grep "^$NET-" || true)
check "a failed up removes what it made" test -z "$left_ns"

# Entries of /run/netns that are no namespace here (another run's, made in another mount
# namespace or half made) are not asked about by up: ip's name lookup of a link's peer
# namespace asked the kernel about every entry, one "Error: Peer netns reference is
# invalid." per entry and call. In a mount namespace of its own, with a /run/netns of its
# own, so that no other run sees the stand-in entry.
out=$(unshare -m bash -c 'mount --make-rprivate / && mkdir -p /run/netns && mount -t tmpfs tmpfs /run/netns &&
        : >/run/netns/not-a-namespace && bash "$1" up "$2" >/dev/null && bash "$1" down "$2" >/dev/null' _ "$SIMNET" "$NET" 2>&1)
check "up beside /run/netns entries that are no namespace: ends well" test $? -eq 0
check "up beside /run/netns entries that are no namespace: no error from ip" not grep -qF 'Peer netns' <<<"$out"

# ---------------------------------------------------------------------- bench network
t0=$(date +%s%N)
if bash "$SIMNET" up "$BENCH" --bench 64; then
  echo "up --bench 64 took $((($(date +%s%N) - t0) / 1000000)) ms"
  load_env "$BENCH"
  check "bench network has 64 free cameras" \
    test "$(for id in $SIMNET_CAMERAS; do cam "$id" ROLE; done | sort | uniq -c | awk '{print $1, $2}')" = "64 free"
  check "arv-tool-0.8 lists all 64 bench cameras" up_to_3_tries arv_lists "$(expected_ips)"
  on_link() { for id in $SIMNET_CAMERAS; do cam "$id" LINK; done | grep -c "^$1\$"; }
  check "bench cameras are spread over both links" test "$(on_link 1) $(on_link 2)" = "32 32"
  bash "$SIMNET" down "$BENCH"
else
  fail "up $BENCH --bench 64"
fi
bash "$SIMNET" up "$BENCH" --bench 251 >/dev/null 2>&1
check "more than 250 bench cameras are refused" test $? -ne 0

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
