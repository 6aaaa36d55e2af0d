#!/usr/bin/env bash
# Desktop application benchmark under a private X server (1920x1080): start-up of the real program to
# its home screen, opening a 1,000-page document to its first page drawn, a zoom step, a page-down and
# peak memory while going through the document; `mutool draw` of the same first page at the same
# resolution is the floor.
#
#   bench/app_bench.sh [BUILD_DIR] [RUNS] [PAGES]
#
# Needs the build's bench/app_bench and app/Vellora-PDF-Solution, Xvfb and mutool (mupdf-tools).
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
PAGES=${3:-1000}
BENCH="$BUILD/bench/app_bench"
PROGRAM="$(cd "$BUILD" && pwd)/app/Vellora-PDF-Solution"
for tool in "$BENCH" "$PROGRAM" Xvfb mutool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 1; }
done

WORK=$(mktemp -d)
XPID=
cleanup() {
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A free display number, chosen by the server itself.
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
XPID=$!
for _ in $(seq 100); do
  [ -s "$WORK/display" ] && break
  sleep 0.05
done
[ -s "$WORK/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$WORK/display")"

DOC="$WORK/filing.pdf"
echo "Building a $PAGES-page document ..."
"$BENCH" make-doc "$DOC" "$PAGES"
echo "  $(du -h "$DOC" | cut -f1)  $DOC"
echo "Load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# Figures come back as "= name value" lines.
declare -A F
collect() {
  local line
  while IFS= read -r line; do
    if [[ $line == "= "* ]]; then
      read -r _ k v <<<"$line"
      F[$k]=$v
    else
      echo "$line"
    fi
  done
}

echo
echo "Start-up of the real program to its home screen ($RUNS runs)"
collect < <("$BENCH" startup "$PROGRAM" "$RUNS")
echo "Viewer on the $PAGES-page document (in-process; $RUNS opens, $((RUNS * 2)) zoom steps and page-downs)"
collect < <("$BENCH" viewer "$DOC" "$RUNS")
[ -n "${F[first_page_dpi]:-}" ] || { echo "the viewer run gave no figures" >&2; exit 1; }
echo "Floor: mutool draw of page 1 at ${F[first_page_dpi]} dpi ($RUNS runs)"
collect < <("$BENCH" floor "$DOC" "${F[first_page_dpi]}" "$RUNS")

ms() { awk -v s="$1" 'BEGIN { printf "%8.1f ms", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? "met" : "MISSED") }'; }
FLOOR=${F[mutool_first_page_s]}

echo
echo "Results (medians; ratios to the floor, mutool draw of page 1 = $(ms "$FLOOR"))"
printf '  %-40s %s   %-7s target %s\n' "(a) start-up to home screen" "$(ms "${F[startup_s]}")" \
  "$(ratio "${F[startup_s]}" "$FLOOR")" "< 500 ms: $(verdict "${F[startup_s]}" 0.5)"
printf '  %-40s %s\n' "    (in-process, interpreter to window)" "$(ms "${F[startup_in_process_s]}")"
printf '  %-40s %s   %-7s target <= 3x floor: %s\n' "(b) open $PAGES pages to first page drawn" \
  "$(ms "${F[open_first_page_s]}")" "$(ratio "${F[open_first_page_s]}" "$FLOOR")" \
  "$(awk -v a="${F[open_first_page_s]}" -v b="$FLOOR" 'BEGIN { print (a <= 3 * b ? "met" : "MISSED") }')"
printf '  %-40s %s\n' "    working file complete (in background)" "$(ms "${F[working_file_ready_s]}")"
printf '  %-40s %s   %-7s target < 150 ms: %s\n' "(c) zoom step" "$(ms "${F[zoom_step_s]}")" \
  "$(ratio "${F[zoom_step_s]}" "$FLOOR")" "$(verdict "${F[zoom_step_s]}" 0.15)"
printf '  %-40s %s   %s\n' "    page-down (next page)" "$(ms "${F[page_down_s]}")" \
  "$(ratio "${F[page_down_s]}" "$FLOOR")"
printf '  %-40s %s   (median step %s, slowest %s)\n' "    through all pages, page by page" \
  "$(ms "${F[scroll_through_s]}")" "$(ms "${F[scroll_step_median_s]}")" "$(ms "${F[scroll_step_max_s]}")"
printf '  %-40s %8.1f MB   target < 400 MB: %s   (before opening %.1f MB; sampled peak %.1f MB; zoom up to %.0f%%)\n' \
  "(d) peak memory (VmHWM)" "${F[vm_hwm_mb]}" "$(verdict "${F[vm_hwm_mb]}" 400)" "${F[rss_before_open_mb]}" \
  "${F[rss_peak_sampled_mb]}" "${F[max_zoom_percent]}"
echo "  first page drawn at ${F[first_page_dpi]} dpi, ${F[first_page_px_w]} px wide; ${F[pages]} pages"
