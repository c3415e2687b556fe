#!/usr/bin/env bash
# scripts/check-layers.sh: fails when a source file includes a header of a layer above its own.
# The layers, bottom to top (docs/architecture.md):
#   platform/  libc, OpenSSL and GLib only
#   utils/     may use platform/
#   services/  may use utils/ and platform/
#   views/     may use services/' interfaces (below), utils/ and platform/
#   app/       may use everything
# Toolkit headers (<gtk/...>, <gdk/...>) belong to the *_gtk files of views/ and app/ only.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# What views/ may see of services/: the window link, the steps seam and the device record.
views_may_use_services="services/window_link.h services/workflow_steps.h services/device_info.h"

allowed_layers() {
  case $1 in
    platform) echo "platform" ;;
    utils) echo "platform utils" ;;
    services) echo "platform utils services" ;;
    views) echo "platform utils services views" ;;
    app) echo "platform utils services views app" ;;
  esac
}

failures=0
report() {
  echo "layer violation: $1" >&2
  failures=$((failures + 1))
}

for layer in platform utils services views app; do
  allowed=$(allowed_layers "$layer")
  while IFS= read -r file; do
    while IFS=: read -r line include; do
      target=${include#*\"}
      target=${target%%\"*}
      target_layer=${target%%/*}
      case " platform utils services views app " in
        *" $target_layer "*) ;;
        *) continue ;;  # a library header or a file of the same folder
      esac
      if [[ " $allowed " != *" $target_layer "* ]]; then
        report "$file:$line includes $target ($layer/ may not use $target_layer/)"
      elif [ "$layer" = views ] && [ "$target_layer" = services ] &&
        [[ " $views_may_use_services " != *" $target "* ]]; then
        report "$file:$line includes $target (views/ uses services/ only through its interfaces)"
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
    case $file in
      *_gtk.cc | *_gtk.h | app/*) ;;
      *)
        if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(gtk|gdk)/' "$file" >/dev/null; then
          report "$file includes a toolkit header (only *_gtk files and app/ may)"
        fi
        ;;
    esac
  done < <(find "$layer" -type f \( -name '*.cc' -o -name '*.h' \) | sort)
done

if [ "$failures" -ne 0 ]; then
  echo "$failures layer violation(s); see docs/architecture.md" >&2
  exit 1
fi
echo "layers: no violations"
