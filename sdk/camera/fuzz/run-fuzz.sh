#!/usr/bin/env bash
# Builds a fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it on its seed corpus for a while.
#
#   run-fuzz.sh [SECONDS] [TARGET]   default 60 s, gvcp; TARGET all runs every target in
#                                    turn, SECONDS each
#   run-fuzz.sh list                 prints the targets' names
#   FUZZ_WORK=dir keeps the builds and new inputs (one folder per target)
#   FUZZ_JOBS=N   runs N fuzzing processes side by side (default 1); SECONDS is then the
#                 whole run's length, shared by them
#
# Targets, each beside the code it feeds (the sources it is built from are listed below):
#   gvcp       the GVCP acknowledge parser (sdk/camera/GvcpCodec)
#   u3v        the USB3 Vision codec (sdk/camera/U3vCodec)
#   discovery  whole GigE enumerations with their probe on a scripted platform in place of
#              NetPlatform (sdk/camera/GigEDiscovery, GigEProbe, GvcpSocket)
#   logsink    the log sink's escaping (sdk/log/LogSink)
#   gbk        the adapter descriptions' GBK conversion (sdk/iphlpapi/GbkText)
#   uevent     USB device events and the camera-event rules (DeviceEnumMng/watch/HostEventRules)
#   route      rtnetlink messages (DeviceEnumMng/watch/RouteMessages, HostEventRules)
#
# The committed seeds are read only; inputs the fuzzer finds go to a work folder, crashes
# to FUZZ_WORK/TARGET/crash-*. Exit status non-zero when a crash is found. The last lines
# printed are the run's executions and coverage (cov: edges, ft: features).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
sdk=$(cd "$here/.." && pwd)
root=$(cd "$sdk/../.." && pwd)
seconds=${1:-60}
target=${2:-gvcp}
jobs=${FUZZ_JOBS:-1}
all="gvcp u3v discovery logsink gbk uevent route"

if [ "$seconds" = list ]; then
  printf '%s\n' $all
  exit 0
fi
if [ "$target" = all ]; then
  status=0
  for t in $all; do
    echo "== $t"
    "$0" "$seconds" "$t" || status=1
  done
  exit $status
fi

qt() { pkg-config --cflags --libs Qt5Core; }
flags=()
case $target in
  gvcp) fuzzer=$here/fuzz_gvcp_parser.cpp sources=("$sdk/GvcpCodec.cpp") seeds=$here/corpus ;;
  u3v) fuzzer=$here/fuzz_u3v_codec.cpp sources=("$sdk/U3vCodec.cpp") seeds=$here/corpus-u3v ;;
  discovery)
    fuzzer=$here/fuzz_gige_discovery.cpp seeds=$here/corpus-discovery
    sources=("$sdk/GigEDiscovery.cpp" "$sdk/DiscoveryMemory.cpp" "$sdk/GigEProbe.cpp" "$sdk/GvcpSocket.cpp" "$sdk/ArrivalReceiver.cpp" "$sdk/GvcpCodec.cpp")
    flags=(-pthread) ;;
  logsink)
    fuzzer=$root/sdk/log/fuzz/fuzz_log_sink.cpp seeds=$root/sdk/log/fuzz/corpus
    sources=("$root/sdk/log/LogSink.cpp") flags=(-I"$root/sdk/log") ;;
  gbk)
    fuzzer=$root/sdk/iphlpapi/fuzz/fuzz_gbk_text.cpp seeds=$root/sdk/iphlpapi/fuzz/corpus
    sources=("$root/sdk/iphlpapi/GbkText.cpp") flags=(-I"$root/sdk/iphlpapi" -fPIC $(qt)) ;;
  uevent)
    fuzzer=$root/DeviceEnumMng/watch/fuzz/fuzz_host_events.cpp seeds=$root/DeviceEnumMng/watch/fuzz/corpus-uevent
    sources=("$root/DeviceEnumMng/watch/HostEventRules.cpp") flags=(-I"$root/DeviceEnumMng/watch" -fPIC $(qt)) ;;
  route)
    fuzzer=$root/DeviceEnumMng/watch/fuzz/fuzz_route_messages.cpp seeds=$root/DeviceEnumMng/watch/fuzz/corpus-route
    sources=("$root/DeviceEnumMng/watch/RouteMessages.cpp" "$root/DeviceEnumMng/watch/HostEventRules.cpp")
    flags=(-I"$root/DeviceEnumMng/watch" -fPIC $(qt)) ;;
  *) echo "run-fuzz: unknown target '$target' ($all, or all)" >&2; exit 2 ;;
esac
name=$(basename "$fuzzer" .cpp)
if [ -n "${FUZZ_WORK:-}" ]; then
  work=$FUZZ_WORK/$target
else
  work=$(mktemp -d "/tmp/$target-fuzz.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/corpus"

clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$sdk" -I"$root/outside" "$fuzzer" "${sources[@]}" "${flags[@]}" -o "$work/$name"

cd "$work"
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-fork="$jobs")
set +e
"$work/$name" -max_total_time="$seconds" -print_final_stats=1 -max_len=2048 "${parallel[@]}" \
  -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$work/fuzz.log" 2>&1
status=$?
set -e
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' "$work/fuzz.log" || true
# The last progress line: executions (#N), edges (cov) and features (ft) reached.
grep -E '^#[0-9]+' "$work/fuzz.log" | tail -n 1 || true
ls "$work"/crash-* >/dev/null 2>&1 && { echo "run-fuzz: $target: crash found, inputs in $work" >&2; exit 1; }
exit "$status"
