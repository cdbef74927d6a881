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

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEVOLA_SANITIZE=ON \
  -DPEVOLA_GUI=OFF >/dev/null
tests=(test_docmodel test_docfiles test_settings test_interp test_pdf test_view test_measure
       test_sound_rules test_language_tables test_installer test_eps test_text)
cmake --build "$build" -j"$(nproc)" --target "${tests[@]}"

# libgs itself is not instrumented; what it keeps until exit is not ours to report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/scripts/asan-leaks.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${tests[@]}"; do
  echo "-- $t"
  "$build/bin/$t" || { echo "-- $t FAILED"; status=1; }
done
exit $status
