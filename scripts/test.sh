#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the project and runs its tests.
#   scripts/test.sh             build in build/, run all tests (unit + integration)
#   scripts/test.sh --sanitize  build in build-asan/ with ASan+UBSan, run the unit tests
#                               and the filter's end-to-end tests
#   scripts/test.sh --tsan      build the backend in build-tsan/ with ThreadSanitizer, run
#                               the cancel and two-handle tests (unit and end to end)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTESSEL_SANITIZE=ON -DTESSEL_WERROR=ON
  cmake --build build-asan -j"$jobs"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir build-asan -L unit --output-on-failure -j"$jobs"
  # The filter end to end with the sanitized binary (real snmpd, cupsd and
  # the simulated printer, as in the main pass).
  ctest --test-dir build-asan -L integration -R 'filter_|cups_|ppd_' --output-on-failure
elif [ "${1:-}" = "--tsan" ]; then
  # The sessions' threads: a cancel thread per session, cancels from other
  # threads and signal handlers, two handles scanning at once. Only what
  # these tests need is built; any race report fails the test. The streamed
  # page and the read pump of a polled page have reading threads of their
  # own: their tests are in the pass too.
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_TSAN=ON -DTESSEL_BUILD_BENCH=OFF
  cmake --build build-tsan -j"$jobs" --target sane-tessel tessel-sane-conformance backend_unit_tests \
    tessel-scanpage
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  # (Conformance.EveryDeviceKind, one handle at a time, is left out: its
  # decoding takes over ten minutes under ThreadSanitizer, and the checker
  # below runs the same checks against every simulated model.)
  ctest --test-dir build-tsan -L unit -R 'Cancel|IOCommSessions|EntryPoints\.|Conformance\.ScannerFaults|Streamed|NonBlocking|ReadPump' \
    --output-on-failure -j"$jobs"
  # The checker only (scanimage is not built with ThreadSanitizer): every
  # model's cancel in the middle of a page, the two-handle checks, pages
  # read poll-driven through the read pump, and the cancel of a stalled page
  # (blocking and polled).
  TESSEL_PAIRS_ONLY=1 ctest --test-dir build-tsan -L integration \
    -R 'sane_conformance_test|sane_options_test|sane_options_net_test|usb_polled_pages_test|usb_stalled_page_test' \
    --output-on-failure
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_WERROR=ON
  cmake --build build -j"$jobs"
  ctest --test-dir build -L unit --output-on-failure -j"$jobs"
  ctest --test-dir build -L integration --output-on-failure
fi
