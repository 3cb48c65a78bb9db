#!/usr/bin/env bash
# Batch throughput: a folder of COUNT traces (copies of the real samples and
# of the bundled synthetic example) analysed by one `tracesift --json` run
# against one plain `tracesift` process per file, one after another.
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

start=$(date +%s.%N)
for f in "$folder"/*.sor; do "$exe" "$f" >/dev/null 2>&1 || true; done
plain=$(echo "$(date +%s.%N) - $start" | bc)
start=$(date +%s.%N)
"$exe" --json "$folder"/*.sor >/dev/null || true
batch=$(echo "$(date +%s.%N) - $start" | bc)
echo "$count traces from ${#sources[@]} sources: one process per file ${plain} s," \
     "--json batch ${batch} s, speed-up $(echo "scale=2; $plain / $batch" | bc)x"
