# Sourced by the scripts that bring a simulated camera network up for one run of theirs
# (the demo, the benchmark, the peer tests' runner):
#
#   . tools/simnet/session.sh
#   simnet_session_begin LETTER PURPOSE
#
# exports SIMNET_STATE, a fresh state folder /tmp/PURPOSE-simnet.XXXXXX, sets SIMNET_NAME,
# LETTER and seven random digits (a network name unique on this machine), and arranges that
# the network and the folder are removed when the script exits, also on failure or Ctrl-C,
# and, by a keeper (keeper.sh), also when the script is killed outright (SIGKILL, a test's
# time-out). Removing the network also ends every process left in it.
# simnet_run_discovery (below) runs a command that discovers cameras in the network's host
# namespace, and only there.

simnet_session_sh=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/simnet.sh
simnet_session_keeper=$(dirname "$simnet_session_sh")/keeper.sh

simnet_session_end() {
  bash "$simnet_session_sh" down "$SIMNET_NAME" >/dev/null 2>&1 || true
  rm -rf "$SIMNET_STATE"
}

simnet_session_begin() {
  export SIMNET_STATE
  SIMNET_STATE=$(mktemp -d "/tmp/$2-simnet.XXXXXX")
  SIMNET_NAME=$1$(printf '%07d' $(( (RANDOM << 15 | RANDOM) % 10000000 )))
  trap simnet_session_end EXIT
  trap 'exit 130' INT TERM
  # shellcheck disable=SC2016
  bash "$simnet_session_keeper" $$ "$SIMNET_STATE" bash -c \
    'bash "$0" down "$1" >/dev/null 2>&1; rm -rf "$2"' "$simnet_session_sh" "$SIMNET_NAME" "$SIMNET_STATE" >/dev/null
}

# simnet_run_discovery WHO COMMAND [ARG]...: runs COMMAND inside the network's host
# namespace, after checking, in the namespace it is about to run in, that this is that
# namespace and never the machine's (that of process 1): camera discovery broadcasts on
# every interface. WHO names the caller in the refusal (exit 3). Needs SIMNET_HOST_NS from
# the network's env file.
simnet_run_discovery() {
  local who=$1
  shift
  # shellcheck disable=SC2016
  bash "$simnet_session_sh" exec "$SIMNET_NAME" -- bash -c \
    '[ "$(readlink /proc/self/ns/net)" != "$(readlink /proc/1/ns/net)" ] &&
     [ "$(stat -L -c %i /proc/self/ns/net)" = "$(stat -L -c %i /run/netns/$2)" ] ||
     { echo "$1: refusing to run camera discovery outside the simulated network" >&2; exit 3; }
     shift 2; exec "$@"' _ "$who" "$SIMNET_HOST_NS" "$@"
}
