#!/bin/sh
# Installs what building, testing and running Листорик need on Debian 12 (as root), only what
# is missing, then the npm packages of the UI from package-lock.json.
set -eu
cd "$(dirname "$0")/.."

PACKAGES="
  cmake ninja-build g++ pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev libdbusmenu-glib-dev libkeybinder-3.0-dev libbrotli-dev nlohmann-json3-dev
  libfontconfig-dev
  libgtest-dev libgmock-dev libbenchmark-dev g++-mingw-w64-x86-64-posix
  gsettings-desktop-schemas fonts-noto-color-emoji
  xvfb xauth dbus dbus-x11 x11-utils xdotool imagemagick openbox
  libxtst-dev libxdamage-dev libxfixes-dev libxcomposite-dev python3-xlib gnote xpad
  librsvg2-bin desktop-file-utils appstream lintian dpkg-dev
  chromium
  python3 python3-pytest python3-gi
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
# Node.js: the machine's own (20.19 or newer, as Vite needs); Debian's only when there is none.
if ! command -v node >/dev/null 2>&1; then
  missing="$missing nodejs npm"
fi
if [ -n "$missing" ]; then
  echo "installing:$missing"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

node -e 'const [a,b]=process.versions.node.split(".").map(Number); if (a<20||(a===20&&b<19)) { console.error("Node.js "+process.version+" is too old: 20.19 or newer is needed"); process.exit(1) }'

# npm ci replaces node_modules; skip it when the installed tree matches the lock file.
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f node_modules/.listorik-lock ] || [ "$(cat node_modules/.listorik-lock)" != "$lock_sum" ]; then
  npm ci --no-audit --no-fund
  echo "$lock_sum" > node_modules/.listorik-lock
fi
