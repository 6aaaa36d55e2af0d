# Shared by the organise and page-tool benchmarks (sourced, not run).
# interleave RUNS LABEL1 CMD1 LABEL2 CMD2 ...: runs the commands in turn (1, 2, 3, 1, 2, 3...), each
# writing into its own fresh folder "$OUT/<label>" (commands refer to it as "$OUT/<label>"), and sets
# for each label MED_S[label] (median seconds), MED_CPU[label] (median user + system seconds: what the
# run computed, without the time it waited for a busy disk), MED_KB[label] (median peak KB) and
# SIZE[label] (bytes written by the last run).
declare -A MED_S MED_CPU MED_KB SIZE

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

interleave() {
  local runs=$1
  shift
  local -a labels cmds
  while (($#)); do
    labels+=("$1")
    cmds+=("$2")
    shift 2
  done
  local -A secs cpus kbs
  local i k
  for ((i = 0; i < runs; i++)); do
    for k in "${!labels[@]}"; do
      local l=${labels[$k]}
      rm -rf "${OUT:?}/$l" && mkdir -p "$OUT/$l"
      if ! /usr/bin/time -f "%e %M %U %S" -o "$OUT/$l.time" bash -c "${cmds[$k]}" >/dev/null 2>"$OUT/$l.err"; then
        echo "$l failed: ${cmds[$k]}" >&2
        cat "$OUT/$l.err" >&2
        exit 1
      fi
      local s m u y
      read -r s m u y <"$OUT/$l.time"
      secs[$l]+="$s "
      cpus[$l]+="$(awk -v u="$u" -v y="$y" 'BEGIN { printf "%.2f", u + y }') "
      kbs[$l]+="$m "
    done
  done
  for l in "${labels[@]}"; do
    MED_S[$l]=$(printf '%s\n' ${secs[$l]} | median)
    MED_CPU[$l]=$(printf '%s\n' ${cpus[$l]} | median)
    MED_KB[$l]=$(printf '%s\n' ${kbs[$l]} | median)
    SIZE[$l]=$(du -sb "$OUT/$l" | cut -f1)
    printf '  %-22s median %7.2f s  cpu %6.2f s  peak %8s MB  output %11s bytes  (runs: %s)\n' "$l" "${MED_S[$l]}" \
      "${MED_CPU[$l]}" "$(mb "${MED_KB[$l]}")" "${SIZE[$l]}" "${secs[$l]% }"
  done
}

# verdict OURS PEER GOAL NAME: one line with the time, memory and size ratios and whether GOAL is met.
verdict() {
  local r
  r=$(ratio "${MED_S[$1]}" "${MED_S[$2]}")
  printf '  => %-28s time %s x %s (goal <= %s: %s)  cpu %s x  peak %s x  size %s x  load %s\n' "$4" "$r" "$2" "$3" \
    "$(awk -v r="$r" -v g="$3" 'BEGIN { print (r <= g ? "met" : "NOT met") }')" \
    "$(ratio "${MED_CPU[$1]}" "${MED_CPU[$2]}")" "$(ratio "${MED_KB[$1]}" "${MED_KB[$2]}")" \
    "$(ratio "${SIZE[$1]}" "${SIZE[$2]}")" "$(load)"
}

need() {
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null 2>&1 || { echo "missing: $t (see the script's header for the packages)" >&2; exit 1; }
  done
}
