#!/usr/bin/env bash
# Installs the Debian packages Vorex needs to build, test and make its content. As root it runs
# apt-get update once and installs what is missing; otherwise it prints the command and stops.
# "install-deps.sh fuzz" adds what make fuzz needs: clang and its libFuzzer and sanitizer runtimes.
# The browser page (make web, make test-web) needs emscripten, chromium, node with npm, and the
# source packages of libopenmpt and zlib, for which a deb-src line for bookworm is added.
# The install tests validate the man pages, desktop entry and app metadata with man,
# desktop-file-validate and appstreamcli; make deb and make test-package need debhelper and lintian.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libopenmpt-dev zlib1g-dev libpng-dev
  libcairo2-dev libfreetype-dev fontconfig
  fonts-dejavu-core fonts-dejavu-extra fonts-bebas-neue fonts-league-spartan fonts-comfortaa
  libgtest-dev libgmock-dev libbenchmark-dev libxmp-dev
  ffmpeg console-data
  xvfb x11-utils
  tesseract-ocr tesseract-ocr-eng
  libinstpatch-dev fluid-soundfont-gm libsndfile1-dev hydrogen-drumkits
  emscripten node-acorn chromium nodejs dpkg-dev
  man-db desktop-file-utils appstream debhelper lintian
)
# Node from another source may bring its own npm; Debian's node needs the npm package.
command -v npm >/dev/null || packages+=(npm)
if [[ "${1:-}" == fuzz ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

# apt-get source needs a deb-src line; the sources are deb822 files in /etc/apt/sources.list.d.
SourcesFile=/etc/apt/sources.list.d/vorex-deb-src.sources
need_update=0
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "vorex needs a deb-src line for apt-get source; as root, write $SourcesFile with:" >&2
    printf '  Types: deb-src\n  URIs: http://deb.debian.org/debian\n  Suites: bookworm\n  Components: main\n' >&2
    exit 1
  fi
  cat > "$SourcesFile" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  [[ $need_update -eq 1 ]] && apt-get update -qq
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "vorex needs these packages; install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
