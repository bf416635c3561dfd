#!/usr/bin/env bash
# Builds the plug-in bundle and runs the whole phrase table through it: sung phrases (five
# vowels, 0.3 and 0.6 s notes, 44.1, 48 and 96 kHz) corrected in every latency profile and
# both characters, measured with the reference estimator. Prints one line of figures per case
# and a summary per character and profile; exits with 1 when a case is outside its limits.
#   scripts/phrase-table.sh [--mode 0|1] [--profile 0|1|2] [--rate HZ] [--seconds S]
#                           [--vowel a|e|i|o|u] [--sung] [--notes] [--trace] [--bundle PATH]
# TESSIVANE_JOBS sets the parallel build jobs and the cases rendered at once (default: every
# core). A full run takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${TESSIVANE_JOBS:-$(nproc)}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs" --target tessivane-phrase-table
exec build/release/bin/tessivane-phrase-table --jobs "$jobs" "$@"
