#!/usr/bin/env bash
# Runs the programs whose counts the release program is optimized from (make build), by a
# program built with counters: the benchmarks, whose time goes to the evaluator, the series,
# the strings and the maps as a script's does, and the examples that read, parse and write
# files as users' scripts do (not the chart, whose drawing needs the GUI's libraries and
# fonts). The counts of an earlier run are dropped first, so that they always describe the
# sources being built. A program that fails fails the build.
# Usage: scripts/train-profile.sh ZUV PROFILE_DIR
set -euo pipefail
zuv=$(realpath "$1")
dir=$2
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$dir"
mkdir -p "$dir"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Each program in its folder, with its arguments; what it printed is shown when it fails.
run() {
  local folder=$1
  shift
  if ! (cd "$folder" && "$zuv" "$@") > "$log" 2>&1; then
    echo "train-profile: $* failed (in $folder):" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}
for name in fib loop calls append strings strbuild chars find mapput object foreach sort blocks parse; do
  run "$root/bench" "$name.zuv"
done
run "$root/examples" csv-to-json.zuv data/books.csv
run "$root/examples" log-report.zuv data/server.log
run "$root/examples" file-walker.zuv data
