# Sourced by simnet.sh: the helpers of its commands (messages, addresses and names,
# camera records, processes, the env file, building namespaces and links, teardown). They
# read the settings that simnet.sh sets before sourcing this file: STATE, FAKE,
# MULTICAST_GROUP, here, and GVCP once find_gvcp_control has run.
# shellcheck shell=bash

die() { echo "simnet: $*" >&2; exit 1; }
log() { echo "simnet: $*" >&2; }
# With SIMNET_VERBOSE=1, up reports how long each phase took.
phase() { [ "${SIMNET_VERBOSE:-0}" != 1 ] || log "$(date +%T.%N | cut -c1-12) $*"; }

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
    # What the simulated DHCP service leases the camera (its first address), and its IP
    # configuration registers: current bits (DHCP and link-local, as from the factory),
    # persistent address, mask and gateway, as numbers.
    printf 'CAM_FACTORY=%q\n' "$3/$4/$5"
    printf 'CAM_IPCONFIG=%q\n' "6,0,0,0"
  } >"$f"
}

load_camera() { # dir id
  local f=$1/cam$2
  [ -f "$f" ] || die "no camera $2 in this network"
  # shellcheck disable=SC1090
  . "$f"
  CAM_PID= CAM_HOLD_PID= CAM_HOLD_ARGS= CAM_RESPONDER_PID=
  [ ! -f "$1/cam$2.pid" ] || read -r CAM_PID <"$1/cam$2.pid" || true
  [ ! -f "$1/cam$2.responder.pid" ] || read -r CAM_RESPONDER_PID <"$1/cam$2.responder.pid" || true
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

# Starts the fake camera of one record, sets its identity, starts its FORCEIP responder
# (unless it runs), and takes it again when it had a controller. Expects load_camera to
# have run.
start_camera_process() { # dir
  start_fake_camera "$1"
  pid_alive "$CAM_RESPONDER_PID" || start_responder "$1"
  if [ -n "$CAM_HOLD_ARGS" ]; then
    # shellcheck disable=SC2086
    start_controller "$1" $CAM_HOLD_ARGS
  fi
}

# The fake camera with its identity and IP configuration registers.
start_fake_camera() { # dir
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
    "${gw[@]}" --ipconfig "$CAM_IPCONFIG" >"$dir/cam$CAM_ID.identity" 2>&1 ||
    die "setting the identity of camera $CAM_ID failed: $(cat "$dir/cam$CAM_ID.identity")"
}

# forceip-responder, found beside gvcp-control (or FORCEIP_RESPONDER). Without it the
# cameras do not answer FORCEIP; everything else works as before.
find_responder() {
  RESPONDER=${FORCEIP_RESPONDER:-$(dirname "$GVCP")/forceip-responder}
  [ -x "$RESPONDER" ] && return 0
  log "forceip-responder not found beside $GVCP (target forceip-responder): camera $CAM_ID does not answer FORCEIP"
  return 1
}

# The FORCEIP responder of the loaded camera, in its namespace; waits until it listens.
start_responder() { # dir
  local dir=$1 pid i
  find_responder || return 0
  : >"$dir/cam$CAM_ID.responder.log"
  # Its moves call this script again (move-camera), with the same settings.
  SIMNET_STATE=$STATE GVCP_CONTROL=$GVCP SIMNET_FAKE_CAMERA=$FAKE \
    ip netns exec "$CAM_NS" "$RESPONDER" --network "$NET_NAME" --camera "$CAM_ID" --mac "$CAM_MAC" \
    --ip "$CAM_IP/$CAM_PREFIX/$CAM_GATEWAY" --factory "$CAM_FACTORY" --simnet "$here/simnet.sh" \
    </dev/null >"$dir/cam$CAM_ID.responder.log" 2>&1 9>&- &
  pid=$!
  echo "$pid" >"$dir/cam$CAM_ID.responder.pid"
  CAM_RESPONDER_PID=$pid
  for ((i = 0; i < 200; i++)); do
    grep -q '^ready' "$dir/cam$CAM_ID.responder.log" 2>/dev/null && return 0
    pid_alive "$pid" || break
    sleep 0.025
  done
  stop_pid "$pid"
  die "the FORCEIP responder of camera $CAM_ID does not start: $(cat "$dir/cam$CAM_ID.responder.log")"
}

# The IP configuration registers of the running loaded camera into its record (kept over
# a restart of the fake camera, which forgets them).
save_ipconfig() { # dir
  local v values=() reg
  pid_alive "$CAM_PID" || return 0
  for reg in 0x0014 0x064C 0x065C 0x066C; do
    v=$(ip netns exec "$CAM_NS" "$GVCP" read "$CAM_IP" "$reg" --timeout 200 2>/dev/null) || return 0
    values+=("$((v))")
  done
  CAM_IPCONFIG=$(IFS=,; echo "${values[*]}")
  set_record "$1" CAM_IPCONFIG "$CAM_IPCONFIG"
}

# Rewrites one variable of the loaded camera's record.
set_record() { # dir key value
  local f=$1/cam$CAM_ID tmp
  tmp=$(mktemp "$f.XXXXXX")
  grep -v "^$2=" "$f" >"$tmp"
  printf '%s=%q\n' "$2" "$3" >>"$tmp"
  mv -f "$tmp" "$f"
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
