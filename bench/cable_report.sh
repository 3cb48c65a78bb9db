#!/usr/bin/env bash
# The cable report against the two-way analyses alone: a synthetic cable of
# FIBRES fibres at 1310 and 1550 nm (2 x FIBRES pairs, made by the tests' link
# builder through make_cable) run through `tracesift --bidirectional A B` with
# no report, with `--report cable.csv` and with `--report cable.html`, TRIES
# times each, the fastest run of each counting. Prints the seconds, each
# report's time over the analyses' (target: under 2) and the HTML's size per
# fibre (target: under 150 KB), with the load average: a figure taken while
# other work runs is the machine's, not the program's.
# Usage: bench/cable_report.sh [TRACESIFT] [MAKE_CABLE] [FIBRES] [TRIES]
set -euo pipefail
cd "$(dirname "$0")/.."
exe=$(realpath "${1:-build/bench/sift/tracesift}")
maker=$(realpath "${2:-build/bench/bench/make_cable}")
fibres=${3:-144}
tries=${4:-3}
[ -x "$exe" ] && [ -x "$maker" ] || { echo "missing $exe or $maker: build the bench preset first"; exit 2; }
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
"$maker" "$fibres" "$folder/cable"

# Wall-clock seconds of the fastest of TRIES runs of a command (output discarded).
fastest() {
  local best="" start took
  for ((t = 0; t < tries; t++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    took=$(echo "$(date +%s.%N) - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$took < $best" | bc)" -eq 1 ]; then best=$took; fi
  done
  echo "$best"
}

run=("$exe" --bidirectional "$folder/cable/A" "$folder/cable/B")
alone=$(fastest "${run[@]}")
csv=$(fastest "${run[@]}" --report "$folder/cable.csv")
html=$(fastest "${run[@]}" --report "$folder/cable.html")
pairs=$(grep -c ',link,' "$folder/cable.csv" || true)
bytes=$(stat -c %s "$folder/cable.html")
echo "cable: $fibres fibres at 1310 and 1550 nm, $pairs pairs reported; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'two-way analyses alone  %6.2f s\n' "$alone"
printf 'with --report CSV       %6.2f s  (%.2f x the analyses; target < 2)\n' "$csv" "$(echo "$csv / $alone" | bc -l)"
printf 'with --report HTML      %6.2f s  (%.2f x the analyses; target < 2)\n' "$html" "$(echo "$html / $alone" | bc -l)"
printf 'HTML %d bytes: %.1f KB a fibre, %.1f KB a pair (target < 150 KB a fibre)\n' "$bytes" \
  "$(echo "$bytes / 1024 / $fibres" | bc -l)" "$(echo "$bytes / 1024 / $pairs" | bc -l)"
