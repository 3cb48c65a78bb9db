#!/usr/bin/env bash
# The adaptive detector's cost per file against the classic analysis: every
# SOR file under a folder run both ways in one hyperfine run each (RUNS runs
# after three warm-ups), printed worst first as the ratio of the median
# wall-clock times and of the mean CPU times (user + system), with both
# medians. A file the classic analysis refuses (non-zero status) is marked:
# its classic run stops at the refusal, so its ratio says nothing about the
# analysis. The load average is printed first: figures taken while other
# work runs are noisy. Needs hyperfine and python3.
#
# Usage: bench/adaptive_ratio.sh [TRACESIFT] [FOLDER] [RUNS]
#   TRACESIFT  default build/release/sift/tracesift
#   FOLDER     default TRACE_SAMPLES_DIR or ../shared/samples beside the checkout
#   RUNS       default 20
set -euo pipefail
cd "$(dirname "$0")/.."
exe=$(realpath "${1:-build/release/sift/tracesift}")
folder=${2:-${TRACE_SAMPLES_DIR:-../shared/samples}}
runs=${3:-20}
[ -x "$exe" ] || { echo "missing $exe: build the release preset first"; exit 2; }
[ -d "$folder" ] || { echo "no folder $folder"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
rows=$work/rows
: >"$rows"
while IFS= read -r -d '' file; do
  refused=""
  "$exe" "$file" >/dev/null 2>&1 || refused="classic refuses"
  hyperfine -N -i --style none --warmup 3 --runs "$runs" --export-json "$work/run.json" \
    --command-name classic "$exe '$file'" \
    --command-name adaptive "$exe --detector adaptive '$file'" >/dev/null 2>&1
  python3 - "$work/run.json" "$(basename "$file")" "$refused" >>"$rows" <<'EOF'
import json, sys
classic, adaptive = json.load(open(sys.argv[1]))["results"]
cpu = lambda r: r["user"] + r["system"]
print("%.2f\t%.2f\t%.1f\t%.1f\t%s\t%s" % (adaptive["median"] / classic["median"],
      cpu(adaptive) / cpu(classic), classic["median"] * 1e3, adaptive["median"] * 1e3,
      sys.argv[2], sys.argv[3]))
EOF
done < <(find "$folder" -iname '*.sor' -print0 | sort -z)
printf 'wall\tcpu\tclassic ms\tadaptive ms\tfile\n'
sort -t$'\t' -k1,1 -rn "$rows"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
