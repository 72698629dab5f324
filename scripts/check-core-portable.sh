#!/bin/sh
# Compiles every platform-free host source (host/core/*.cpp) for Windows with MinGW-w64, to
# keep POSIX and toolkit headers out of them. Only a syntax check: nothing is linked.
# The header-only JSON library and the Brotli headers are taken from this machine through a
# folder that holds just them, so no Linux system header can stand in for a Windows one.
# The build's own definitions (version, installed path) are given stand-in values.
set -eu
cd "$(dirname "$0")/.."
CXX=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "check-core-portable: $CXX not found (Debian package g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi
inc=$(mktemp -d)
trap 'rm -rf "$inc"' EXIT
for dir in nlohmann brotli; do
  for base in /usr/include /usr/local/include; do
    if [ -d "$base/$dir" ]; then
      ln -s "$base/$dir" "$inc/$dir"
      break
    fi
  done
  [ -e "$inc/$dir" ] || { echo "check-core-portable: headers of $dir not found" >&2; exit 1; }
done
status=0
for src in host/core/*.cpp; do
  if ! "$CXX" -std=c++20 -fsyntax-only -Wall -Wextra -Wno-missing-field-initializers \
      -DLISTORIK_VERSION='"0.0.0"' -DLISTORIK_INSTALLED_EXECUTABLE='"/usr/bin/listorik"' \
      -Ihost -isystem "$inc" "$src"; then
    echo "check-core-portable: $src does not compile for Windows" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "check-core-portable: every host/core source compiles for Windows"
exit "$status"
