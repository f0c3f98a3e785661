#!/usr/bin/env bash
# The first command of the README: installs what is missing, builds the normal build in
# ./build/normal (the same tree as tools/test.sh), brings a simulated camera network up
# (tools/simnet), and runs `devenum --watch 2` inside it for a few cycles while one camera
# is unplugged and plugged back and another is taken by a second controller and released;
# then fixes the camera outside its interface's subnet: `devenum --propose` finds it a free
# address, `devenum --force-ip` sets it, and one more cycle lists it free there.
# The network is removed on exit, also on failure or Ctrl-C. Run as root.
#
# devenum runs camera discovery, which broadcasts on every interface: this script runs it
# only inside the simulated network's host namespace and refuses to run it anywhere else.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# --viewer: the same network shown by the viewer devview instead (tools/devview/devview.sh).
if [ "${1:-}" = "--viewer" ]; then
  shift
  exec bash "$here/tools/devview/devview.sh" "$@"
fi
# DEM_BUILD_ROOT as in tools/test.sh (default ./build).
build=${DEM_BUILD_ROOT:-$here/build}/normal
simnet=$here/tools/simnet/simnet.sh

say() { printf '\n== %s\n' "$*"; }

[ "$(id -u)" -eq 0 ] || { echo "demo: run as root (it installs packages and makes network namespaces)" >&2; exit 1; }

say "installing missing Debian packages"
bash "$here/tools/install-deps.sh"

say "building $build (log: $build/demo-build.log)"
mkdir -p "$build"
if ! { cmake -S "$here" -B "$build" -G Ninja -DDEM_SANITIZE= &&
       cmake --build "$build" -j "$(nproc)"; } >"$build/demo-build.log" 2>&1; then
  tail -n 30 "$build/demo-build.log" >&2
  echo "demo: the build failed" >&2
  exit 1
fi

export GVCP_CONTROL=$build/bin/gvcp-control
# The network is removed on exit, and with it every process left in it, devenum included.
# shellcheck disable=SC1091
. "$here/tools/simnet/session.sh"
simnet_session_begin d demo
name=$SIMNET_NAME

say "bringing the simulated camera network $name up"
bash "$simnet" up "$name"
# shellcheck disable=SC1090
. "$SIMNET_STATE/$name.env"

run_in_network() { simnet_run_discovery demo "$@"; }

unplug=4 take=1
unplug_var=SIMNET_CAM${unplug}_NAME take_var=SIMNET_CAM${take}_NAME
unplug_name=${!unplug_var} take_name=${!take_var}
say "devenum --watch 2 --add $SIMNET_CAM6_IP (the routed camera) for 5 cycles"
echo "   after cycle 1: $unplug_name is unplugged, $take_name taken by another controller"
echo "   after cycle 3: $unplug_name is plugged back, $take_name released"
echo
exec {out}< <(run_in_network "$build/bin/devenum" --watch 2 --cycles 5 --add "$SIMNET_CAM6_IP" 2>&1; echo "devenum ended: $?")
while IFS= read -r -u "$out" line; do
  printf '%s\n' "$line"
  case $line in
    *"  cycle 1") after=1 ;;
    *"  cycle 3: "*) after=3 ;;
    *) continue ;;
  esac
  # The first cycle's table follows its header line: act once it has been printed.
  if [ "$after" = 1 ]; then
    while IFS= read -r -t 5 -u "$out" line; do
      printf '%s\n' "$line"
      case $line in "(+ added with --add)") break ;; esac
    done
    bash "$simnet" stop-camera "$name" "$unplug"
    bash "$simnet" take "$name" "$take"
    echo "   -- $unplug_name unplugged, $take_name taken"
  else
    bash "$simnet" start-camera "$name" "$unplug"
    bash "$simnet" release "$name" "$take"
    echo "   -- $unplug_name plugged back, $take_name released"
  fi
done
exec {out}<&-

fix=3
fix_var=SIMNET_CAM${fix}_NAME serial_var=SIMNET_CAM${fix}_SERIAL
fix_name=${!fix_var} fix_serial=${!serial_var}
say "fixing $fix_name, outside its interface's subnet: devenum --propose, then --force-ip"
proposed=$(run_in_network "$build/bin/devenum" --propose "$fix_serial")
echo "devenum --propose $fix_serial: $proposed"
run_in_network "$build/bin/devenum" --force-ip "$fix_serial" "$proposed"
echo "devenum --force-ip ended: $?"
echo
run_in_network "$build/bin/devenum" --types gige | sed -n '/^Cameras/,$p'

say "removing the simulated network"
