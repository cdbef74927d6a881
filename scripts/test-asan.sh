#!/usr/bin/env bash
# Runs the tests of the core without windows (document model and files, settings, the
# interpreter driver, PDF, the view) in an AddressSanitizer and UndefinedBehaviorSanitizer
# build (build-asan at the top of the tree, no GUI). The interpreter tests include the stress
# run of random requests in both threading modes; the PDF tests read links out of files.
# Measuring, the sound rules and the language tables are checked there too, and the
# installer's steps with its unzip module on hostile and damaged archives; the EPS tools and
# the text tools on documents of real producers.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-asan

. "$here/scripts/run_parallel.sh"

started=$(date +%s)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEVOLA_SANITIZE=ON \
  -DPEVOLA_GUI=OFF >/dev/null
# The longest first, so that the two running at a time end close together.
tests=(test_interp test_eps test_text test_pdf test_installer test_docmodel test_view
       test_docfiles test_settings test_measure test_language_tables test_sound_rules)
cmake --build "$build" -j"$(nproc)" --target "${tests[@]}"
stage_note "asan build: $(seconds_since "$started")"

# libgs itself is not instrumented; what it keeps until exit is not ours to report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/scripts/asan-leaks.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
started=$(date +%s)
status=0
run_parallel 2 "$build/bin" "${tests[@]}" || status=1
stage_note "asan tests, two at a time: $(seconds_since "$started")"
exit $status
