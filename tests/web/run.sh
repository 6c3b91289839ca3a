#!/usr/bin/env bash
# The page's tests (make test-web): installs the test's npm packages from tests/web's lock file
# into BUILD/web-test when they changed, then drives Debian's chromium over BUILD/web with
# page_test.js. Usage: run.sh BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:?usage: run.sh BUILD}")
work="$build/web-test"
mkdir -p "$work"
command -v chromium >/dev/null || { echo "test-web: chromium is missing (tools/install-deps.sh installs it)" >&2; exit 1; }
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [[ ! -d "$work/node_modules" ]]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
fi
NODE_PATH="$work/node_modules" node "$here/page_test.js" "$build"
