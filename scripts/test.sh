#!/usr/bin/env bash
# Installs what is missing, builds Tessivane and runs every test:
#   0. the formatting check (scripts/check-format.sh: every C++ file as .clang-format says),
#   1. the optimised build with all unit and integration tests (benchmarks are built, not run),
#   2. the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer (with the
#      float-to-integer overflow check),
#   3. the concurrency stress tests under ThreadSanitizer,
#   4. every fuzz target for a minute under AddressSanitizer and UndefinedBehaviorSanitizer
#      (scripts/fuzz.sh, clang's libFuzzer in build/fuzz).
# TESSIVANE_JOBS limits the parallel build and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

echo "== Formatting"
scripts/check-format.sh

jobs=${TESSIVANE_JOBS:-$(nproc)}
export GTEST_COLOR=no
export CTEST_OUTPUT_ON_FAILURE=1

echo "== Release build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --timeout 900

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=$root/scripts/asan.supp
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTESSIVANE_SANITIZE=address,undefined,float-cast-overflow -DTESSIVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --timeout 1800 -LE nosan

echo "== ThreadSanitizer"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTESSIVANE_SANITIZE=thread -DTESSIVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target tsan_tests
ctest --test-dir build/tsan -j "$jobs" --timeout 900 -L tsan

echo "== Fuzzing (libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer)"
scripts/fuzz.sh 60

echo "All tests passed."
