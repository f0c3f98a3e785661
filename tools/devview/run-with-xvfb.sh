#!/usr/bin/env bash
# Runs a command on an X display of its own: starts Xvfb on a free display number, runs the
# command with DISPLAY set to it (and Qt's xcb platform), and stops Xvfb afterwards, also on
# failure. Exits 77 (skip) where Xvfb is not installed.
#
#   run-with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "SKIP: no Xvfb (Debian package xvfb)"; exit 77; }

tmp=$(mktemp -d /tmp/xvfb-run.XXXXXX)
xpid=
stop_x() {
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap stop_x EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display and writes its number to descriptor 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xpid=$!
for _ in $(seq 200); do
  [ -s "$tmp/display" ] && break
  kill -0 "$xpid" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; echo "run-with-xvfb: Xvfb ended" >&2; exit 1; }
  sleep 0.05
done
[ -s "$tmp/display" ] || { cat "$tmp/xvfb.log" >&2; echo "run-with-xvfb: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$tmp/display")"
export QT_QPA_PLATFORM=xcb
# Widgets only: no OpenGL integration (Mesa's GLX), and no D-Bus session (the private
# display has none); both would only load libraries that keep allocations to the end.
export QT_XCB_GL_INTEGRATION=none
export DBUS_SESSION_BUS_ADDRESS=disabled:
# In the AddressSanitizer build: libxkbcommon-x11 (Qt's keyboard setup on X) strndup()s a
# counted name that has no terminating NUL, which strndup allows; strict_string_checks
# would require the NUL. Later options override earlier ones.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
status=0
"$@" || status=$?
exit $status
