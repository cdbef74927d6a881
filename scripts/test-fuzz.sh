#!/usr/bin/env bash
# Fuzzes the DSC scanner for a bounded time in its own clang build (build-fuzz at the top of
# the tree), seeded with the scanner's test fixtures. Exits non-zero when the fuzzer finds a
# crash, a sanitizer report or a broken index invariant.
#   FUZZ_SECONDS  run time (default 60)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-fuzz
seconds=${FUZZ_SECONDS:-60}

. "$here/scripts/run_parallel.sh"

started=$(date +%s)
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPEVOLA_FUZZ=ON -DPEVOLA_GUI=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_psscan
stage_note "fuzz build: $(seconds_since "$started")"

work=$(mktemp -d "${TMPDIR:-/tmp}/pevfuzzXXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build/fuzz-artifacts"
# New inputs go to the scratch corpus; the committed fixtures are only read.
# The fuzzer's own log (with its long dictionary) goes to a file; its end is shown, all of it
# when something was found.
log=$build/fuzz.log
if "$build/bin/fuzz_psscan" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/fuzz-artifacts/" -print_final_stats=1 \
  "$work/corpus" "$here/tests/data/docmodel" >"$log" 2>&1; then
  grep -v -E '^"|^###### ' "$log" | tail -n 8
else
  status=$?
  cat "$log"
  echo "fuzz_psscan found a fault (exit $status); inputs are in $build/fuzz-artifacts" >&2
  exit "$status"
fi
