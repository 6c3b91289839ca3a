#!/usr/bin/env bash
# Builds the libraries of the browser page with emscripten from Debian's source packages of the
# versions the native build links (libopenmpt, so that the page plays the music with the same
# code, and zlib), into OUT:
#   OUT/include/   the public headers        OUT/lib/libopenmpt.a, OUT/lib/libz.a
# Each library is built once: a later run that finds it does nothing for it. Nothing is fetched
# but the source packages (apt-get source, which needs a deb-src line: tools/install-deps.sh adds
# one); emscripten's ports are not used. Usage: build-libs.sh OUT
set -euo pipefail
out=$(realpath -m "${1:?usage: build-libs.sh OUT}")
mkdir -p "$out/include" "$out/lib" "$out/src"

# fetch PACKAGE: unpacks Debian's source of the installed PACKAGE-dev's version into $src.
fetch() {
  local package=$1 version
  version=$(dpkg-query -W -f='${Version}' "$2" 2>/dev/null || true)
  [[ -n "$version" ]] || { echo "build-libs: $2 is not installed" >&2; exit 1; }
  src="$out/src/$package-$version"
  [[ -d "$src" ]] && return
  echo "fetching Debian's source of $package $version"
  (cd "$out/src" && apt-get source --download-only "$package=$version" >/dev/null 2>&1) || {
    echo "build-libs: apt-get source $package=$version failed (no deb-src line? run tools/install-deps.sh)" >&2
    exit 1
  }
  (cd "$out/src" && dpkg-source -x "${package}_${version#*:}.dsc" "$package-$version.tmp" >/dev/null 2>&1 &&
   mv "$package-$version.tmp" "$package-$version")
}

# compile NAME COMPILER FLAGS... -- SOURCES...: one object per source (kept, so an interrupted build
# goes on where it stopped), then OUT/lib/libNAME.a.
compile() {
  local name=$1 compiler=$2; shift 2
  local flags=() sources=()
  while [[ $1 != -- ]]; do flags+=("$1"); shift; done
  shift
  sources=("$@")
  mkdir -p "$out/obj/$name"
  echo "compiling $name for the browser (${#sources[@]} files, once)"
  export SRC="$src" OBJ="$out/obj/$name" COMPILER="$compiler" FLAGS="${flags[*]}"
  printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I{} sh -c '
    obj="$OBJ/$(echo "$1" | tr / _).o"
    [ -f "$obj" ] && exit 0
    $COMPILER $FLAGS -c "$SRC/$1" -o "$obj.tmp" && mv "$obj.tmp" "$obj"
  ' sh {} || true
  local s
  for s in "${sources[@]}"; do
    [[ -f "$out/obj/$name/$(echo "$s" | tr / _).o" ]] || { echo "build-libs: $name: $s did not compile" >&2; exit 1; }
  done
  rm -f "$out/lib/lib$name.a.tmp"
  emar rcs "$out/lib/lib$name.a.tmp" "$out/obj/$name"/*.o
  mv "$out/lib/lib$name.a.tmp" "$out/lib/lib$name.a"
}

if [[ ! -f "$out/lib/libz.a" ]]; then
  fetch zlib zlib1g-dev
  mapfile -t sources < <(cd "$src" && ls *.c)
  compile z emcc -O2 -w -- "${sources[@]}"
  cp "$src/zlib.h" "$src/zconf.h" "$out/include/"
fi

if [[ ! -f "$out/lib/libopenmpt.a" ]]; then
  fetch libopenmpt libopenmpt-dev
  # The library's own sources: everything but its tests, examples and the command-line player.
  mapfile -t sources < <(cd "$src" && find common sounddsp soundlib src libopenmpt -name '*.cpp' \
    ! -name 'libopenmpt_test.cpp' ! -path '*/test/*' | sort)
  # It reports failed reads with C++ exceptions: they must be caught, not abort the page.
  compile openmpt em++ -O2 -std=c++17 -fexceptions -DLIBOPENMPT_BUILD -DNDEBUG \
    -I"$src" -I"$src/src" -I"$src/common" -I"$src/build/svn_version" -w -- "${sources[@]}"
  mkdir -p "$out/include/libopenmpt"
  cp "$src"/libopenmpt/libopenmpt.h "$src"/libopenmpt/libopenmpt_config.h "$src"/libopenmpt/libopenmpt_version.h \
     "$out/include/libopenmpt/"
fi
