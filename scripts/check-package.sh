#!/bin/sh
# Builds the Debian package and checks it as a distribution would: the launcher entry with
# desktop-file-validate, the AppStream metadata with appstreamcli, the whole package with
# lintian (errors fail, warnings are printed). Also checks what the package holds.
# Usage: scripts/check-package.sh [build dir]
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
deb=$(BUILD_DIR="$BUILD_DIR" scripts/package.sh | tail -n 1)
echo "package: $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
dpkg-deb -x "$deb" "$work/root"

fail=0
for f in usr/bin/listorik \
         usr/share/applications/ru.listorik.app.desktop \
         usr/share/metainfo/ru.listorik.app.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/ru.listorik.app.svg \
         usr/share/doc/listorik/copyright usr/share/doc/listorik/changelog.gz; do
  [ -e "$work/root/$f" ] || { echo "missing from the package: /$f"; fail=1; }
done
for size in 16 24 32 48 64 128 256; do
  png="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/ru.listorik.app.png"
  if [ ! -e "$png" ]; then echo "missing icon ${size}px"; fail=1; continue; fi
  got=$(identify -format '%wx%h' "$png")
  [ "$got" = "${size}x${size}" ] || { echo "icon ${size}px is $got"; fail=1; }
done

# The dependencies are computed from the executable: the toolkit and the web engine are there.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case "$depends" in *libwebkit2gtk-4.1*) ;; *) echo "Depends lacks the web engine"; fail=1 ;; esac
case "$depends" in *libgtk-3*) ;; *) echo "Depends lacks GTK"; fail=1 ;; esac

# The installed program reports its version without a display.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/listorik" --version)
expected="Листорик $(dpkg-deb -f "$deb" Version)"
[ "$version" = "$expected" ] || { echo "--version printed '$version', expected '$expected'"; fail=1; }

desktop-file-validate "$work/root/usr/share/applications/ru.listorik.app.desktop" || fail=1
appstreamcli validate --no-net --explain "$work/root/usr/share/metainfo/ru.listorik.app.metainfo.xml" || fail=1

# Errors fail the check; warnings and notes are only shown.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -q '^E: ' "$work/lintian.txt"; then echo "lintian reports errors"; fail=1; fi

[ "$fail" -eq 0 ] && echo "package checks passed"
exit "$fail"
