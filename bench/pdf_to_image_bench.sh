#!/usr/bin/env bash
# pdf_to_image of a 50-page document at 150 dpi through the tool driver, against `mutool draw -r 150`
# (PNG) and `pdftoppm -r 150 -jpeg`. Prints the best of three runs of each and the ratios.
# usage: bench/pdf_to_image_bench.sh [BUILD_DIR]
set -euo pipefail

BUILD=${1:-build}
CLI="$BUILD/bench/run_tool_cli"
[ -x "$CLI" ] || { echo "build the project first ($CLI missing)" >&2; exit 1; }
for tool in mutool pdftoppm; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# 50 pages of text with a ruled table; every fifth page also carries a picture.
mkdir -p "$WORK/src"
for p in $(seq 1 50); do
  f="$WORK/src/p$(printf %02d "$p").txt"
  {
    echo "%%MediaBox 0 0 595 842"
    echo "%%Font F1 Times-Roman"
    echo "%%Font F2 Helvetica-Bold"
    [ $((p % 5)) -eq 0 ] && [ -f "$WORK/photo.png" ] && echo "%%Image Im1 $WORK/photo.png"
    echo "BT /F2 16 Tf 56 790 Td (IN THE HIGH COURT - Page $p) Tj ET"
    y=760
    for l in $(seq 1 45); do
      echo "BT /F1 10 Tf 56 $y Td (Line $l: the petitioner submits that the impugned order of the tribunal is without jurisdiction.) Tj ET"
      y=$((y - 14))
    done
    echo "0.5 w 56 80 m 539 80 l S 56 60 m 539 60 l S"
    [ $((p % 5)) -eq 0 ] && [ -f "$WORK/photo.png" ] && echo "q 240 0 0 160 300 300 cm /Im1 Do Q"
  } > "$f"
  if [ "$p" -eq 1 ]; then
    mutool create -o "$WORK/first.pdf" "$f" 2>/dev/null
    mutool draw -q -r 110 -o "$WORK/photo.png" "$WORK/first.pdf" 1 2>/dev/null
  fi
done
mutool create -o "$WORK/bench.pdf" "$WORK"/src/p*.txt 2>/dev/null
pages=$(mutool info "$WORK/bench.pdf" | sed -n 's/^Pages: //p')

best() {  # best wall time in seconds of three runs of the command
  local best=""
  for _ in 1 2 3; do
    rm -rf "$WORK/out" && mkdir -p "$WORK/out"
    local s e t
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    t=$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  printf '%.3f' "$best"
}

ours_jpeg=$(best "$CLI" pdf_to_image "$WORK/out" -o dpi=150 -o format=jpeg "$WORK/bench.pdf")
ours_png=$(best "$CLI" pdf_to_image "$WORK/out" -o dpi=150 -o format=png "$WORK/bench.pdf")
mutool_png=$(best mutool draw -q -r 150 -o "$WORK/out/p%d.png" "$WORK/bench.pdf")
poppler_jpeg=$(best pdftoppm -r 150 -jpeg "$WORK/bench.pdf" "$WORK/out/p")

echo "pdf_to_image, $pages pages at 150 dpi (best of 3, seconds)"
printf '  %-34s %8s\n' "pdf_to_image jpeg (driver)" "$ours_jpeg" "pdf_to_image png (driver)" "$ours_png" \
  "mutool draw -r 150 (png)" "$mutool_png" "pdftoppm -r 150 -jpeg" "$poppler_jpeg"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "  ratio jpeg / mutool draw:   $(ratio "$ours_jpeg" "$mutool_png")"
echo "  ratio png  / mutool draw:   $(ratio "$ours_png" "$mutool_png")"
echo "  ratio jpeg / pdftoppm jpeg: $(ratio "$ours_jpeg" "$poppler_jpeg")"
