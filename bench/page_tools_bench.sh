#!/usr/bin/env bash
# Page-tool benchmark: rotate, extract, protect and unlock on a 1,000-page document against qpdf;
# watermark and page numbers on 500 pages against a plain qpdf copy; compress (medium) on 5,000 pages
# against Ghostscript's /ebook. Runs are interleaved; prints medians, peak memory, output sizes, the
# ratio to the peer with its goal, and the load average.
#
#   bench/page_tools_bench.sh [BUILD_DIR] [RUNS]                (defaults: build 5)
#   BEFORE=/path/to/older/run_tool_cli bench/page_tools_bench.sh  also times an older driver beside ours
#   SKIP_COMPRESS=1 leaves out the (long) compress comparison; ONLY_COMPRESS=1 runs nothing else.
#
# Needs the build's bench/run_tool_cli and bench/organize_inputs, qpdf, /usr/bin/time (time) and, for
# compress, gs (ghostscript).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/bench_common.sh"

BUILD=${1:-build}
RUNS=${2:-5}
CLI=$(realpath "$BUILD/bench/run_tool_cli")
GEN=$(realpath "$BUILD/bench/organize_inputs")
need "$CLI" "$GEN" /usr/bin/time qpdf
[ -n "${SKIP_COMPRESS:-}" ] || need gs

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
OUT=$WORK/out
echo "load average at start: $(load)   runs: $RUNS, interleaved"
for n in 500 1000; do
  mkdir -p "$WORK/in$n"
  "$GEN" "$WORK/in$n" 0 10 "$n"
done
D1000=$WORK/in1000/big.pdf
D500=$WORK/in500/big.pdf
LOCKED=$WORK/locked.pdf
qpdf --encrypt secret secret 256 -- "$D1000" "$LOCKED"

# compare NAME GOAL OURS_ARGS PEER_CMD: ours is "run_tool_cli OURS_ARGS" with its output folder first.
compare() {
  local name=$1 goal=$2 ours=$3 peer=$4
  echo
  echo "$name"
  local tool=${ours%% *} rest=${ours#* }
  local args=(ours "$CLI $tool \$OUT/ours $rest")
  [ -n "${BEFORE:-}" ] && args+=(before "$BEFORE $tool \$OUT/before $rest")
  args+=(peer "$peer")
  OUT=$OUT interleave "$RUNS" "${args[@]}"
  verdict ours peer "$goal" "$name"
  [ -n "${BEFORE:-}" ] && verdict before peer "$goal" "(before) $name"
  return 0
}

if [ -z "${ONLY_COMPRESS:-}" ]; then
compare "rotate 1,000 pages" 1.5 "rotate -o angle=90 $D1000" "qpdf --rotate=+90 $D1000 \$OUT/peer/r.pdf"
compare "extract 500 of 1,000 pages" 1.5 "extract_pages -o ranges=1-500 $D1000" \
  "qpdf --empty --pages $D1000 1-500 -- \$OUT/peer/e.pdf"
compare "protect 1,000 pages" 1.5 "protect -o password=secret $D1000" \
  "qpdf --encrypt secret secret 256 -- $D1000 \$OUT/peer/p.pdf"
compare "unlock 1,000 pages" 1.5 "unlock -o password=secret $LOCKED" \
  "qpdf --password=secret --decrypt $LOCKED \$OUT/peer/u.pdf"
compare "watermark 500 pages" 3 "watermark -o text=CONFIDENTIAL $D500" "qpdf $D500 \$OUT/peer/c.pdf"
compare "page numbers 500 pages" 3 "page_numbers $D500" "qpdf $D500 \$OUT/peer/c.pdf"
fi
if [ -z "${SKIP_COMPRESS:-}" ]; then
  mkdir -p "$WORK/in5000"
  "$GEN" "$WORK/in5000" 0 10 5000
  D5000=$WORK/in5000/big.pdf
  compare "compress medium 5,000 pages" 1 "compress -o level=medium $D5000" \
    "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -sOutputFile=\$OUT/peer/g.pdf $D5000"
fi
echo
echo "load average at end: $(load)"
