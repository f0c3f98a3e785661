#!/usr/bin/env bash
# Configures the source tree with BUILD_TESTING=OFF, as a user who only builds and
# installs does, and checks that no test, fake or benchmark target and no Qt Test is left.
#   build-without-tests.sh SOURCE_DIR
set -euo pipefail
work=$(mktemp -d /tmp/dem-notest.XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake -S "$1" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; exit 1; }
targets=$(cmake --build "$work/build" --target help)
left=$(grep -E '^(tst_|bench-|Fake|CapturingLogSink|DemTestSupport|DemUsbTestbed)' <<<"$targets" || true)
[ -z "$left" ] || { echo "FAIL: test targets with BUILD_TESTING=OFF: $left"; exit 1; }
if grep -q 'Qt5Test' "$work/build/build.ninja"; then
  echo "FAIL: Qt Test linked with BUILD_TESTING=OFF"
  exit 1
fi
for target in DeviceEnumMng DeviceEnumMngWidgets devenum devview; do
  grep -q "^$target: " <<<"$targets" || { echo "FAIL: $target missing with BUILD_TESTING=OFF"; exit 1; }
done
echo "PASS: BUILD_TESTING=OFF configures the library and the programs only"
