#!/usr/bin/env bash
# tests/release/release_check.sh --dist DIR --tools BIN
# tests/release/release_check.sh --build BUILD_DIR
#
# Checks a release the way a release engineer would, on the files scripts/release.sh made in DIR
# (--build: first packages BUILD_DIR's programs with `scripts/release.sh --from` into a
# temporary folder). BIN holds velkora-service and velkora-sign (--build: BUILD_DIR/bin).
#   - VelkoraSetup.run and velkora-full-installer: NEEDED only glibc, the GTK 3 stack, OpenSSL 3,
#     zlib and the C++ runtime; no RPATH/RUNPATH; no GLIBC_ version above 2.34, no GLIBCXX_ above
#     3.4.29, no CXXABI_ above 1.3.13 (the oldest supported systems: RHEL 9, Ubuntu 22.04); the
#     version block section is there;
#   - VelkoraSetup.run is under 2 MiB;
#   - a whole installation against the local service, over http and over https, with
#     libjsoncpp.so.25 and libcpp-httplib.so.0.11 made unreadable to the installer and the full
#     installer it starts (a private mount namespace with /dev/null bound over each file). The
#     service runs outside that namespace.
# Exit status: 0 passed, 1 a check failed, 77 the checks passed but the whole run could not be
# done here (masking an installed library needs root and mount namespaces), 2 wrong usage.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
# Upper bound of each installer run; a hung run is a failure, not a hung test.
run_limit_s=${VELKORA_RELEASE_RUN_LIMIT_S:-120}

dist="" tools="" build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dist) dist=${2:?}; shift 2 ;;
    --tools) tools=${2:?}; shift 2 ;;
    --build) build=${2:?}; shift 2 ;;
    *) sed -n '2,3s/^# //p' "$0" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velkora-release-check-XXXXXX")
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -n "$build" ]; then
  dist=$work/dist
  tools=$build/bin
  "$top/scripts/release.sh" --from "$build" "$dist" >/dev/null
fi
if [ -z "$dist" ] || [ -z "$tools" ]; then
  sed -n '2,3s/^# //p' "$0" >&2
  exit 2
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# ---- the files themselves ----

allowed_needed='^(libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|ld-linux[-a-z0-9_]*\.so\.[0-9]+|libgtk-3\.so\.0|libgdk-3\.so\.0|libglib-2\.0\.so\.0|libgobject-2\.0\.so\.0|libgio-2\.0\.so\.0|libpango-1\.0\.so\.0|libpangocairo-1\.0\.so\.0|libcairo\.so\.2|libcairo-gobject\.so\.2|libgdk_pixbuf-2\.0\.so\.0|libatk-1\.0\.so\.0|libharfbuzz\.so\.0|libssl\.so\.3|libcrypto\.so\.3|libz\.so\.1|libstdc\+\+\.so\.6|libgcc_s\.so\.1)$'

# version_at_most PREFIX CEILING FILE: the highest PREFIX version FILE asks for is <= CEILING.
version_at_most() {
  local prefix=$1 ceiling=$2 file=$3 highest
  highest=$(objdump -T "$file" | grep -o "${prefix}[0-9][0-9.]*" | sed "s/^${prefix}//" |
    sort -V | tail -n 1)
  if [ -z "$highest" ]; then
    pass "$(basename "$file"): no ${prefix} versions"
  elif [ "$(printf '%s\n%s\n' "$highest" "$ceiling" | sort -V | tail -n 1)" = "$ceiling" ]; then
    pass "$(basename "$file"): highest ${prefix}${highest} <= ${ceiling}"
  else
    fail "$(basename "$file") needs ${prefix}${highest} (ceiling ${ceiling}):" \
      "$(objdump -T "$file" | grep -F "${prefix}${highest}" | awk '{ print $NF }' | tr '\n' ' ')"
  fi
}

section=$(sed -n 's/^set(VELKORA_VERSION_BLOCK_SECTION "\(.*\)")$/\1/p' \
  "$top/cmake/VersionBlock.cmake")
for program in VelkoraSetup.run velkora-full-installer; do
  file=$dist/$program
  if [ ! -f "$file" ]; then
    fail "$file is missing"
    continue
  fi
  needed=$(readelf -d -W "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  [ -n "$needed" ] || fail "$program: no NEEDED entries found (not a dynamic ELF program?)"
  outside=$(printf '%s\n' "$needed" | grep -Ev "$allowed_needed" || true)
  if [ -n "$outside" ]; then
    fail "$program needs libraries outside the allowed list: $(echo "$outside" | tr '\n' ' ')"
  else
    pass "$program: NEEDED $(echo "$needed" | tr '\n' ' ')"
  fi
  if readelf -d -W "$file" | grep -qE '\((RPATH|RUNPATH)\)'; then
    fail "$program carries an RPATH/RUNPATH"
  fi
  version_at_most GLIBC_ 2.34 "$file"
  version_at_most GLIBCXX_ 3.4.29 "$file"
  version_at_most CXXABI_ 1.3.13 "$file"
  if readelf -S -W "$file" | grep -qF " $section "; then
    pass "$program: $section section kept"
  else
    fail "$program has no $section section"
  fi
done

if [ -f "$dist/VelkoraSetup.run" ]; then
  size=$(stat -c %s "$dist/VelkoraSetup.run")
  if [ "$size" -lt $((2 * 1024 * 1024)) ]; then
    pass "VelkoraSetup.run: $size bytes, under 2 MiB"
  else
    fail "VelkoraSetup.run is $size bytes, not under 2 MiB"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "release check: $failures failure(s)"
  exit 1
fi

# ---- a whole installation without the two libraries ----

# The real files behind the names the old build needed, where this machine has them.
hidden=()
# ldconfig lives in /sbin, which a user's PATH may lack.
ldconfig=$(command -v ldconfig || echo /sbin/ldconfig)
for soname in libjsoncpp.so.25 libcpp-httplib.so.0.11; do
  path=$("$ldconfig" -p | awk -v name="$soname" '$1 == name && !found { print $NF; found = 1 }')
  if [ -n "$path" ] && [ -e "$path" ]; then
    hidden+=("$(readlink -f "$path")")
  else
    echo "note: $soname is not installed here; it is unreadable already"
  fi
done
if [ "${#hidden[@]}" -gt 0 ]; then
  if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
    echo "SKIP: the whole run needs root and mount namespaces (unshare -m) to hide" \
      "${hidden[*]}; the file checks above passed"
    exit 77
  fi
fi

for tool in velkora-service velkora-sign; do
  [ -x "$tools/$tool" ] || { echo "FAIL: $tools/$tool is missing"; exit 1; }
done

mkdir -p "$work/files"
"$top/tools/sign/make-test-pki.sh" "$work/pki" >/dev/null
# The https service's certificate, issued by the same throw-away root the installer trusts.
openssl ecparam -name prime256v1 -genkey -noout -out "$work/pki/server.key" 2>/dev/null
openssl req -new -key "$work/pki/server.key" -subj "/CN=127.0.0.1" -out "$work/server.csr" \
  2>/dev/null
printf 'subjectAltName = IP:127.0.0.1\nextendedKeyUsage = serverAuth\n' >"$work/server.ext"
openssl x509 -req -sha256 -days 2 -in "$work/server.csr" -CA "$work/pki/root.pem" \
  -CAkey "$work/pki/root.key" -CAcreateserial -CAserial "$work/root.srl" \
  -extfile "$work/server.ext" -out "$work/pki/server.pem" 2>/dev/null

cp "$dist/velkora-full-installer" "$work/files/velkora-full-installer"
"$tools/velkora-sign" --key "$work/pki/signer.key" --cert "$work/pki/signer.pem" \
  "$work/files/velkora-full-installer" >/dev/null
echo '{"channel":"release-check"}' >"$work/files/config.ini"
cat >"$work/edition.json" <<'JSON'
{"installDownpath":"{base}/files/velkora-full-installer","config":"{base}/files/config.ini"}
JSON

# run_installation SCHEME: one whole run; returns 0 when it passed (and says why not otherwise).
run_installation() {
  local scheme=$1
  local home=$work/run-$scheme
  mkdir -p "$home/tmp" "$home/data" "$home/config" "$home/runtime"
  chmod 700 "$home/tmp" "$home/runtime"
  local tls=()
  if [ "$scheme" = https ]; then
    tls=(--tls-cert "$work/pki/server.pem" --tls-key "$work/pki/server.key")
  fi
  "$tools/velkora-service" --listen 127.0.0.1 --port 0 --port-file "$home/port" \
    --edition "$work/edition.json" --files "$work/files" "${tls[@]}" \
    2>"$home/service.log" &
  service_pid=$!
  # The service writes the port file once it listens; at most 10 seconds.
  local _
  for _ in $(seq 100); do
    [ -s "$home/port" ] && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$home/port" ]; then
    echo "FAIL: $scheme: the service did not start: $(cat "$home/service.log")"
    return 1
  fi
  local base
  base="$scheme://127.0.0.1:$(tr -d '[:space:]' <"$home/port")"

  # Inside the namespace: hide each file, prove it reads as empty, then become the installer.
  local status=0
  # shellcheck disable=SC2016
  local inner='for f in "${@:2}"; do mount --bind /dev/null "$f" || exit 90;
    [ "$(head -c 1 "$f" | wc -c)" = 0 ] || exit 91; done; exec "$1" --test "$BASE"'
  local launcher=(bash -c "$inner" inner "$dist/VelkoraSetup.run" "${hidden[@]}")
  if [ "${#hidden[@]}" -gt 0 ]; then launcher=(unshare -m --propagation private "${launcher[@]}"); fi
  env -u DISPLAY -u WAYLAND_DISPLAY BASE="$base" SSL_CERT_FILE="$work/pki/root.pem" \
    TMP="$home/tmp" TMPDIR="$home/tmp" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
    timeout -k 5 "$run_limit_s" "${launcher[@]}" </dev/null >"$home/out.txt" 2>&1 || status=$?

  local reports curl_args=(-s --max-time 10)
  [ "$scheme" = https ] && curl_args+=(--cacert "$work/pki/root.pem")
  reports=$(curl "${curl_args[@]}" "$base/admin/reports" || true)
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  service_pid=""

  local ok=1
  case "$status" in
    0) ;;
    90 | 91) echo "FAIL: $scheme: could not hide ${hidden[*]} (status $status)"; ok=0 ;;
    124 | 137) echo "FAIL: $scheme: the installer did not end within ${run_limit_s} s"; ok=0 ;;
    *) echo "FAIL: $scheme: the installer ended with status $status"; ok=0 ;;
  esac
  # The start report (type 1) and the final report (type 0) with status 0.
  if ! python3 -c '
import json, sys
columns = [entry["columns"] for entry in json.loads(sys.stdin.read() or "[]")]
started = any(c.get("type") == "1" for c in columns)
finished = any(c.get("type") == "0" and c.get("statusCode") == 0 for c in columns)
sys.exit(0 if started and finished else 1)' <<<"$reports"; then
    echo "FAIL: $scheme: the service has no start report and successful final report"
    ok=0
  fi
  local browser=$home/data/Velkora/Application/velkora
  if [ ! -x "$browser" ]; then
    echo "FAIL: $scheme: the full installer did not install $browser"
    ok=0
  fi
  if [ "$ok" = 1 ]; then
    pass "$scheme: whole installation from $base with ${#hidden[@]} hidden libraries"
    return 0
  fi
  echo "--- installer output:"
  tail -n 20 "$home/out.txt"
  echo "--- installer log tail:"
  tail -n 20 "$home/tmp/velkora_installer.log" 2>/dev/null || true
  echo "--- service log tail:"
  tail -n 10 "$home/service.log"
  return 1
}

for scheme in http https; do
  run_installation "$scheme" || failures=$((failures + 1))
done
if [ "$failures" -gt 0 ]; then
  echo "release check: $failures failure(s)"
  exit 1
fi
echo "release check: passed"
