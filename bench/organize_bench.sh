#!/usr/bin/env bash
# Page organisation benchmark: our merge and split through the command-line driver, side by side with
# mutool and qpdf on the same inputs. Prints medians, ratios (ours / theirs) and our peak memory.
#
#   bench/organize_bench.sh [BUILD_DIR] [RUNS]
#
# Needs the build's bench/run_tool_cli and bench/organize_inputs, plus mutool (mupdf-tools), qpdf and
# /usr/bin/time (time). Inputs: 100 documents of 10 pages and one 1,000-page document, each page with
# a line of text and its own image.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
CLI="$BUILD/bench/run_tool_cli"
GEN="$BUILD/bench/organize_inputs"
for tool in "$CLI" "$GEN" /usr/bin/time mutool qpdf; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in"
echo "Building inputs in $WORK/in ..."
"$GEN" "$WORK/in" 100 10 1000
DOCS=("$WORK"/in/doc_*.pdf)
BIG="$WORK/in/big.pdf"

# measure NAME CMD... : runs CMD $RUNS times on a fresh output folder; sets MED_SECS and MED_KB.
measure() {
  local name=$1
  shift
  local secs=() kbs=()
  for ((i = 0; i < RUNS; i++)); do
    rm -rf "$WORK/out" && mkdir -p "$WORK/out"
    /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err" || {
      echo "$name failed:" >&2
      cat "$WORK/err" >&2
      exit 1
    }
    read -r s k <"$WORK/time"
    secs+=("$s")
    kbs+=("$k")
  done
  MED_SECS=$(printf '%s\n' "${secs[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  MED_KB=$(printf '%s\n' "${kbs[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  printf '  %-34s median %7.2f s   peak %8s MB   (runs: %s)\n' "$name" "$MED_SECS" "$(mb "$MED_KB")" \
    "${secs[*]}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo
echo "Merge of ${#DOCS[@]} documents ($RUNS runs each)"
measure "ours (run_tool_cli merge)" "$CLI" merge "$WORK/out" "${DOCS[@]}"
OURS=$MED_SECS
OURS_KB=$MED_KB
measure "mutool merge" mutool merge -o "$WORK/out/m.pdf" "${DOCS[@]}"
MU=$MED_SECS
measure "qpdf --empty --pages" qpdf --empty --pages "${DOCS[@]}" -- "$WORK/out/q.pdf"
QP=$MED_SECS
BEST=$(printf '%s\n%s\n' "$MU" "$QP" | sort -g | head -1)
echo "  ratio ours/mutool $(ratio "$OURS" "$MU")   ours/qpdf $(ratio "$OURS" "$QP")   ours/faster peer $(ratio "$OURS" "$BEST")   our peak $(mb "$OURS_KB") MB"
# Our result is saved compactly (duplicate objects merged, content cleaned, streams deflated); the
# peers above save plainly. The same save through mutool shows what that step costs by itself.
measure "mutool merge, our compact save" mutool merge -O garbage=deduplicate,compress,compress-images,compress-fonts,clean \
  -o "$WORK/out/mc.pdf" "${DOCS[@]}"
echo "  ratio ours/(mutool with the same save) $(ratio "$OURS" "$MED_SECS")"

echo
echo "Split of a 1,000-page document into single pages ($RUNS runs each)"
measure "ours (run_tool_cli split)" "$CLI" split "$WORK/out" "$BIG"
OURS=$MED_SECS
OURS_KB=$MED_KB
measure "qpdf --split-pages" qpdf --split-pages "$BIG" "$WORK/out/page.pdf"
QP=$MED_SECS
echo "  ratio ours/qpdf $(ratio "$OURS" "$QP")   our peak $(mb "$OURS_KB") MB"
echo "  (ours also packs the 1,000 pages into one deflated ZIP archive in memory; qpdf writes loose files)"
