#!/usr/bin/env bash
# Runs the interpreter driver's and the document model's tests in an AddressSanitizer and
# UndefinedBehaviorSanitizer build (build-asan at the top of the tree, no GUI). The
# interpreter tests include the stress run of random requests in both threading modes.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-asan

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEVOLA_SANITIZE=ON \
  -DPEVOLA_GUI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target test_interp test_docmodel

# libgs itself is not instrumented; what it keeps until exit is not ours to report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/scripts/asan-leaks.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build/bin/test_interp"
"$build/bin/test_docmodel"
