#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests under CTest, the end-to-end
# tests (which use the fixed ports 7705 and 7704 and therefore run one at a
# time), the desktop tests, and last the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build

status=0
ctest --test-dir build --output-on-failure -j"$(nproc)" || status=1
GRIDKEY_BUILD="$PWD/build" /usr/bin/python3 -m pytest -p no:cacheprovider -q tests/e2e || status=1
GRIDKEY_BUILD="$PWD/build" /usr/bin/python3 -m pytest -p no:cacheprovider -q -rs tests/desktop || status=1
bash scripts/sanitize.sh || status=1
exit $status
