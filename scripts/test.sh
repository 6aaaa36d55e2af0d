#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite.
#   scripts/test.sh             the normal lane (what .ci/run calls), then the Windows setup lane
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-sanitize,
#                               the suite run with leak detection on (slow; not part of .ci/run)
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: scripts/test.sh [--sanitize]" >&2; exit 2 ;;
  esac
done
scripts/install-deps.sh
jobs=$(nproc)
if [ "$sanitize" = 1 ]; then
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORA_SANITIZE=ON -DVELLORA_BUILD_BENCH=ON >/dev/null
  cmake --build build-sanitize -j"$jobs"
  # Leaks are reported at exit; only third-party ones are suppressed (each named in the file).
  # MuPDF is built without frame pointers: only the slow unwinder sees past its frames, which the
  # suppressions of its own leaks need.
  export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=0:allocator_may_return_null=1:detect_odr_violation=0"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  ctest --test-dir build-sanitize -j"$jobs" --output-on-failure --timeout 1800
  exit 0
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure
# The setup logic again, cross-built for Windows and run under wine.
scripts/wine-lane.sh build/wine
