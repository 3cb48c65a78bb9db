#!/usr/bin/env bash
# Batch throughput of `tracesift --json` over a folder of real traces: every
# sample beside the checkout (samples/ and samples/extra/) copied ROUNDS times
# into one folder, analysed at --jobs 1 and at --jobs 2 in turn, TRIES times
# each, the fastest run of each counting; printed as files per second per core
# and the two-core rate over the one-core rate (target at least 1.8), with one
# process per file beside them (the fastest of two runs). The load average is
# printed with the figures: a figure taken while other work runs is low, not
# the program's own (the two-core run is the first to suffer).
# Usage: bench/batch_throughput.sh [TRACESIFT] [ROUNDS] [TRIES]
#   (samples: TRACE_SAMPLES_DIR, default ../shared/samples beside the checkout)
set -euo pipefail
cd "$(dirname "$0")/.."
exe=$(realpath "${1:-build/bench/sift/tracesift}")
rounds=${2:-4}
tries=${3:-5}
samples=${TRACE_SAMPLES_DIR:-../shared/samples}
[ -x "$exe" ] || { echo "missing $exe: build the bench preset first"; exit 2; }
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

sources=()
while IFS= read -r -d '' f; do sources+=("$f"); done \
  < <(find "$samples" -maxdepth 2 -iname '*.sor' -print0 2>/dev/null | sort -z)
[ ${#sources[@]} -gt 0 ] || sources=(examples/demo.sor)
count=0
for ((r = 0; r < rounds; r++)); do
  for f in "${sources[@]}"; do
    cp "$f" "$folder/$(printf '%05d' "$count").sor"
    count=$((count + 1))
  done
done
bytes=$(du -sk "$folder" | cut -f1)

# Wall-clock seconds of one run of a command (output discarded).
seconds() {
  local start
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  echo "$(date +%s.%N) - $start" | bc
}
smaller() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
load() { cut -d' ' -f1 /proc/loadavg; }

"$exe" --json --jobs 1 "$folder"/*.sor >/dev/null 2>&1 || true  # pages of the files cached
load_before=$(load)
# One and two jobs in turn, so that other work on the machine meets both alike;
# the fastest run of each counts.
one="" two="" plain=""
for ((t = 0; t < tries; t++)); do
  one=$(smaller "$one" "$(seconds "$exe" --json --jobs 1 "$folder"/*.sor)")
  two=$(smaller "$two" "$(seconds "$exe" --json --jobs 2 "$folder"/*.sor)")
done
for ((t = 0; t < 2; t++)); do
  plain=$(smaller "$plain" "$(seconds bash -c 'for f in "$@"; do "'"$exe"'" "$f"; done' _ "$folder"/*.sor)")
done
load_after=$(load)
rate() { echo "scale=1; $count / $1 / $2" | bc; }  # files per second per core
echo "$count traces ($((bytes / 1024)) MB, ${#sources[@]} real files x $rounds), fastest of $tries runs in turn," \
     "load average $load_before before, $load_after after (2 cores)"
echo "  --json --jobs 1            $(printf '%6.3f' "$one") s, $(rate "$one" 1) files/s per core"
echo "  --json --jobs 2            $(printf '%6.3f' "$two") s, $(rate "$two" 2) files/s per core," \
     "$(echo "scale=2; $one / $two" | bc)x the one-core rate (target at least 1.8x)"
echo "  one process per file       $(printf '%6.3f' "$plain") s, $(rate "$plain" 1) files/s"
