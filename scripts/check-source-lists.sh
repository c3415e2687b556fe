#!/usr/bin/env bash
# scripts/check-source-lists.sh: fails when a .cc file of ours is named in no CMake source list.
# Sources are listed by hand (docs/architecture.md), so CMake stops on a listed file that is
# missing but cannot see a new file nobody listed: that file would simply never be compiled.
# A file counts as listed when the CMakeLists.txt of its folder, or of a folder above it, names
# it by its path from that folder (comments aside).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

folders="app bench platform services tests tools utils views"

# Every word of every CMakeLists.txt (comments removed) as a path from the top folder.
# shellcheck disable=SC2086
listed_paths() {
  { echo CMakeLists.txt; find $folders -name CMakeLists.txt; } | while IFS= read -r lists; do
    dir=$(dirname "$lists")
    sed 's/#.*//' "$lists" | tr -s '[:space:]()"' '\n' | sed -e '/^$/d' -e "s|^|$dir/|" -e 's|^\./||'
  done | sort -u
}

# shellcheck disable=SC2086
unlisted=$(comm -23 <(find $folders -type f -name '*.cc' | sort) <(listed_paths))
if [ -n "$unlisted" ]; then
  while IFS= read -r file; do
    echo "not in any source list: $file (add it to the CMakeLists.txt of its target)" >&2
  done <<<"$unlisted"
  echo "$(wc -l <<<"$unlisted") source file(s) in no list" >&2
  exit 1
fi
echo "source lists: every .cc file is listed"
