#!/usr/bin/env bash
# Process start-up: the tool driver started with no work (it prints its usage) against mutool and qpdf
# doing the same, interleaved. Prints the median wall time and CPU time (perf's task-clock) per start,
# the shared libraries each loads, the dynamic loader's relocation count, and the load average.
#
#   bench/startup_bench.sh [BUILD_DIR] [ROUNDS]      (defaults: build 5; each round starts each 20 times)
#   BEFORE=/path/to/older/run_tool_cli bench/startup_bench.sh   also times an older driver beside ours
#
# Needs the build's bench/run_tool_cli, perf (linux-perf), mutool and qpdf.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/bench_common.sh"

BUILD=${1:-build}
ROUNDS=${2:-5}
CLI=$(realpath "$BUILD/bench/run_tool_cli")
need "$CLI" perf mutool qpdf

declare -A CMD=([ours]="$CLI" [mutool]="mutool -v" [qpdf]="qpdf --version")
LABELS=(ours mutool qpdf)
if [ -n "${BEFORE:-}" ]; then
  CMD[before]=$BEFORE
  LABELS=(ours before mutool qpdf)
fi
declare -A WALL CPU
echo "load average at start: $(load)   rounds: $ROUNDS x 20 starts, interleaved"
for ((r = 0; r < ROUNDS; r++)); do
  for l in "${LABELS[@]}"; do
    # -x,: CSV; task-clock is in msec; the elapsed time is on perf's summary line, so time the batch.
    t0=$(date +%s%N)
    csv=$(perf stat -x, -e task-clock -r 20 ${CMD[$l]} 2>&1 >/dev/null | grep task-clock || true)
    t1=$(date +%s%N)
    WALL[$l]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) / 20 / 1e6 }') "
    CPU[$l]+="$(cut -d, -f1 <<<"$csv") "
  done
done
echo
printf '  %-8s %12s %12s %8s %12s\n' "" "wall ms" "cpu ms" "libs" "relocations"
for l in "${LABELS[@]}"; do
  bin=${CMD[$l]%% *}
  bin=$(command -v "$bin")
  libs=$(ldd "$bin" | grep -c '=>' || true)
  relocs=$(LD_DEBUG=statistics ${CMD[$l]} 2>&1 >/dev/null | awk '/final number of relocations:/ {print $NF; exit}' || true)
  printf '  %-8s %12s %12s %8s %12s\n' "$l" "$(printf '%s\n' ${WALL[$l]} | median)" \
    "$(printf '%s\n' ${CPU[$l]} | median)" "$libs" "${relocs:-?}"
done
echo
echo "  => start-up cpu ours / mutool: $(ratio "$(printf '%s\n' ${CPU[ours]} | median)" "$(printf '%s\n' ${CPU[mutool]} | median)") x"
echo "load average at end: $(load)"
