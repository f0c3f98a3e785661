#!/usr/bin/env bash
# Builds and runs every test three times: a normal build, a ThreadSanitizer build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build. Any failing test or sanitizer
# report fails the run.
#
#   DEM_BUILD_ROOT  where the three build trees go (default: ./build)
#   DEM_BUILDS      which builds to run (default: "normal thread address")
#   DEM_CTEST_ARGS  extra arguments for ctest (for instance "-R tst_core")
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/install-deps.sh"

root=${DEM_BUILD_ROOT:-$here/build}
builds=${DEM_BUILDS:-"normal thread address"}
jobs=$(nproc)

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
    *) echo "test.sh: unknown build '$build'" >&2; exit 2 ;;
  esac
  dir=$root/$build
  echo "=== $build build in $dir"
  cmake -S "$here" -B "$dir" -G Ninja -DDEM_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # shellcheck disable=SC2086
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${DEM_CTEST_ARGS:-}; then
    echo "=== $build build: FAILED"
    status=1
  fi
done
exit $status
