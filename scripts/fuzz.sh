#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer,
# in build/fuzz) and runs every one of them for a bounded time:
#   scripts/fuzz.sh                          every target for 60 seconds (what CI runs)
#   scripts/fuzz.sh 3600                     every target for an hour
#   scripts/fuzz.sh 600 uidesc_fuzzer ...    the named targets for ten minutes each
# TESSIVANE_JOBS limits the parallel build jobs and the targets run at once (default: every core).
# Each run starts from the target's seed corpus in the repository, which it only reads, and from
# what earlier runs found in build/fuzz/corpus/<target>, where it adds what it finds. An input that
# breaks a target is kept in build/fuzz/artifacts/<target>/; the logs are in build/fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [seconds per target] [target...]" >&2
  exit 2
fi
jobs=${TESSIVANE_JOBS:-$(nproc)}
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTESSIVANE_FUZZ=ON \
      -DTESSIVANE_BUILD_TESTS=OFF -DTESSIVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzzers

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

mkdir -p "$build/logs"
names=()
declare -A program corpus dict
while IFS='|' read -r name exe seeds dictionary; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then
    continue
  fi
  names+=("$name")
  program[$name]=$exe
  corpus[$name]=$seeds
  dict[$name]=$dictionary
done < "$build/fuzzers.txt"
if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz target to run (known: $(cut -d'|' -f1 "$build/fuzzers.txt" | tr '\n' ' '))" >&2
  exit 2
fi

run_one() {
  local name=$1
  local work="$build/corpus/$name" artifacts="$build/artifacts/$name"
  mkdir -p "$work" "$artifacts"
  local options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -print_final_stats=1
                 -artifact_prefix="$artifacts/")
  if [ -n "${dict[$name]}" ]; then
    options+=(-dict="${dict[$name]}")
  fi
  local result=0
  "${program[$name]}" "${options[@]}" "$work" "${corpus[$name]}" >"$build/logs/$name.log" 2>&1 || result=$?
  echo "$result" >"$build/logs/$name.status"
}

echo "Fuzzing ${#names[@]} targets for ${seconds} s each, ${jobs} at a time"
for name in "${names[@]}"; do
  rm -f "$build/logs/$name.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_one "$name" &
done
wait
declare -A status
for name in "${names[@]}"; do
  status[$name]=$(cat "$build/logs/$name.status" 2>/dev/null || echo 99)
done

failed=0
printf '%-26s %14s %8s %8s  %s\n' target inputs cov features result
for name in "${names[@]}"; do
  log="$build/logs/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  if [ "${status[$name]}" -ne 0 ]; then
    result="FAILED (exit ${status[$name]})"
    failed=1
  fi
  printf '%-26s %14s %8s %8s  %s\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
if [ "$failed" -ne 0 ]; then
  for name in "${names[@]}"; do
    if [ "${status[$name]}" -ne 0 ]; then
      echo "== $name: the last lines of $build/logs/$name.log; the input is in $build/artifacts/$name/"
      tail -n 60 "$build/logs/$name.log"
    fi
  done
  exit 1
fi
echo "Fuzzing passed."
