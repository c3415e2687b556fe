#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the demo need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  libcpp-httplib-dev libssl-dev zlib1g-dev libjsoncpp-dev libsqlite3-dev
  libgtk-3-dev libglib2.0-dev libglib2.0-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick librsvg2-bin fonts-wqy-microhei
  openssl ca-certificates curl binutils tmux tinyproxy
)
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
