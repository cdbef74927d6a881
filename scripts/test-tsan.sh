#!/usr/bin/env bash
# Runs the tests where the window side and the interpreter thread meet in a ThreadSanitizer
# build (build-tsan at the top of the tree, no GUI): the window side reading the document
# while the interpreter thread replaces it, and the interpreter driver's threaded cases,
# stress run included. libgs itself is not instrumented.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-tsan

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEVOLA_TSAN=ON \
  -DPEVOLA_GUI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target test_view_threads test_interp

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/tsan.supp}
status=0
echo "-- test_view_threads"
"$build/bin/test_view_threads" || { echo "-- test_view_threads FAILED"; status=1; }
echo "-- test_interp (threaded)"
"$build/bin/test_interp" --gtest_filter='*Threaded*' || { echo "-- test_interp FAILED"; status=1; }
exit $status
