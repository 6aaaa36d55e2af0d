#!/usr/bin/env bash
# Page organisation benchmark: our merge and split through the command-line driver, interleaved with
# mutool and qpdf on the same inputs, at several document sizes. Prints medians, peak memory, output
# sizes, the ratio to the faster peer and the load average.
#
#   bench/organize_bench.sh [BUILD_DIR] [RUNS] [PAGES...]       (defaults: build 5 100 1000 5000)
#   BEFORE=/path/to/older/run_tool_cli bench/organize_bench.sh  also times an older driver beside ours
#
# Needs the build's bench/run_tool_cli and bench/organize_inputs, mutool (mupdf-tools), qpdf and
# /usr/bin/time (time). Merge of N pages joins N/10 documents of 10 pages; split cuts one N-page
# document into single pages. Every page has a line of text and its own image.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/bench_common.sh"

BUILD=${1:-build}
RUNS=${2:-5}
shift $(($# < 2 ? $# : 2))
SIZES=("$@")
((${#SIZES[@]})) || SIZES=(100 1000 5000)
CLI=$(realpath "$BUILD/bench/run_tool_cli")
GEN=$(realpath "$BUILD/bench/organize_inputs")
need "$CLI" "$GEN" /usr/bin/time mutool qpdf

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
OUT=$WORK/out
echo "load average at start: $(load)   runs: $RUNS, interleaved"

for n in "${SIZES[@]}"; do
  IN=$WORK/in$n
  mkdir -p "$IN"
  "$GEN" "$IN" $((n / 10)) 10 "$n"
  DOCS=$(printf '%q ' "$IN"/doc_*.pdf)
  BIG=$IN/big.pdf

  echo
  echo "Merge of $((n / 10)) documents, $n pages"
  args=(ours "$CLI merge \$OUT/ours $DOCS")
  [ -n "${BEFORE:-}" ] && args+=(before "$BEFORE merge \$OUT/before $DOCS")
  args+=(mutool "mutool merge -o \$OUT/mutool/m.pdf $DOCS" qpdf "qpdf --empty --pages $DOCS -- \$OUT/qpdf/q.pdf")
  OUT=$OUT interleave "$RUNS" "${args[@]}"
  best=mutool
  awk -v a="${MED_S[qpdf]}" -v b="${MED_S[mutool]}" 'BEGIN { exit !(a < b) }' && best=qpdf
  verdict ours "$best" 1.5 "merge $n pages"
  [ -n "${BEFORE:-}" ] && verdict before "$best" 1.5 "(before) merge $n pages"

  echo "Split of one $n-page document into single pages"
  args=(ours "$CLI split \$OUT/ours $BIG")
  [ -n "${BEFORE:-}" ] && args+=(before "$BEFORE split \$OUT/before $BIG")
  args+=(qpdf "qpdf --split-pages $BIG \$OUT/qpdf/page.pdf")
  OUT=$OUT interleave "$RUNS" "${args[@]}"
  verdict ours qpdf 1.5 "split $n pages"
  [ -n "${BEFORE:-}" ] && verdict before qpdf 1.5 "(before) split $n pages"
  echo "  per page: ours $(awk -v s="${MED_S[ours]}" -v n="$n" 'BEGIN { printf "%.2f ms", 1000 * s / n }'), peak per page $(awk -v k="${MED_KB[ours]}" -v n="$n" 'BEGIN { printf "%.1f KB", k / n }')"
  rm -rf "$IN"
done
echo
echo "load average at end: $(load)"
