#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tessivane need.
# Only packages that are missing are installed; nothing happens when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  juce-modules-source-data
  libcairo2-dev libexpat1-dev libpng-dev libfontconfig1-dev libfreetype-dev
  libx11-dev libxcb1-dev libxcb-randr0-dev libxkbcommon-x11-dev libxcb-shm0-dev libxcb-xkb-dev libx11-data
  xvfb xauth libxtst-dev x11-xkb-utils
  libsndfile1-dev libfftw3-dev
  fonts-dejavu-core locales
  clang-14 libclang-rt-14-dev clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
