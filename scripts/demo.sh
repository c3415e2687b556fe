#!/usr/bin/env bash
# scripts/demo.sh [--terminal] [--user-folders] [--no-build]: installs the Debian packages and
# builds the project (unless --no-build; VELKORA_SKIP_DEPS=1 skips the packages), serves a
# freshly signed stand-in full installer from a local statistics and edition service on
# 127.0.0.1, and runs the installer against it in test mode: the window when a display works,
# the terminal front end otherwise (or with --terminal). The service stops when the installer
# ends.
#
# Everything the demo writes stays under build/demo: the throw-away signing PKI, the served
# files, the report store, the installer's log and downloads (TMP) and the "installed" browser
# and its registry store (XDG_DATA_HOME, XDG_CONFIG_HOME). --user-folders installs into your
# real XDG data and config folders instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

terminal=0
user_folders=0
build_first=1
for arg in "$@"; do
  case "$arg" in
    --terminal) terminal=1 ;;
    --user-folders) user_folders=1 ;;
    --no-build) build_first=0 ;;
    -h | --help) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "demo: unknown option $arg" >&2; exit 2 ;;
  esac
done

build=${VELKORA_BUILD_DIR:-$top/build}
demo=$build/demo
bin=$build/bin

if [ "$build_first" = 1 ]; then
  if [ "${VELKORA_SKIP_DEPS:-0}" != 1 ]; then
    scripts/install-deps.sh
  fi
  scripts/build.sh "$build"
fi
for tool in VelkoraSetup.run velkora-service velkora-sign velkora-full-installer; do
  if [ ! -x "$bin/$tool" ]; then
    echo "demo: $bin/$tool was not built" >&2
    exit 1
  fi
done

rm -rf "$demo"
mkdir -p "$demo/pki" "$demo/files" "$demo/tmp" "$demo/data" "$demo/config"
chmod 700 "$demo" "$demo/tmp"

# A throw-away signing root: the installer trusts it only through SSL_CERT_FILE below. Its
# signer carries the names this build accepts (VELKORA_SIGNER_CN and VELKORA_SIGNER_O).
cache_value() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt" 2>/dev/null || true; }
signer_cn=$(cache_value VELKORA_SIGNER_CN)
signer_o=$(cache_value VELKORA_SIGNER_O)
VELKORA_SIGNER_CN=${signer_cn:-Velkora Installer Signing} \
  VELKORA_SIGNER_O=${signer_o:-Velkora Software} \
  tools/sign/make-test-pki.sh "$demo/pki" >/dev/null
cp "$bin/velkora-full-installer" "$demo/files/velkora-full-installer"
"$bin/velkora-sign" --key "$demo/pki/signer.key" --cert "$demo/pki/signer.pem" \
  "$demo/files/velkora-full-installer"

# "{base}" becomes the service's own address.
cat >"$demo/edition.json" <<'JSON'
{"installDownpath":"{base}/files/velkora-full-installer","config":"{base}/files/config.ini"}
JSON
cat >"$demo/files/config.ini" <<'JSON'
{"channel":"demo"}
JSON

"$bin/velkora-service" --listen 127.0.0.1 --port 0 --port-file "$demo/port" \
  --db "$demo/reports.db" --edition "$demo/edition.json" --files "$demo/files" \
  2>"$demo/service.log" &
service_pid=$!
stop_service() {
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
}
trap stop_service EXIT

# The service writes the port file once it listens; give it 10 seconds.
for _ in $(seq 100); do
  [ -s "$demo/port" ] && break
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "demo: the service did not start; see $demo/service.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$demo/port" ]; then
  echo "demo: the service did not start listening; see $demo/service.log" >&2
  exit 1
fi
port=$(tr -d '[:space:]' <"$demo/port")
echo "demo: service on http://127.0.0.1:$port, files in $demo"

env_args=(SSL_CERT_FILE="$demo/pki/root.pem" TMP="$demo/tmp" TMPDIR="$demo/tmp")
if [ "$user_folders" = 0 ]; then
  env_args+=(XDG_DATA_HOME="$demo/data" XDG_CONFIG_HOME="$demo/config")
fi
unset_args=()
if [ "$terminal" = 1 ]; then
  unset_args=(-u DISPLAY -u WAYLAND_DISPLAY)
fi

set +e
env "${unset_args[@]}" "${env_args[@]}" "$bin/VelkoraSetup.run" --test "http://127.0.0.1:$port"
status=$?
set -e

echo "demo: the installer ended with exit status $status"
echo "demo: its log is $demo/tmp/velkora_installer.log; the service's is $demo/service.log"
if [ "$user_folders" = 0 ]; then
  echo "demo: the stand-in browser went to $demo/data/Velkora/Application"
fi
if command -v curl >/dev/null; then
  # One line per report (its key columns); the whole reports: GET /admin/reports.
  echo "demo: reports the service received:"
  curl -s "http://127.0.0.1:$port/admin/reports" | grep -o '"columns":{[^}]*}' || true
fi
exit "$status"
