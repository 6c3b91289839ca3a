#!/usr/bin/env bash
# Installs the Debian packages Vorex needs to build, test and make its content. As root it runs
# apt-get update once and installs what is missing; otherwise it prints the command and stops.
# "install-deps.sh fuzz" adds what make fuzz needs: clang and its libFuzzer and sanitizer runtimes.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libopenmpt-dev zlib1g-dev libpng-dev
  libcairo2-dev libfreetype-dev fontconfig
  fonts-dejavu-core fonts-bebas-neue fonts-league-spartan fonts-comfortaa
  libgtest-dev libgmock-dev libbenchmark-dev libxmp-dev
  ffmpeg console-data
  tesseract-ocr tesseract-ocr-eng
  libinstpatch-dev fluid-soundfont-gm
)
if [[ "${1:-}" == fuzz ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "vorex needs these packages; install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
