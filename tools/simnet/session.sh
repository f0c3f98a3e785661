# Sourced by the scripts that bring a simulated camera network up for one run of theirs
# (the demo, the benchmark, the peer tests' runner):
#
#   . tools/simnet/session.sh
#   simnet_session_begin LETTER PURPOSE
#
# exports SIMNET_STATE, a fresh state folder /tmp/PURPOSE-simnet.XXXXXX, sets SIMNET_NAME,
# LETTER and seven random digits (a network name unique on this machine), and arranges that
# the network and the folder are removed when the script exits, also on failure or Ctrl-C.
# Removing the network also ends every process left in it.

simnet_session_sh=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/simnet.sh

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
}
