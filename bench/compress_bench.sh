#!/usr/bin/env bash
# Compares our "compress" at each level with Ghostscript's pdfwrite (/ebook, /screen) on a generated
# corpus: scanned pages at 300 dpi under an OCR text layer, a report in an embedded TrueType font, and a
# document with photographs; each with an outline.
# Usage: bench/compress_bench.sh [build folder]     (needs the ghostscript package)
set -euo pipefail

BUILD=${1:-build}
TOOL="$BUILD/bench/compress_bench_tool"
CLI="$BUILD/bench/run_tool_cli"
for exe in "$TOOL" "$CLI"; do
  [ -x "$exe" ] || { echo "missing $exe: build the project first" >&2; exit 1; }
done
command -v gs > /dev/null || { echo "Ghostscript (gs) is not installed" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$TOOL" corpus "$WORK/corpus"

now() { date +%s.%N; }
size() { stat -c %s "$1"; }

printf '%-8s %-14s %10s %7s %9s %8s %9s %10s %9s\n' \
  corpus method bytes "ratio" "vs ebook" "time s" "time/gs" "text pages" outline
for doc in scanned report mixed; do
  in="$WORK/corpus/$doc.pdf"
  insize=$(size "$in")
  declare -A SZ TM
  rows=()
  for preset in ebook screen; do
    out="$WORK/$doc.gs.$preset.pdf"
    t0=$(now)
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/$preset -sOutputFile="$out" "$in"
    t1=$(now)
    SZ[gs-$preset]=$(size "$out")
    TM[gs-$preset]=$(echo "$t1 - $t0" | bc -l)
    rows+=("gs-$preset:$out")
  done
  for level in low medium high; do
    dir="$WORK/$doc.$level"
    t0=$(now)
    "$CLI" compress "$dir" -o level="$level" "$in" > /dev/null 2>&1
    t1=$(now)
    out="$dir/${doc}_compressed.pdf"
    SZ[vellora-$level]=$(size "$out")
    TM[vellora-$level]=$(echo "$t1 - $t0" | bc -l)
    rows+=("vellora-$level:$out")
  done
  printf '%-8s %-14s %10d %7s %9s %8s %9s %10s %9s\n' "$doc" input "$insize" 1.000 - - - - -
  for row in "${rows[@]}"; do
    method=${row%%:*}
    out=${row#*:}
    read -r text outline < <("$TOOL" stats "$in" "$out")
    printf '%-8s %-14s %10d %7.3f %9.2f %8.2f %9.2f %10s %9s\n' "$doc" "$method" "${SZ[$method]}" \
      "$(echo "${SZ[$method]} / $insize" | bc -l)" "$(echo "${SZ[$method]} / ${SZ[gs-ebook]}" | bc -l)" \
      "${TM[$method]}" "$(echo "${TM[$method]} / ${TM[gs-ebook]}" | bc -l)" "$text" "$outline"
  done
  unset SZ TM
done
