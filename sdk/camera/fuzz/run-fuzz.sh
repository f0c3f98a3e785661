#!/usr/bin/env bash
# Builds a codec fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it on its seed corpus for a while.
#
#   run-fuzz.sh [SECONDS] [gvcp|u3v]   default 60 s, gvcp (the GigE Vision parser);
#                                      u3v: the USB3 Vision codec
#   FUZZ_WORK=dir keeps the build and new inputs
#
# The committed seeds (corpus/ for gvcp, corpus-u3v/ for u3v) are read only; inputs the
# fuzzer finds go to a work folder, crashes to FUZZ_WORK/crash-*. Exit status non-zero when a crash is found.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
sdk=$(cd "$here/.." && pwd)
root=$(cd "$sdk/../.." && pwd)
seconds=${1:-60}
target=${2:-gvcp}
case $target in
  gvcp) fuzzer=fuzz_gvcp_parser sources=("$sdk/GvcpCodec.cpp") seeds=$here/corpus ;;
  u3v) fuzzer=fuzz_u3v_codec sources=("$sdk/U3vCodec.cpp") seeds=$here/corpus-u3v ;;
  *) echo "run-fuzz: unknown target '$target' (gvcp or u3v)" >&2; exit 2 ;;
esac
work=${FUZZ_WORK:-$(mktemp -d /tmp/$target-fuzz.XXXXXX)}
mkdir -p "$work/corpus"
[ -n "${FUZZ_WORK:-}" ] || trap 'rm -rf "$work"' EXIT

clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$sdk" -I"$root/outside" \
  "$here/$fuzzer.cpp" "${sources[@]}" -o "$work/$fuzzer"

cd "$work"
"$work/$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -max_len=2048 \
  -artifact_prefix="$work/" "$work/corpus" "$seeds" 2>&1 | tee "$work/fuzz.log" |
  grep -E '^(Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' || true
status=${PIPESTATUS[0]}
ls "$work"/crash-* >/dev/null 2>&1 && { echo "run-fuzz: crash found, inputs in $work" >&2; exit 1; }
exit "$status"
