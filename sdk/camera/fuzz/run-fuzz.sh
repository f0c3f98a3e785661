#!/usr/bin/env bash
# Builds the packet-parser fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it on the seed corpus for a while.
#
#   run-fuzz.sh [SECONDS]     default 60; FUZZ_WORK=dir keeps the build and new inputs
#
# The committed seeds in corpus/ are read only; inputs the fuzzer finds go to a work
# folder, crashes to FUZZ_WORK/crash-*. Exit status non-zero when a crash is found.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
sdk=$(cd "$here/.." && pwd)
root=$(cd "$sdk/../.." && pwd)
seconds=${1:-60}
work=${FUZZ_WORK:-$(mktemp -d /tmp/gvcp-fuzz.XXXXXX)}
mkdir -p "$work/corpus"
[ -n "${FUZZ_WORK:-}" ] || trap 'rm -rf "$work"' EXIT

clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$sdk" -I"$root/DeviceEnumMng/outside" \
  "$here/fuzz_gvcp_parser.cpp" "$sdk/GvcpCodec.cpp" -o "$work/fuzz_gvcp_parser"

cd "$work"
"$work/fuzz_gvcp_parser" -max_total_time="$seconds" -print_final_stats=1 -max_len=2048 \
  -artifact_prefix="$work/" "$work/corpus" "$here/corpus" 2>&1 | tee "$work/fuzz.log" |
  grep -E '^(Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' || true
status=${PIPESTATUS[0]}
ls "$work"/crash-* >/dev/null 2>&1 && { echo "run-fuzz: crash found, inputs in $work" >&2; exit 1; }
exit "$status"
