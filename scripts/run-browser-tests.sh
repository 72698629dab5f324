#!/bin/sh
# Browser end-to-end tests (tests/browser/*.test.*) against the built UI; passes when the
# directory holds no test yet.
set -e
cd "$(dirname "$0")/.."
if [ -z "$(find tests/browser -name '*.test.*' 2>/dev/null | head -n 1)" ]; then
  echo "no browser tests yet"
  exit 0
fi
exec node --test tests/browser/
