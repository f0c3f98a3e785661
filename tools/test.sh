#!/usr/bin/env bash
# Builds and runs every test in four trees: a normal build, a ThreadSanitizer build, an
# AddressSanitizer + UndefinedBehaviorSanitizer build, and the Windows build (mingw-w64,
# its tests under Wine; Qt for it is built once into a cache by tools/windows/). Any
# failing test or sanitizer report fails the run.
#
#   DEM_BUILD_ROOT  where the build trees go (default: ./build)
#   DEM_BUILDS      which builds to run (default: "normal thread address windows")
#   DEM_CTEST_ARGS  extra arguments for ctest (for instance "-R tst_cycle" or "-L camera")
#   DEM_JOBS        build and test jobs (default: number of cores)
#   DEM_FUZZ_SECONDS how long each fuzz target runs after the address build's tests
#                   (default 5; 0: none). Fuzzing is part of the whole run only: with
#                   DEM_CTEST_ARGS set it runs only when DEM_FUZZ_SECONDS is set too.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/install-deps.sh"

root=${DEM_BUILD_ROOT:-$here/build}
builds=${DEM_BUILDS:-"normal thread address windows"}
jobs=${DEM_JOBS:-$(nproc)}

# Sanitizer settings shared by every test process. exitcode makes a report fail the test
# even where the sanitizer would otherwise let the process end normally.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ignore_noninstrumented_modules=1 history_size=4"
export ASAN_OPTIONS="halt_on_error=1 exitcode=67 detect_stack_use_after_return=1 strict_string_checks=1 detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1 exitcode=68 print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

status=0
for build in $builds; do
  case $build in
    normal) sanitize="" ;;
    thread|address) sanitize=$build ;;
    windows) ;;
    *) echo "test.sh: unknown build '$build'" >&2; exit 2 ;;
  esac
  dir=$root/$build
  echo "=== $build build in $dir"
  if [ "$build" = windows ]; then
    # The simulated network's tools and the devenum it is compared with are the Linux tree's.
    cmake -S "$here" -B "$root/normal" -G Ninja -DDEM_SANITIZE= >/dev/null
    cmake --build "$root/normal" -j "$jobs" --target gvcp-control devenum scripted-camera forceip-responder broadcast-answerer
    qt=$(bash "$here/tools/windows/build-qt5-mingw.sh" | tail -n 1)
    mosquitto=$(bash "$here/tools/windows/build-mosquitto-mingw.sh" | tail -n 1)
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
      -DDEM_QT_MINGW_PREFIX="$qt" -DDEM_MOSQUITTO_MINGW_PREFIX="$mosquitto" -DDEM_LINUX_BUILD_DIR="$root/normal" >/dev/null
  else
    cmake -S "$here" -B "$dir" -G Ninja -DDEM_SANITIZE="$sanitize" >/dev/null
  fi
  cmake --build "$dir" -j "$jobs"
  # shellcheck disable=SC2086
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${DEM_CTEST_ARGS:-}; then
    echo "=== $build build: FAILED"
    status=1
  fi
  fuzz_seconds=${DEM_FUZZ_SECONDS:-5}
  [ -n "${DEM_CTEST_ARGS:-}" ] && [ -z "${DEM_FUZZ_SECONDS:-}" ] && fuzz_seconds=0
  if [ "$build" = address ] && [ "$fuzz_seconds" != 0 ]; then
    # Every fuzz target for a few seconds on its seeds (clang, libFuzzer, ASan, UBSan).
    echo "=== fuzz targets, $fuzz_seconds s each"
    if ! bash "$here/sdk/camera/fuzz/run-fuzz.sh" list | xargs -P "$jobs" -I{} \
        bash -c 'out=$(bash "$0" "$1" "$2" 2>&1); s=$?; printf "%s: %s\n" "$2" "$(tail -n 1 <<<"$out")"; [ $s -eq 0 ] || { echo "$out" | tail -n 30; exit 1; }' \
        "$here/sdk/camera/fuzz/run-fuzz.sh" "$fuzz_seconds" {}; then
      echo "=== fuzz targets: FAILED"
      status=1
    fi
  fi
  if [ "$build" = windows ] && [ -d "$dir/wine/main" ]; then
    WINEPREFIX=$dir/wine/main wineserver -k 2>/dev/null || true
  fi
done
exit $status
