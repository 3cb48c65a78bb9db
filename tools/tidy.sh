#!/usr/bin/env bash
# clang-tidy over the sources and tests of a configured build (default
# build/release, made by `cmake --preset release`). Prints every warning and
# fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure the build first (cmake --preset release)"
  exit 2
fi
tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14 || true)
[ -n "$tidy" ] || { echo "run-clang-tidy not found (package clang-tidy)"; exit 2; }
log="$build/clang-tidy.log"
start=$(date +%s)
"$tidy" -p "$build" -j "$(nproc)" -quiet "$PWD/(formats|runtime|sift|pack|unpack|tools|tests)/" >"$log" 2>&1 || true
warnings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E "(warning|error):" | sort -u || true)
files=$(grep -c '"file"' "$build/compile_commands.json")
if [ -n "$warnings" ]; then
  echo "$warnings"
  echo "clang-tidy: $(echo "$warnings" | wc -l) warnings (log: $log)"
  exit 1
fi
echo "clang-tidy: quiet over $files files in $(( $(date +%s) - start )) s"
