#!/usr/bin/env bash
# Checks the Debian package `make deb` made: lintian over the package and its .changes (no error
# and no warning; a warning kept on purpose goes into debian/vorex.lintian-overrides with its
# reason), then the packaged program unpacked into a folder of its own and run from another one:
# its version is the package's, and it plays the same show, frame for frame, as the program of
# the package's build.
#
#   tools/test-package.sh BUILD_DIR vorex_VERSION_ARCH
set -euo pipefail

build=$(cd "$1" && pwd)
name=$2
version=${name#vorex_}
version=${version%_*}
deb=$build/$name.deb
[[ -f $deb ]] || { echo "test-package: $deb is missing (make deb makes it)" >&2; exit 1; }

echo "== lintian"
lintian --fail-on error,warning --display-info "$build/$name.changes"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
mkdir "$work/elsewhere"
cd "$work/elsewhere"

echo "== the packaged program"
got=$("$work/root/usr/bin/vorex" --version)
[[ $got == "vorex $version" ]] || { echo "test-package: --version says '$got', the package is $version" >&2; exit 1; }
"$work/root/usr/bin/vorex" --capture none --frame-log "$work/packaged.csv" >/dev/null
"$build/deb/vorex" --capture none --frame-log "$work/built.csv" >/dev/null
cmp "$work/packaged.csv" "$work/built.csv"
echo "the packaged program plays the show as built: $(($(wc -l <"$work/packaged.csv") - 1)) frames alike"
