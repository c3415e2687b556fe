#!/usr/bin/env bash
# scripts/release.sh [--key KEY.pem --cert CERT.pem [--chain CHAIN.pem]] [--from BUILD_DIR] [OUT]
#
# Builds the release (Release mode, in build-release/) and writes to OUT (default dist/):
#   VelkoraSetup.run         the installer: stripped, version block kept, and signed with
#                            velkora-sign when --key and --cert are given
#   velkora-full-installer   the stand-in full installer, stripped (unsigned: whoever serves it
#                            signs it with the key their installers trust, as scripts/demo.sh does)
#   SHA256SUMS               sums of both files
# and prints what it made with the size of each file.
#
# --from BUILD_DIR packages the programs of an existing build instead of building (the release
# check test uses it on the build under test).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '2,14s/^# \{0,1\}//p' "$0"; }
fail() {
  echo "release: $*" >&2
  exit 1
}

key="" cert="" chain="" from="" out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --key | --cert | --chain | --from)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      declare "${1#--}=$2"
      shift 2
      ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "release: unknown option $1" >&2; usage >&2; exit 2 ;;
    *)
      [ -z "$out" ] || { usage >&2; exit 2; }
      out=$1
      shift
      ;;
  esac
done
if { [ -n "$key" ] && [ -z "$cert" ]; } || { [ -z "$key" ] && [ -n "$cert" ]; }; then
  fail "--key and --cert go together"
fi
if [ -n "$chain" ] && [ -z "$key" ]; then fail "--chain needs --key and --cert"; fi
out=${out:-$top/dist}

if [ -z "$from" ]; then
  from=$top/build-release
  # Only what the release holds (and the signing tool); a sanitizer setting must not leak in.
  VELKORA_TARGETS="VelkoraSetup velkora-full-installer velkora-sign" \
    "$top/scripts/build.sh" "$from" -DCMAKE_BUILD_TYPE=Release -DVELKORA_SANITIZE=
fi
bin=$from/bin
programs=(VelkoraSetup.run velkora-full-installer)
for program in "${programs[@]}"; do
  [ -x "$bin/$program" ] || fail "$bin/$program was not built"
done

# The version block's section name, as the build places it.
section=$(sed -n 's/^set(VELKORA_VERSION_BLOCK_SECTION "\(.*\)")$/\1/p' \
  "$top/cmake/VersionBlock.cmake")
[ -n "$section" ] || fail "cannot find the version block's section name in cmake/VersionBlock.cmake"

mkdir -p "$out"
for program in "${programs[@]}"; do
  rm -f "$out/$program.tmp"
  strip --strip-all --keep-section="$section" -o "$out/$program.tmp" "$bin/$program"
  if ! readelf -S -W "$out/$program.tmp" | grep -qF " $section "; then
    rm -f "$out/$program.tmp"
    fail "$program lost its $section section"
  fi
  chmod 755 "$out/$program.tmp"
  mv -f "$out/$program.tmp" "$out/$program"
done

signed="unsigned"
if [ -n "$key" ]; then
  sign_args=(--key "$key" --cert "$cert")
  if [ -n "$chain" ]; then sign_args+=(--chain "$chain"); fi
  [ -x "$bin/velkora-sign" ] || fail "$bin/velkora-sign was not built"
  "$bin/velkora-sign" "${sign_args[@]}" "$out/VelkoraSetup.run" >/dev/null ||
    fail "signing $out/VelkoraSetup.run failed"
  signed="signed"
fi

(cd "$out" && sha256sum "${programs[@]}" >SHA256SUMS)

echo "release: made in $out"
for file in VelkoraSetup.run velkora-full-installer SHA256SUMS; do
  size=$(stat -c %s "$out/$file")
  note=""
  [ "$file" = VelkoraSetup.run ] && note=", $signed"
  printf '  %-24s %9d bytes (%s KiB%s)\n' "$file" "$size" "$(((size + 1023) / 1024))" "$note"
done
