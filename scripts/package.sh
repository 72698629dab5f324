#!/bin/sh
# Builds the Debian package build/listorik_<version>_<arch>.deb from the build tree (building
# whatever is out of date first). Install it with: apt install ./build/listorik_*.deb
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR" --target listorik desktop_files
rm -f "$BUILD_DIR"/listorik_*.deb
(cd "$BUILD_DIR" && cpack -G DEB -C RelWithDebInfo >/dev/null)
ls "$BUILD_DIR"/listorik_*.deb
