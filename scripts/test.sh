#!/usr/bin/env bash
# Builds the project and runs its tests.
#   scripts/test.sh             build in build/, run all tests (unit + integration)
#   scripts/test.sh --sanitize  build in build-asan/ with ASan+UBSan, run the unit tests
#                               and the filter's end-to-end tests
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
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_WERROR=ON
  cmake --build build -j"$jobs"
  ctest --test-dir build -L unit --output-on-failure -j"$jobs"
  ctest --test-dir build -L integration --output-on-failure
fi
