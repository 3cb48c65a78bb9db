#!/usr/bin/env bash
# Batch throughput: a folder of COUNT traces (copies of the real samples and
# of the bundled synthetic example) analysed by one `tracesift --json` run
# against one plain `tracesift` process per file, one after another; the batch
# on one core and on two, as files per second per core. The machine's other
# load shows in the figures: repeat and compare runs made side by side.
# Usage: bench/batch_throughput.sh [TRACESIFT] [COUNT]   (samples: TRACE_SAMPLES_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/programs/sift/tracesift}
count=${2:-2000}
samples=${TRACE_SAMPLES_DIR:-../shared/samples}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

sources=(examples/demo.sor)
while IFS= read -r -d '' f; do sources+=("$f"); done \
  < <(find "$samples" -maxdepth 1 -iname '*.sor' -print0 2>/dev/null)
for ((i = 0; i < count; i++)); do
  cp "${sources[i % ${#sources[@]}]}" "$folder/$(printf '%05d' "$i").sor"
done

# Wall-clock seconds of a command (output discarded).
seconds() {
  local start
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  echo "$(date +%s.%N) - $start" | bc
}
plain=$(seconds bash -c 'for f in "$@"; do "'"$exe"'" "$f"; done' _ "$folder"/*.sor)
one=$(seconds "$exe" --json --jobs 1 "$folder"/*.sor)
two=$(seconds "$exe" --json --jobs 2 "$folder"/*.sor)
rate() { echo "scale=1; $count / $1 / $2" | bc; }  # files per second per core
echo "$count traces from ${#sources[@]} sources:"
echo "  one process per file       ${plain} s, $(rate "$plain" 1) files/s"
echo "  --json --jobs 1            ${one} s, $(rate "$one" 1) files/s per core"
echo "  --json --jobs 2            ${two} s, $(rate "$two" 2) files/s per core," \
     "$(echo "scale=2; $one / $two" | bc)x the one-core rate (target at least 1.8x)"
