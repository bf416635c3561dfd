#!/usr/bin/env bash
# Installs what is missing, builds the plug-in bundle and its command-line host, and renders
# a voice through the built plug-in:
#   scripts/run.sh [render options] [IN.wav] [OUT.wav]
# With no arguments it renders the built-in demo voice to out/tessivane-demo.wav.
# (build/run/bin/tessivane-render --help lists the options.)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTESSIVANE_BUILD_TESTS=OFF -DTESSIVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/run -j "$(nproc)"

if [ $# -eq 0 ]; then
  mkdir -p out
  set -- out/tessivane-demo.wav
fi
exec build/run/bin/tessivane-render --plugin build/run/Tessivane.vst3 "$@"
