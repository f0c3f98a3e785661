#!/usr/bin/env bash
# simnet.sh: a simulated GigE Vision camera network made of network namespaces, with
# Aravis's fake cameras as devices. Run as root. See README.md beside this file.
#
#   simnet.sh up NAME [--bench N]
#   simnet.sh down NAME
#   simnet.sh stop-camera NAME CAMID | start-camera NAME CAMID
#   simnet.sh take NAME CAMID [--scda ADDR] [--port N] | release NAME CAMID
#   simnet.sh drop-reads NAME CAMID | pass-reads NAME CAMID
#   simnet.sh exec NAME -- CMD...
#
# Everything lives in namespaces named NAME-*: nothing is added to, or sent from, the
# machine's own network namespace. State goes to $SIMNET_STATE (default /tmp/simnet):
# NAME.env describes the network, NAME.d/ holds per-camera records, PIDs and logs.
#
# Environment: GVCP_CONTROL (path of gvcp-control), SIMNET_FAKE_CAMERA (fake camera
# program, default arv-fake-gv-camera-0.8), SIMNET_STATE.
set -euo pipefail

readonly STATE=${SIMNET_STATE:-/tmp/simnet}
readonly FAKE=${SIMNET_FAKE_CAMERA:-arv-fake-gv-camera-0.8}
readonly MULTICAST_GROUP=239.192.0.10
readonly MAX_BENCH=250
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

die() { echo "simnet: $*" >&2; exit 1; }
log() { echo "simnet: $*" >&2; }
# With SIMNET_VERBOSE=1, up reports how long each phase took.
phase() { [ "${SIMNET_VERBOSE:-0}" != 1 ] || log "$(date +%T.%N | cut -c1-12) $*"; }

usage() {
  echo usage: >&2
  sed -n '5,10p' "${BASH_SOURCE[0]}" | sed 's/^#//' >&2
  exit 2
}

find_gvcp_control() {
  if [ -n "${GVCP_CONTROL:-}" ]; then
    [ -x "$GVCP_CONTROL" ] || die "GVCP_CONTROL=$GVCP_CONTROL is not executable"
    GVCP=$GVCP_CONTROL
  elif command -v gvcp-control >/dev/null 2>&1; then
    GVCP=$(command -v gvcp-control)
  elif [ -x "$here/../../build/normal/bin/gvcp-control" ]; then
    GVCP=$(cd "$here/../../build/normal/bin" && pwd)/gvcp-control
  elif [ -x "$here/../../build/bin/gvcp-control" ]; then
    GVCP=$(cd "$here/../../build/bin" && pwd)/gvcp-control
  else
    die "gvcp-control not found: build it (target gvcp-control) and set GVCP_CONTROL"
  fi
}

check_name() {
  [[ $1 =~ ^[a-z][a-z0-9]{0,7}$ ]] ||
    die "NAME must be 1 to 8 lower-case letters or digits, starting with a letter (got '$1')"
}

# ---------------------------------------------------------------- addresses and names
prefix_to_mask() {
  local p=$1 m=0 i
  for ((i = 0; i < 32; i++)); do m=$(((m << 1) | (i < p ? 1 : 0))); done
  echo "$((m >> 24 & 255)).$((m >> 16 & 255)).$((m >> 8 & 255)).$((m & 255))"
}

ip_to_int() { local IFS=.; set -- $1; echo $((($1 << 24) | ($2 << 16) | ($3 << 8) | $4)); }
int_to_ip() { echo "$(($1 >> 24 & 255)).$(($1 >> 16 & 255)).$(($1 >> 8 & 255)).$(($1 & 255))"; }

# Network and broadcast address of ADDR/PREFIX.
net_of() { local a m; a=$(ip_to_int "$1"); m=$(ip_to_int "$(prefix_to_mask "$2")"); int_to_ip $((a & m)); }
bcast_of() { local a m; a=$(ip_to_int "$1"); m=$(ip_to_int "$(prefix_to_mask "$2")"); int_to_ip $(((a & m) | (~m & 0xFFFFFFFF))); }

# Every namespace of network NAME, as listed by ip netns.
namespaces_of() {
  ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^$1-(h|s|r|c[0-9]+)\$" || true
}

# ------------------------------------------------------------------------- records
# A camera record (NAME.d/camK) is a sourceable file of CAM_* variables.
write_camera_record() { # file id ip prefix gateway link role ns if
  local f=$1 id=$2
  {
    printf 'CAM_ID=%q\n' "$id"
    printf 'CAM_IP=%q\n' "$3"
    printf 'CAM_PREFIX=%q\n' "$4"
    printf 'CAM_MASK=%q\n' "$(prefix_to_mask "$4")"
    printf 'CAM_GATEWAY=%q\n' "$5"
    printf 'CAM_LINK=%q\n' "$6"
    printf 'CAM_PLACE=%q\n' "$7"
    printf 'CAM_NS=%q\n' "$8"
    printf 'CAM_IF=%q\n' "$9"
    printf 'CAM_MAC=%q\n' "$(printf '02:5E:00:%02X:00:%02X' "$6" "$id")"
    printf 'CAM_SERIAL=%q\n' "$(printf 'SIM%04d' "$id")"
    # The user-defined name says what the camera is for; at most 16 characters.
    local uname=cam$id-$7
    printf 'CAM_UNAME=%q\n' "${uname:0:16}"
  } >"$f"
}

load_camera() { # dir id
  local f=$1/cam$2
  [ -f "$f" ] || die "no camera $2 in this network"
  # shellcheck disable=SC1090
  . "$f"
  CAM_PID= CAM_HOLD_PID= CAM_HOLD_ARGS=
  [ ! -f "$1/cam$2.pid" ] || read -r CAM_PID <"$1/cam$2.pid" || true
  [ ! -f "$1/cam$2.hold.pid" ] || read -r CAM_HOLD_PID <"$1/cam$2.hold.pid" || true
  [ ! -f "$1/cam$2.hold.args" ] || read -r CAM_HOLD_ARGS <"$1/cam$2.hold.args" || true
}

# ------------------------------------------------------------------------ processes
# True while process pid runs. A process that has exited but is not yet reaped (its
# parent, often init once this script has ended, collects it later) counts as gone.
pid_alive() {
  local stat
  [ -n "$1" ] && { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Stops processes that this script started: TERM to all, then KILL to those still running
# after two seconds.
stop_pids() {
  local sig i pid left
  for sig in TERM KILL; do
    left=()
    for pid in "$@"; do pid_alive "$pid" && left+=("$pid"); done
    [ ${#left[@]} -gt 0 ] || return 0
    kill -"$sig" "${left[@]}" 2>/dev/null || true
    for ((i = 0; i < 40; i++)); do
      set -- "${left[@]}"
      left=()
      for pid in "$@"; do pid_alive "$pid" && left+=("$pid"); done
      [ ${#left[@]} -gt 0 ] || return 0
      sleep 0.05
    done
    set -- "${left[@]}"
  done
}
stop_pid() { [ -z "$1" ] || stop_pids "$1"; }

# Waits until the camera at ip answers a discovery from namespace ns; gives up early when
# the camera's process (pid, if given) has ended.
wait_answer() { # ns ip seconds [pid]
  local deadline=$((SECONDS + $3))
  until ip netns exec "$1" "$GVCP" discover "$2" --timeout 100 --retries 0 >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    [ -z "${4:-}" ] || pid_alive "$4" || return 1
    sleep 0.05
  done
}

# Starts the fake camera of one record, sets its identity, and takes it again when it had
# a controller. Expects load_camera to have run.
start_camera_process() { # dir
  local dir=$1 pid
  pid_alive "$CAM_PID" && die "camera $CAM_ID is already running (PID $CAM_PID)"
  ip netns exec "$CAM_NS" "$FAKE" -i "$CAM_IP" -s "$CAM_SERIAL" </dev/null >"$dir/cam$CAM_ID.log" 2>&1 9>&- &
  pid=$!
  echo "$pid" >"$dir/cam$CAM_ID.pid"
  CAM_PID=$pid
  wait_answer "$CAM_NS" "$CAM_IP" 10 "$pid" ||
    die "camera $CAM_ID ($CAM_IP) does not answer: $(tail -n 3 "$dir/cam$CAM_ID.log")"
  local gw=()
  [ "$CAM_GATEWAY" = 0.0.0.0 ] || gw=(--gateway "$CAM_GATEWAY")
  ip netns exec "$CAM_NS" "$GVCP" identity "$CAM_IP" --mac "$CAM_MAC" --mask "$CAM_MASK" --name "$CAM_UNAME" \
    "${gw[@]}" >"$dir/cam$CAM_ID.identity" 2>&1 ||
    die "setting the identity of camera $CAM_ID failed: $(cat "$dir/cam$CAM_ID.identity")"
  if [ -n "$CAM_HOLD_ARGS" ]; then
    # shellcheck disable=SC2086
    start_controller "$dir" $CAM_HOLD_ARGS
  fi
}

# Starts gvcp-control hold on the loaded camera. The controller runs in the camera's
# namespace, so it stands for another application anywhere on the network.
start_controller() { # dir [hold options]
  local dir=$1 pid i
  shift
  pid_alive "$CAM_HOLD_PID" && die "camera $CAM_ID already has a controller (PID $CAM_HOLD_PID)"
  # Emptied here, not only by the new process's own redirection: until that process has
  # run, the log still holds the "holding" line of the camera's previous controller, and
  # a take whose controller then fails would pass for done.
  : >"$dir/cam$CAM_ID.hold.log"
  ip netns exec "$CAM_NS" "$GVCP" hold "$CAM_IP" "$@" </dev/null >"$dir/cam$CAM_ID.hold.log" 2>&1 9>&- &
  pid=$!
  echo "$pid" >"$dir/cam$CAM_ID.hold.pid"
  CAM_HOLD_PID=$pid
  # The controller prints "holding" once the privilege is taken and the stream set.
  for ((i = 0; i < 200; i++)); do
    if grep -q '^holding' "$dir/cam$CAM_ID.hold.log" 2>/dev/null; then
      # Remembered so that a restarted camera is taken again the same way.
      echo "$*" >"$dir/cam$CAM_ID.hold.args"
      CAM_HOLD_ARGS=$*
      return 0
    fi
    pid_alive "$pid" || break
    sleep 0.025
  done
  stop_pid "$pid"
  die "taking camera $CAM_ID failed: $(cat "$dir/cam$CAM_ID.hold.log")"
}

stop_controller() { # dir
  stop_pid "$CAM_HOLD_PID"
  rm -f "$1/cam$CAM_ID.hold.pid"
  CAM_HOLD_PID=
}

# ------------------------------------------------------------------------- env file
# Sets ROLE, SCDA and PORT of the loaded camera from its place and its controller.
camera_role() {
  local a
  SCDA=0.0.0.0 PORT=0
  # shellcheck disable=SC2086
  set -- $CAM_HOLD_ARGS
  while [ $# -gt 1 ]; do
    case $1 in --scda) SCDA=$2 ;; --port) PORT=$2 ;; esac
    shift 2
  done
  case $CAM_PLACE in
    othersubnet | routed) ROLE=$CAM_PLACE ;;
    *)
      a=${SCDA%%.*}
      if [ -z "$CAM_HOLD_ARGS" ]; then
        ROLE=free
      elif [ "$a" -ge 224 ] && [ "$a" -le 239 ]; then
        ROLE=multicast
      else
        ROLE=taken
      fi
      ;;
  esac
}

# One NAME='value' line; values never hold a quote, so the file reads the same in a shell
# and in a simple KEY='VALUE' parser.
kv() {
  case $2 in *"'"*) die "value of $1 holds a quote" ;; esac
  printf "%s='%s'\n" "$1" "$2"
}

write_env() { # name dir
  local n=$1 dir=$2 tmp ids id v l running bcast="" ROLE SCDA PORT
  # shellcheck disable=SC1091
  . "$dir/network"
  tmp=$(mktemp "$STATE/.$n.env.XXXXXX")
  ids=$(cd "$dir" && ls cam* 2>/dev/null | grep -E '^cam[0-9]+$' | sed 's/^cam//' | sort -n | tr '\n' ' ')
  {
    echo "# Simulated camera network $n, written by simnet.sh."
    kv SIMNET_NAME "$n"
    kv SIMNET_SCENARIO "$NET_SCENARIO"
    kv SIMNET_STATE_DIR "$dir"
    kv SIMNET_GVCP_CONTROL "$GVCP"
    kv SIMNET_HOST_NS "$n-h"
    kv SIMNET_SWITCH_NS "$n-s"
    kv SIMNET_ROUTER_NS "$NET_ROUTER_NS"
    kv SIMNET_ROUTER_IP "$NET_ROUTER_IP"
    kv SIMNET_ROUTED_NET "$NET_ROUTED_NET"
    kv SIMNET_MULTICAST_GROUP "$MULTICAST_GROUP"
    kv SIMNET_LINKS "1 2"
    for l in 1 2; do
      for v in IF IP PREFIX MASK NET BROADCAST MAC BRIDGE; do
        eval "kv SIMNET_LINK${l}_$v \"\$NET_LINK${l}_$v\""
      done
    done
    for id in $ids; do
      load_camera "$dir" "$id"
      running=0
      if pid_alive "$CAM_PID"; then running=1; else CAM_PID=; fi
      pid_alive "$CAM_HOLD_PID" || CAM_HOLD_PID=
      camera_role
      [ "$CAM_PLACE" = routed ] || bcast="$bcast $id"
      kv "SIMNET_CAM${id}_IP" "$CAM_IP"
      kv "SIMNET_CAM${id}_PREFIX" "$CAM_PREFIX"
      kv "SIMNET_CAM${id}_MASK" "$CAM_MASK"
      kv "SIMNET_CAM${id}_GATEWAY" "$CAM_GATEWAY"
      kv "SIMNET_CAM${id}_MAC" "$CAM_MAC"
      kv "SIMNET_CAM${id}_SERIAL" "$CAM_SERIAL"
      kv "SIMNET_CAM${id}_NAME" "$CAM_UNAME"
      kv "SIMNET_CAM${id}_LINK" "$CAM_LINK"
      kv "SIMNET_CAM${id}_ROLE" "$ROLE"
      kv "SIMNET_CAM${id}_NS" "$CAM_NS"
      kv "SIMNET_CAM${id}_IF" "$CAM_IF"
      kv "SIMNET_CAM${id}_RUNNING" "$running"
      kv "SIMNET_CAM${id}_PID" "$CAM_PID"
      kv "SIMNET_CAM${id}_CONTROLLER_PID" "$CAM_HOLD_PID"
      kv "SIMNET_CAM${id}_SCDA" "$SCDA"
      kv "SIMNET_CAM${id}_PORT" "$PORT"
    done
    kv SIMNET_CAMERAS "${ids% }"
    kv SIMNET_BROADCAST_CAMERAS "${bcast# }"
  } >"$tmp"
  mv -f "$tmp" "$STATE/$n.env"
}

# ----------------------------------------------------------------------- building
# Creates namespace ns, records it for down, and brings its loopback up.
make_ns() { # dir ns
  ip netns add "$2"
  echo "$2" >>"$1/namespaces"
  ip -n "$2" link set dev lo up
}

# A veth pair from namespace a (name ia) to namespace b (name ib), created directly in
# both namespaces. mac, when given, is the address of the ib end.
make_veth() { # a ia b ib [mac]
  ip -n "$1" link add name "$2" type veth peer name "$4" netns "$3" ${5:+address "$5"}
  ip -n "$1" link set dev "$2" up
  ip -n "$3" link set dev "$4" up
}

# Camera namespace NAME-cK, plugged into the bridge of its link, or, for the routed
# camera, straight into the router.
make_camera() { # name dir id ip prefix gateway link place
  local n=$1 dir=$2 id=$3 ns=$1-c$3 ifn=$1-c$3 mac
  write_camera_record "$dir/cam$id" "$id" "$4" "$5" "$6" "$7" "$8" "$ns" "$ifn"
  mac=$(. "$dir/cam$id" && echo "$CAM_MAC")
  make_ns "$dir" "$ns"
  if [ "$8" = routed ]; then
    make_veth "$n-r" "$n-r3" "$ns" "$ifn" "$mac"
  else
    make_veth "$n-s" "$n-sc$id" "$ns" "$ifn" "$mac"
    ip -n "$n-s" link set dev "$n-sc$id" master "$n-b$7"
  fi
  ip -n "$ns" addr add "$4/$5" dev "$ifn"
  case $8 in
    othersubnet) ip -n "$ns" route add default dev "$ifn" ;;  # on-link: answers the host's broadcast
    *) [ "$6" = 0.0.0.0 ] || ip -n "$ns" route add default via "$6" ;;
  esac
}

cmd_up() {
  local n=$1 bench="" dir t0=$SECONDS
  shift
  while [ $# -gt 0 ]; do
    case $1 in
      --bench) [ $# -ge 2 ] || usage; bench=$2; shift 2 ;;
      *) usage ;;
    esac
  done
  if [ -n "$bench" ]; then
    [[ $bench =~ ^[0-9]+$ ]] && [ "$bench" -ge 1 ] && [ "$bench" -le $MAX_BENCH ] ||
      die "--bench needs 1 to $MAX_BENCH cameras"
  fi
  command -v "$FAKE" >/dev/null || die "$FAKE not found (Debian package aravis-tools)"
  dir=$STATE/$n.d
  mkdir -p "$STATE"
  [ -z "$(namespaces_of "$n")" ] || die "network $n is already up (or left over): run 'simnet.sh down $n'"
  rm -rf "$dir" "$STATE/$n.env"
  mkdir -p "$dir"

  # From here on a failure removes everything made so far.
  # The jobs still running (each bounded by its own time-outs) are waited for first, so
  # that none of them adds a namespace or process after the teardown.
  trap 'rc=$?; trap - EXIT; if [ $rc -ne 0 ]; then log "up failed, removing $n"; wait; teardown "$n"; fi; exit $rc' EXIT
  trap 'exit 130' INT TERM

  phase "start"
  # Switch: one bridge per link. Host: one interface per link.
  make_ns "$dir" "$n-s"
  make_ns "$dir" "$n-h"
  local l ip prefix=24
  for l in 1 2; do
    ip -n "$n-s" link add name "$n-b$l" type bridge
    ip -n "$n-s" link set dev "$n-b$l" up
    make_veth "$n-s" "$n-sh$l" "$n-h" "$n-h$l"
    ip -n "$n-s" link set dev "$n-sh$l" master "$n-b$l"
    ip=$([ $l = 1 ] && echo 192.0.2.1 || echo 198.51.100.1)
    ip -n "$n-h" addr add "$ip/$prefix" dev "$n-h$l"
    eval "NET_LINK${l}_IF=$n-h$l NET_LINK${l}_IP=$ip NET_LINK${l}_PREFIX=$prefix"
    eval "NET_LINK${l}_MASK=$(prefix_to_mask $prefix) NET_LINK${l}_NET=$(net_of "$ip" $prefix)"
    eval "NET_LINK${l}_BROADCAST=$(bcast_of "$ip" $prefix) NET_LINK${l}_BRIDGE=$n-b$l"
    eval "NET_LINK${l}_MAC=$(ip -n "$n-h" -o link show dev "$n-h$l" | sed -n 's|.*link/ether \([0-9a-f:]*\).*|\1|p' | tr a-f A-F)"
  done
  NET_ROUTER_NS="" NET_ROUTER_IP="" NET_ROUTED_NET=""

  # Cameras: id ip prefix gateway link place.
  local cams=()
  if [ -n "$bench" ]; then
    NET_SCENARIO=bench
    local k
    for ((k = 1; k <= bench; k++)); do
      # Odd cameras on link 1, even ones on link 2, each link's from .11 up.
      if ((k % 2)); then
        cams+=("$k 192.0.2.$((10 + (k + 1) / 2)) 24 192.0.2.1 1 free")
      else
        cams+=("$k 198.51.100.$((10 + k / 2)) 24 198.51.100.1 2 free")
      fi
    done
  else
    NET_SCENARIO=default
    # Router between link 1 and 203.0.113.0/25, where the routed camera sits.
    NET_ROUTER_NS=$n-r NET_ROUTER_IP=192.0.2.254 NET_ROUTED_NET=203.0.113.0/25
    make_ns "$dir" "$n-r"
    make_veth "$n-s" "$n-sr1" "$n-r" "$n-r1"
    ip -n "$n-s" link set dev "$n-sr1" master "$n-b1"
    ip -n "$n-r" addr add 192.0.2.254/24 dev "$n-r1"
    ip netns exec "$n-r" sysctl -q -w net.ipv4.ip_forward=1
    ip -n "$n-h" route add 203.0.113.0/25 via 192.0.2.254
    cams=(
      "1 192.0.2.11 24 192.0.2.1 1 free"
      "2 192.0.2.12 24 192.0.2.1 1 taken"
      "3 203.0.113.130 25 0.0.0.0 1 othersubnet"
      "4 198.51.100.11 24 198.51.100.1 2 free"
      "5 198.51.100.12 24 198.51.100.1 2 multicast"
      "6 203.0.113.10 25 203.0.113.1 1 routed"
    )
  fi
  {
    for v in NET_SCENARIO NET_ROUTER_NS NET_ROUTER_IP NET_ROUTED_NET; do printf '%s=%q\n' "$v" "${!v}"; done
    for l in 1 2; do
      for v in IF IP PREFIX MASK NET BROADCAST MAC BRIDGE; do
        eval "printf 'NET_LINK${l}_$v=%q\n' \"\$NET_LINK${l}_$v\""
      done
    done
  } >"$dir/network"

  # Camera namespaces are made side by side; each job plugs one camera in.
  local c jobs=() id failed=0
  for c in "${cams[@]}"; do
    # shellcheck disable=SC2086
    ( trap - EXIT; make_camera "$n" "$dir" $c ) &
    jobs+=($!)
  done
  for id in "${jobs[@]}"; do wait "$id" || failed=1; done
  [ $failed = 0 ] || die "making the camera namespaces failed"
  phase "camera namespaces made"
  if [ -z "$bench" ]; then
    ip -n "$n-r" addr add 203.0.113.1/25 dev "$n-r3"
  fi

  # Controllers of the default scenario. The taken camera streams to another host on
  # link 1 (192.0.2.200, which does not exist), the multicast one to the group.
  if [ -z "$bench" ]; then
    echo "--scda 192.0.2.200 --port 50002" >"$dir/cam2.hold.args"
    echo "--scda $MULTICAST_GROUP --port 50005" >"$dir/cam5.hold.args"
  fi

  # Start every camera at once; each job sets its identity and controller.
  jobs=()
  for c in "${cams[@]}"; do
    id=${c%% *}
    ( trap - EXIT; load_camera "$dir" "$id"; start_camera_process "$dir" ) &
    jobs+=($!)
  done
  for id in "${jobs[@]}"; do wait "$id" || failed=1; done
  [ $failed = 0 ] || die "starting the cameras failed"
  phase "cameras started"

  # Every camera must answer the host: unicast where the host has a route, the camera in
  # another subnet by a broadcast inside the host namespace.
  jobs=()
  for c in "${cams[@]}"; do
    id=${c%% *}
    (
      trap - EXIT
      load_camera "$dir" "$id"
      if [ "$CAM_PLACE" = othersubnet ]; then
        eval "local_ip=\$NET_LINK${CAM_LINK}_IP"
        for ((k = 0; k < 50; k++)); do
          ip netns exec "$n-h" "$GVCP" broadcast "$local_ip" --wait 200 2>/dev/null |
            grep -q "^ip=$CAM_IP .*mac=$CAM_MAC " && exit 0
        done
        exit 1
      else
        wait_answer "$n-h" "$CAM_IP" 10
      fi
    ) &
    jobs+=($!)
  done
  for id in "${jobs[@]}"; do wait "$id" || failed=1; done
  [ $failed = 0 ] || die "some camera does not answer the host namespace"
  phase "every camera answers the host"

  write_env "$n" "$dir"
  trap - EXIT INT TERM
  log "network $n is up in $((SECONDS - t0)) s: $STATE/$n.env"
}

# Stops every process of network NAME and removes its namespaces. Safe to repeat.
teardown() { # name
  local n=$1 dir=$STATE/$1.d f ns pid
  local holds=() cams=() rest=() all
  if [ -d "$dir" ]; then
    for f in "$dir"/cam*.pid; do
      [ -f "$f" ] || continue
      read -r pid <"$f" || continue
      case $f in *.hold.pid) holds+=("$pid") ;; *) cams+=("$pid") ;; esac
    done
  fi
  # Controllers first, so that they release their cameras; then the cameras; then
  # whatever else still runs in the namespaces.
  stop_pids "${holds[@]}"
  stop_pids "${cams[@]}"
  all=$(namespaces_of "$n")
  for ns in $all; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do rest+=("$pid"); done
  done
  stop_pids "${rest[@]}"
  for ns in $all; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$dir" "$STATE/$n.env"
}

with_network() { # name: loads the network or fails
  DIR=$STATE/$1.d
  [ -f "$DIR/network" ] && [ -f "$STATE/$1.env" ] || die "network $1 is not up"
}

cmd_camera() { # action name id [options]
  local action=$1 n=$2 id=$3
  shift 3
  [[ $id =~ ^[0-9]+$ ]] || die "CAMID must be a number"
  with_network "$n"
  load_camera "$DIR" "$id"
  case $action in
    stop-camera)
      [ $# -eq 0 ] || usage
      # Its controller goes too; start-camera brings both back.
      stop_pid "$CAM_HOLD_PID"
      stop_pid "$CAM_PID"
      rm -f "$DIR/cam$id.pid" "$DIR/cam$id.hold.pid"
      ;;
    start-camera)
      [ $# -eq 0 ] || usage
      pid_alive "$CAM_PID" && die "camera $id is running"
      start_camera_process "$DIR"
      ;;
    release)
      [ $# -eq 0 ] || usage
      stop_controller "$DIR"
      rm -f "$DIR/cam$id.hold.args"
      ;;
    drop-reads)
      # The camera still answers discovery but no register read: its namespace drops
      # every read acknowledge it sends (as a firewall that drops unicast answers does).
      [ $# -eq 0 ] || usage
      ip netns exec "$CAM_NS" nft -f - <<NFT
table inet simnet_reads
delete table inet simnet_reads
table inet simnet_reads {
  chain out {
    type filter hook output priority 0;
    udp sport 3956 @th,80,16 0x0081 drop
  }
}
NFT
      ;;
    pass-reads)
      [ $# -eq 0 ] || usage
      ip netns exec "$CAM_NS" nft delete table inet simnet_reads 2>/dev/null || true
      ;;
    take)
      local opts=() v
      while [ $# -gt 0 ]; do
        case $1 in
          --scda | --port) [ $# -ge 2 ] || usage; opts+=("$1" "$2"); shift 2 ;;
          *) usage ;;
        esac
      done
      for v in "${opts[@]}"; do [[ $v =~ ^[-0-9a-z.]+$ ]] || die "bad value '$v'"; done
      pid_alive "$CAM_PID" || die "camera $id is not running"
      start_controller "$DIR" "${opts[@]}"
      ;;
  esac
  write_env "$n" "$DIR"
}

cmd_exec() {
  local n=$1
  shift
  [ "${1:-}" = "--" ] || usage
  shift
  [ $# -gt 0 ] || usage
  with_network "$n"
  exec ip netns exec "$n-h" "$@"
}

main() {
  [ $# -ge 2 ] || usage
  local cmd=$1 n=$2
  shift 2
  [ "$(id -u)" -eq 0 ] || die "must be run as root"
  check_name "$n"
  mkdir -p "$STATE"
  if [ "$cmd" != exec ]; then
    # One command at a time per network.
    exec 9>"$STATE/$n.lock"
    flock 9
  fi
  case $cmd in
    up) find_gvcp_control; cmd_up "$n" "$@" ;;
    down) [ $# -eq 0 ] || usage; teardown "$n" ;;
    stop-camera | start-camera | take | release | drop-reads | pass-reads)
      [ $# -ge 1 ] || usage
      find_gvcp_control
      cmd_camera "$cmd" "$n" "$@"
      ;;
    exec) cmd_exec "$n" "$@" ;;
    *) usage ;;
  esac
}

# exit on the same line: the rest of the file is not read again after main returns.
main "$@"; exit
