#!/usr/bin/env bash
# Whole-process measurements of the three programs, each paired in one
# hyperfine run with a baseline command doing the same I/O (cat for the
# analysis; dd bs=1M conv=fsync for the converters, which flush what they
# write), printed as ratios of the median wall-clock times and of the mean CPU
# times (user + system; steadier on a busy machine); then the peak memory of
# tracesift and the analysis time per sample at 512000 points, the page
# faults (first touches of memory) per run of each program, and the batch
# throughput of tracesift --json in files per second per core
# (bench/batch_throughput.sh). The load average is printed first: figures
# taken while other work runs are slower than the programs' own.
#
# Usage: bench/whole_process.sh [build-dir] [runs]
#   build-dir  a build of the bench preset (default: build/bench)
#   runs       hyperfine runs per command (default: 30)
# The largest real sample (235028 points) is read from TRACE_SAMPLES_DIR or
# ../shared/samples beside the checkout; without it a synthetic trace of the
# same length stands in. Needs hyperfine, python3 and GNU time.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/bench}" && pwd)
runs=${2:-30}
sift=$build/sift/tracesift
pack=$build/pack/tracepack
unpack=$build/unpack/traceunpack
for program in "$sift" "$pack" "$unpack" "$build/bench/make_long_trace"; do
  [ -x "$program" ] || { echo "missing $program: build the bench preset first"; exit 2; }
done

# Scratch files live beside the build, on the disk the programs normally write to.
work=$(mktemp -d "$build/whole-process.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRACE_PSIN_PATH=$work/PSin

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores)"
sample=${TRACE_SAMPLES_DIR:-$here/../shared/samples}/extra/groupfusion_6-17.sor
if [ -f "$sample" ]; then
  echo "trace: $sample"
else
  sample=$work/sample.sor
  "$build/bench/make_long_trace" 235028 "$sample"
  echo "trace: real sample absent, synthetic trace of 235028 points instead"
fi
long=$work/long.sor
"$build/bench/make_long_trace" 512000 "$long"

# The PSin file traceunpack reads: the converted trace.
"$pack" "$sample" >/dev/null || true
cp "$TRACE_PSIN_PATH" "$work/psin.copy"

pair() {  # name, program command, baseline command
  hyperfine -N -i --style none --warmup 5 --runs "$runs" --export-json "$work/$1.json" \
    "$2" "$3" >/dev/null 2>&1
}
pair sift "$sift $sample" "cat $sample"
pair sift_long "$sift $long" "cat $long"
pair pack "$pack $sample" "dd if=$sample of=$work/copy bs=1M conv=fsync status=none"
pair unpack "$unpack $work/out.sor" "dd if=$work/psin.copy of=$work/copy bs=1M conv=fsync status=none"

# One figure of GNU time (format $1) for one run of the command after it; the
# figure goes to a file of its own, apart from the command's own output.
measure() {
  local format=$1
  shift
  /usr/bin/time -o "$work/measure" -f "$format" "$@" >/dev/null 2>&1 || true
  tail -1 "$work/measure"
}
peak_kb=$(measure %M "$sift" "$long")
sample_peak_kb=$(measure %M "$sift" "$sample")

# Page faults per run (the fewest of five runs; each first touch of a page is
# one, and so is each page made present on request), for each program and its
# baseline command.
faults() {
  local best="" n
  for _ in 1 2 3 4 5; do
    n=$(measure %R "$@")
    if [ -z "$best" ] || [ "$n" -lt "$best" ]; then best=$n; fi
  done
  echo "$best"
}
fault_counts="$(faults "$sift" "$sample") $(faults cat "$sample")"
fault_counts+=" $(faults "$pack" "$sample") $(faults "$unpack" "$work/out.sor")"
fault_counts+=" $(faults "$sift" "$long")"

per_sample=""
if [ -x "$build/bench/trace_bench" ]; then
  per_sample=$("$build/bench/trace_bench" --benchmark_filter='^wholeAnalysis/512000$' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json |
    python3 -c 'import json,sys
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") == "median": print("%.1f" % (b["sec_per_sample"] * 1e9))')
fi

input_kb=$(( $(stat -c %s "$long") / 1024 ))
sample_kb=$(( $(stat -c %s "$sample") / 1024 ))
python3 - "$work" "$runs" "$peak_kb" "$per_sample" "$input_kb" "$sample_peak_kb" "$sample_kb" \
  $fault_counts <<'PY'
import json, sys
work, runs, peak_kb, per_sample, input_kb, sample_peak_kb, sample_kb = sys.argv[1:8]
sift_faults, cat_faults, pack_faults, unpack_faults, long_faults = sys.argv[8:13]
def times(name):
    r = json.load(open(f"{work}/{name}.json"))["results"]
    wall = [x["median"] * 1e3 for x in r]
    cpu = [(x["user"] + x["system"]) * 1e3 for x in r]
    return wall, cpu
rows = [("tracesift, largest sample", "cat", "sift", 3.0),
        ("tracesift, 512000 points", "cat", "sift_long", 2.5),
        ("tracepack, largest sample", "dd fsync", "pack", 1.5),
        ("traceunpack of its PSin", "dd fsync", "unpack", 1.5)]
print(f"{runs} runs of each command, paired with its baseline in one hyperfine run")
print(f"{'run':27} {'wall ms':>8} {'ref':>8} {'ms':>7} {'ratio':>6} | {'cpu ms':>7} {'ref ms':>7} {'ratio':>6} | target")
for label, ref, name, target in rows:
    (wp, wr), (cp, cr) = times(name)
    print(f"{label:27} {wp:8.2f} {ref:>8} {wr:7.2f} {wp / wr:5.2f}x | {cp:7.2f} {cr:7.2f} {cp / cr:5.2f}x | <= {target}x")
for label, peak, size in (("tracesift peak memory, largest sample", sample_peak_kb, sample_kb),
                          ("tracesift peak memory, 512000 points", peak_kb, input_kb)):
    memory_target = (2.5 * int(size) + 4096) / 1024
    print(f"{label:40} {int(peak) / 1024:6.1f} MB   "
          f"target <= {memory_target:.1f} MB (2.5 x input + 4 MB)")
print(f"page faults per run: tracesift {sift_faults} (cat {cat_faults}), tracepack {pack_faults}, "
      f"traceunpack {unpack_faults}; tracesift at 512000 points {long_faults}")
if per_sample:
    print(f"{'analysis per sample, 512000 points':40} {per_sample:>6} ns   target <= 30 ns")
PY
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "batch throughput:"
bash "$here/bench/batch_throughput.sh" "$sift" 8 5 | sed 's/^/  /'
