#!/usr/bin/env bash
# simnet.sh: a simulated GigE Vision camera network made of network namespaces, with
# Aravis's fake cameras as devices. Run as root. See README.md beside this file.
#
#   simnet.sh up NAME [--bench N]
#   simnet.sh down NAME
#   simnet.sh stop-camera NAME CAMID | start-camera NAME CAMID
#   simnet.sh take NAME CAMID [--scda ADDR] [--port N] | release NAME CAMID
#   simnet.sh drop-reads NAME CAMID | pass-reads NAME CAMID | dropped-reads NAME CAMID
#   simnet.sh exec NAME -- CMD...
#   simnet.sh move-camera NAME CAMID IP PREFIX GATEWAY IPCONFIG   (the FORCEIP responder's)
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

# shellcheck source=simnet-lib.sh
. "$here/simnet-lib.sh"

usage() {
  echo usage: >&2
  sed -n '5,11p' "${BASH_SOURCE[0]}" | sed 's/^#//' >&2
  exit 2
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
    # Brief form: the full one names the peer's namespace, for which ip asks the kernel
    # about every entry of /run/netns, and prints an error for each that is no namespace
    # here (other runs' namespaces made in another mount namespace, or half made).
    eval "NET_LINK${l}_MAC=$(ip -n "$n-h" -br link show dev "$n-h$l" | awk '{print $3}' | tr a-f A-F)"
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

cmd_camera() { # action name id [options]
  local action=$1 n=$2 id=$3
  shift 3
  [[ $id =~ ^[0-9]+$ ]] || die "CAMID must be a number"
  with_network "$n"
  load_camera "$DIR" "$id"
  case $action in
    stop-camera)
      [ $# -eq 0 ] || usage
      # Its controller and responder go too; start-camera brings them back, with the IP
      # configuration registers as they were.
      save_ipconfig "$DIR"
      stop_pid "$CAM_HOLD_PID"
      stop_pid "$CAM_RESPONDER_PID"
      stop_pid "$CAM_PID"
      rm -f "$DIR/cam$id.pid" "$DIR/cam$id.hold.pid" "$DIR/cam$id.responder.pid"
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
    oifname "lo" udp sport 3956 @th,80,16 0x0081 drop
    udp sport 3956 @th,80,16 0x0081 counter drop
  }
}
NFT
      ;;
    pass-reads)
      [ $# -eq 0 ] || usage
      ip netns exec "$CAM_NS" nft delete table inet simnet_reads 2>/dev/null || true
      ;;
    dropped-reads)
      # How many read acknowledges the camera sent onto its link since drop-reads (each
      # one a read request from the network, answered and dropped; those to a controller
      # in its own namespace are not counted).
      [ $# -eq 0 ] || usage
      ip netns exec "$CAM_NS" nft list table inet simnet_reads |
        sed -n 's/.*counter packets \([0-9]*\) .*/\1/p'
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

# The camera takes a new address on its link (the FORCEIP responder calls this): its
# controller and fake camera stop, the namespace's address and default route change
# (via the gateway, else on-link), and both start again at the new address with the same
# identity and the IP configuration registers given (bits, persistent address, mask,
# gateway as numbers). The responder keeps running. Its record and the env file follow.
cmd_move() { # name id ip prefix gateway ipconfig
  local n=$1 id=$2 ip=$3 prefix=$4 gw=$5 cfg=$6 net place
  [[ $id =~ ^[0-9]+$ ]] || die "CAMID must be a number"
  [[ $ip =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}$ && $gw =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}$ ]] || die "bad address"
  [[ $prefix =~ ^[0-9]+$ ]] && [ "$prefix" -ge 1 ] && [ "$prefix" -le 30 ] || die "bad prefix"
  [[ $cfg =~ ^[0-9]+(,[0-9]+){3}$ ]] || die "bad IP configuration"
  with_network "$n"
  load_camera "$DIR" "$id"
  stop_pid "$CAM_HOLD_PID"
  stop_pid "$CAM_PID"
  rm -f "$DIR/cam$id.pid" "$DIR/cam$id.hold.pid"
  CAM_PID= CAM_HOLD_PID=
  ip -n "$CAM_NS" addr flush dev "$CAM_IF"
  ip -n "$CAM_NS" addr add "$ip/$prefix" dev "$CAM_IF"
  if [ "$gw" = 0.0.0.0 ] || ! ip -n "$CAM_NS" route replace default via "$gw" dev "$CAM_IF" 2>/dev/null; then
    ip -n "$CAM_NS" route replace default dev "$CAM_IF"
  fi
  # shellcheck disable=SC1091
  . "$DIR/network"
  place=$CAM_PLACE
  if [ "$place" != routed ]; then
    local lnet lprefix
    eval "lnet=\$NET_LINK${CAM_LINK}_NET lprefix=\$NET_LINK${CAM_LINK}_PREFIX"
    if [ "$(net_of "$ip" "$lprefix")" = "$lnet" ]; then place=free; else place=othersubnet; fi
  fi
  set_record "$DIR" CAM_IP "$ip"
  set_record "$DIR" CAM_PREFIX "$prefix"
  set_record "$DIR" CAM_MASK "$(prefix_to_mask "$prefix")"
  set_record "$DIR" CAM_GATEWAY "$gw"
  set_record "$DIR" CAM_PLACE "$place"
  set_record "$DIR" CAM_IPCONFIG "$cfg"
  load_camera "$DIR" "$id"
  start_fake_camera "$DIR"
  if [ -n "$CAM_HOLD_ARGS" ]; then
    # shellcheck disable=SC2086
    start_controller "$DIR" $CAM_HOLD_ARGS
  fi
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
  NET_NAME=$n
  mkdir -p "$STATE"
  if [ "$cmd" != exec ]; then
    # One command at a time per network.
    exec 9>"$STATE/$n.lock"
    flock 9
  fi
  case $cmd in
    up) find_gvcp_control; cmd_up "$n" "$@" ;;
    down) [ $# -eq 0 ] || usage; teardown "$n" ;;
    stop-camera | start-camera | take | release | drop-reads | pass-reads | dropped-reads)
      [ $# -ge 1 ] || usage
      find_gvcp_control
      cmd_camera "$cmd" "$n" "$@"
      ;;
    move-camera) [ $# -eq 5 ] || usage; find_gvcp_control; cmd_move "$n" "$@" ;;
    exec) cmd_exec "$n" "$@" ;;
    *) usage ;;
  esac
}

# exit on the same line: the rest of the file is not read again after main returns.
main "$@"; exit
