#!/usr/bin/env bash
# Runs two builds of the three programs over the same trace files and
# reports every difference in what they print, their statuses and the files
# they write: the plain report, the JSON rows of both detectors and the
# picture of tracesift, PSin from tracepack, the SOR file from traceunpack.
#
#   tools/compare_builds.sh OLD_BUILD NEW_BUILD [FILE_OR_FOLDER...]
#
# A build folder holds sift/tracesift (or sift/app/tracesift), pack/tracepack
# and unpack/traceunpack. Without files, the samples beside the checkout and
# the bundled example are used. Exits 1 when anything differs.
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: $0 OLD_BUILD NEW_BUILD [FILE_OR_FOLDER...]"; exit 2; }
old=$1 new=$2
shift 2
inputs=("$@")
[ ${#inputs[@]} -gt 0 ] || inputs=(../shared/samples examples/demo.sor)

program() {  # program BUILD NAME
  local p
  for p in "$1/sift/app/$2" "$1/sift/$2" "$1/pack/$2" "$1/unpack/$2"; do
    [ -x "$p" ] && { echo "$p"; return; }
  done
  echo "no $2 in $1" >&2
  exit 2
}

files=()
for input in "${inputs[@]}"; do
  if [ -d "$input" ]; then
    while IFS= read -r f; do files+=("$f"); done < <(find "$input" -type f -iname '*.sor' | sort)
  else
    files+=("$input")
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Each side runs in its own folder under the same program name, so what the
# programs print of argv[0] and of relative paths is the same.
# Both sides run in the same folder, which is then renamed for the diff.
run_side() {  # run_side BUILD SIDE FILE
  local build=$1 side=$2 file=$3 dir="$scratch/run"
  rm -rf "$dir" "${scratch:?}/$side" && mkdir -p "$dir/bin"
  for name in tracesift tracepack traceunpack; do cp "$(program "$build" $name)" "$dir/bin/$name"; done
  (
    cd "$dir" || exit 2
    f=$(realpath "$OLDPWD/$file" 2>/dev/null || echo "$file")
    export TRACE_PSIN_PATH="$dir/PSin"
    bin/tracesift "$f" >sift.out 2>sift.err; echo "sift $?" >status
    bin/tracesift --json "$f" >json.out 2>json.err; echo "json $?" >>status
    bin/tracesift --json --detector adaptive "$f" >adaptive.out 2>adaptive.err; echo "adaptive $?" >>status
    bin/tracesift --plot plot.svg "$f" >plot.out 2>plot.err; echo "plot $?" >>status
    bin/tracepack "$f" >pack.out 2>pack.err; echo "pack $?" >>status
    bin/traceunpack unpacked.sor >unpack.out 2>unpack.err; echo "unpack $?" >>status
    rm -rf bin
  )
  mv "$dir" "$scratch/$side"
}

differ=0
for file in "${files[@]}"; do
  run_side "$old" old "$file"
  run_side "$new" new "$file"
  if ! diff -r "$scratch/old" "$scratch/new" >"$scratch/diff" 2>&1; then
    differ=$((differ + 1))
    echo "DIFFERS: $file"
    head -n 20 "$scratch/diff"
  fi
done
echo "${#files[@]} files compared, $differ differ"
[ "$differ" -eq 0 ]
