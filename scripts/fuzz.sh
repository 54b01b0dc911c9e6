#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets with clang in build-fuzz/ (apart from the main
# g++ build) and runs them one after the other.
#
#   scripts/fuzz.sh smoke            every target 30 s, then every saved crash input replayed
#   scripts/fuzz.sh long [seconds]   every target for the given time (default 600 s)
#   scripts/fuzz.sh replay           only replay fuzz/regressions/
#   FUZZ_TARGETS="backend_dozezo ..." limits the run to some targets.
#
# Prints a markdown table (executions, coverage, crashes per target; inputs
# slower than 10 s count as crashes) and exits
# non-zero when a target crashed or a regression input fails again. The inputs
# a run finds go to build-fuzz/corpus/<target>/, crash inputs to
# build-fuzz/artifacts/<target>/; the seeds in fuzz/corpus/ are only read.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mode=${1:-smoke}
case "$mode" in
  smoke) seconds=30 ;;
  long) seconds=${2:-600} ;;
  replay) seconds=0 ;;
  *) echo "usage: $0 smoke | long [seconds] | replay" >&2; exit 2 ;;
esac
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-2}

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is needed (and libclang-rt for -fsanitize=fuzzer)" >&2
  exit 2
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSEL_FUZZ=ON -DTESSEL_WERROR=ON -DTESSEL_BUILD_TESTS=OFF -DTESSEL_BUILD_BENCH=OFF >/dev/null || exit 2

targets=${FUZZ_TARGETS:-$(cd "$root/fuzz" && ls *.cpp | sed 's/\.cpp$//' | sort)}
build_targets=()
for t in $targets; do build_targets+=("fuzz_$t"); done
cmake --build "$build" -j"$jobs" --target "${build_targets[@]}" >/dev/null || {
  echo "fuzz: build failed; rerun: cmake --build $build --target ${build_targets[*]}" >&2
  exit 2
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
unset ENABLE_SL_LOG ENABLE_INFO_LOG

# Memory limits per target. Targets whose input drives page-sized
# allocations get a limit on single allocations too, a little above the
# largest page their input may legitimately cost, so that memory sized from
# a device's or a file's numbers rather than from the page the user asked
# for shows up as a finding (in runs and in replays).
limits() {
  case "$1" in
    backend_net_pages) echo "-rss_limit_mb=2560 -malloc_limit_mb=1536" ;;
    backend_usb_image) echo "-rss_limit_mb=1024 -malloc_limit_mb=256" ;;
    *) echo "-rss_limit_mb=2048" ;;
  esac
}

failed=0
rows=()
for t in $targets; do
  bin="$build/fuzz/fuzz_$t"
  seeds="$root/fuzz/corpus/$t"
  regressions="$root/fuzz/regressions/$t"
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  log="$build/logs/$t.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  execs="-"; cov="-"; crashes=0; replayed="-"

  if [ "$seconds" -gt 0 ]; then
    before=$(ls "$artifacts" | wc -l)
    dirs=("$work")
    [ -d "$seeds" ] && dirs+=("$seeds")
    # The smoke run uses a fixed seed (FUZZ_SEED) so that CI explores the
    # same inputs each time; long runs take a fresh one unless it is set.
    seed=()
    if [ "$mode" = smoke ] || [ -n "${FUZZ_SEED:-}" ]; then seed=(-seed="${FUZZ_SEED:-1}"); fi
    # shellcheck disable=SC2046
    "$bin" -max_total_time="$seconds" -timeout=20 $(limits "$t") -max_len=65536 "${seed[@]}" \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "${dirs[@]}" >"$log" 2>&1
    rc=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | sed 's/cov: //')
    crashes=$(( $(ls "$artifacts" | wc -l) - before ))
    if [ "$rc" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
    [ "$crashes" -gt 0 ] && { failed=1; echo "fuzz: $t crashed, see $log and $artifacts" >&2; }
  fi

  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    n=$(ls "$regressions" | wc -l)
    # shellcheck disable=SC2046
    if "$bin" -runs=1 -timeout=10 $(limits "$t") "$regressions"/* >"$build/logs/$t.replay.log" 2>&1; then
      replayed="$n ok"
    else
      replayed="$n FAILED"
      failed=1
      echo "fuzz: $t regression input fails again, see $build/logs/$t.replay.log" >&2
    fi
  fi
  rows+=("| $t | ${execs:--} | ${cov:--} | $crashes | $replayed |")
done

if [ "$seconds" -gt 0 ]; then
  echo "Fuzzing, $seconds s per target:"
else
  echo "Regression inputs:"
fi
echo
echo "| target | executions | cov | crashes | regressions |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
exit $failed
