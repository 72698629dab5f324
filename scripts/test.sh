#!/bin/sh
# Sets up, builds and runs every test suite through ctest. Starts its own X server when no
# DISPLAY is set (the application tests need one).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT INT TERM
if [ -z "${DISPLAY:-}" ]; then
  n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  i=0
  while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  export DISPLAY=":$n"
fi
export NO_AT_BRIDGE=1

ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure "$@"
