#!/usr/bin/env bash
# Runs the tests where the window side and the interpreter thread meet in a ThreadSanitizer
# build (build-tsan at the top of the tree, no GUI): the window side reading the document
# while the interpreter thread replaces it, and the interpreter driver's threaded cases,
# stress run included. libgs itself is not instrumented.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-tsan

. "$here/scripts/run_parallel.sh"

started=$(date +%s)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEVOLA_TSAN=ON \
  -DPEVOLA_GUI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target test_view_threads test_interp
stage_note "tsan build: $(seconds_since "$started")"

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/tsan.supp}
started=$(date +%s)
status=0
run_parallel 2 "$build/bin" 'test_interp:*Threaded*' test_view_threads || status=1
stage_note "tsan tests, two at a time: $(seconds_since "$started")"
exit $status
