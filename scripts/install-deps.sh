#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the demo need, and
# fetches the sources of the libraries compiled into the programs (scripts/fetch-third-party.sh).
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
packages=(
  build-essential cmake pkg-config git
  libssl-dev zlib1g-dev libsqlite3-dev
  libgtk-3-dev libglib2.0-dev libglib2.0-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick librsvg2-bin fonts-wqy-microhei
  openssl ca-certificates curl binutils tmux tinyproxy
  dpkg-dev python3 xz-utils
)
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# cpp-httplib and jsoncpp come from Debian's source packages (apt-get source), which need a
# deb-src entry. Ours copies the system's Debian entries (mirror, suites, key) as deb-src.
debian_sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$debian_sources" ]; then
  deb_src=/etc/apt/sources.list.d/velkora-deb-src.sources
  wanted=$(sed -E 's/^Types:.*/Types: deb-src/' "$debian_sources")
elif grep -qs '^deb ' /etc/apt/sources.list; then
  deb_src=/etc/apt/sources.list.d/velkora-deb-src.list
  wanted=$(sed -n 's/^deb /deb-src /p' /etc/apt/sources.list)
else
  echo "install-deps: no Debian apt entry found to copy as deb-src" >&2
  exit 1
fi
if [ "$(cat "$deb_src" 2>/dev/null)" != "$wanted" ]; then
  printf '%s\n' "$wanted" | $SUDO tee "$deb_src" >/dev/null
fi

$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
"$top/scripts/fetch-third-party.sh"
