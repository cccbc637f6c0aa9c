#!/usr/bin/env bash
# Packs the browser extension (extension/) for both browsers:
#   build/extension/gridkey-chromium.zip   Chromium: unpack and "Load unpacked", or hand to a store
#   build/extension/gridkey-firefox.xpi    Firefox: about:addons, "Install Add-on From File"
# --out DIR writes them into DIR instead. Checks that every file the
# manifests, pages and modules name is in the package; the archives are the
# same byte for byte for the same sources.
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 scripts/package-extension.py "$@"
