#!/usr/bin/env bash
# scripts/fetch-third-party.sh: downloads the Debian source packages of the two libraries that
# are compiled into the programs (cpp-httplib and jsoncpp), checks every file against the
# SHA-256 sums pinned in third_party/sources.sha256, and unpacks them with Debian's patches
# applied into third_party/cache (outside git; VELKORA_THIRD_PARTY_DIR chooses another folder).
#
# The packages and versions are the .dsc files named in the sums file. apt-get needs a deb-src
# entry for Debian's suite and a fresh index: scripts/install-deps.sh sets up both and then
# calls this script. Nothing is done when the cache already holds exactly the pinned sources.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sums=$top/third_party/sources.sha256
cache=${VELKORA_THIRD_PARTY_DIR:-$top/third_party/cache}
# CMake compares this copy of the sums file with the pinned one to know the cache is current.
stamp=$cache/sources.sha256

fail() {
  echo "fetch-third-party: $*" >&2
  exit 1
}

[ -f "$sums" ] || fail "$sums is missing"
dscs=$(awk '!/^#/ && $2 ~ /\.dsc$/ { print $2 }' "$sums")
[ -n "$dscs" ] || fail "$sums names no .dsc file"

# name_version.dsc -> name (the unpacked folder) and name=version (what apt-get source takes).
packages=()
specs=()
for dsc in $dscs; do
  base=${dsc%.dsc}
  packages+=("${base%%_*}")
  specs+=("${base%%_*}=${base#*_}")
done

up_to_date() {
  cmp -s "$sums" "$stamp" || return 1
  local package
  for package in "${packages[@]}"; do
    [ -d "$cache/$package" ] || return 1
  done
}
if up_to_date; then
  echo "fetch-third-party: $cache holds the pinned sources"
  exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/.fetch-XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt drops privileges to its "_apt" user for downloads when it can write the folder.
chmod 755 "$work"

echo "fetch-third-party: downloading ${specs[*]}"
if ! (cd "$work" && apt-get source --download-only "${specs[@]}"); then
  fail "apt-get could not download ${specs[*]}. It needs a deb-src entry for Debian's suite" \
    "and a fresh index: run scripts/install-deps.sh (as root or with sudo)."
fi

# Every pinned file must be there with its sum; a changed upstream file stops the build here.
if ! (cd "$work" && sha256sum --check --strict --quiet "$sums"); then
  fail "the downloaded sources differ from the SHA-256 sums in third_party/sources.sha256;" \
    "refusing to build with them. If Debian published a new revision on purpose, review it" \
    "and pin its sums (and versions) in that file."
fi

for package in "${packages[@]}"; do
  dsc=$(cd "$work" && ls "${package}"_*.dsc)
  # dpkg-source checks the tarballs against the .dsc as well and applies Debian's patches.
  (cd "$work" && dpkg-source --no-copy -x "$dsc" "src-$package" >/dev/null) ||
    fail "dpkg-source could not unpack $dsc"
done

# cpp-httplib is one header; its own split.py cuts it into declarations (httplib.h) and
# definitions (httplib.cc) so that it is compiled once, as Debian builds it.
if [ -d "$work/src-cpp-httplib" ]; then
  python3 "$work/src-cpp-httplib/split.py" --out "$work/src-cpp-httplib/split" >/dev/null ||
    fail "split.py of cpp-httplib failed (is python3 installed?)"
fi

rm -f "$stamp"
for package in "${packages[@]}"; do
  rm -rf "${cache:?}/$package"
  mv "$work/src-$package" "$cache/$package"
done
cp "$sums" "$stamp"
echo "fetch-third-party: unpacked ${packages[*]} into $cache"
