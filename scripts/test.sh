#!/usr/bin/env bash
# Sets up, builds and runs every test, stage by stage, and prints the time of
# each:
#   unit      the GoogleTest unit tests under CTest
#   e2e       the end-to-end suite (tests/e2e) against build/
#   extension the browser extension packed for Chromium and Firefox and checked
#             (scripts/package-extension.sh, into build/extension/)
#   browser   headless Chromium and Firefox: the test extension, a hostile page, the
#             browser kits, and gridkey's extension from its packages (tests/browser)
#   desktop   the tray under Xvfb, and the Windows service's tray under Wine (tests/desktop)
#   sanitize  the unit tests and the end-to-end suite again, built with
#             AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitize.sh)
#   fuzz      every libFuzzer harness of fuzz/ for 20 s, in the sanitize
#             stage's build (scripts/fuzz.sh); a finding's input is kept in a
#             file that the output names
#   tsan      the tests that cross threads, built with ThreadSanitizer (scripts/tsan.sh)
#   wine      gridkey-service.exe and gridkey.exe cross-built
#             (scripts/build-windows.sh); the end-to-end suite against the
#             service under Wine, and the tool's own tests with the tool under
#             Wine against it
#   package-deb, package-windows
#             the Debian package (scripts/package.sh) through lintian and
#             installed with dpkg for a throwaway user, and the Windows
#             installer (scripts/package-windows.sh) under Wine (tests/package)
# Every build goes through scripts/build.sh and so through ccache. The stages
# that use the fixed ports 7705 and 7704 run one after another. A failed stage
# does not stop the later ones; the run fails if any stage failed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

failed=()
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name" >&2
  if "$@"; then
    echo "== $name: passed in $((SECONDS - start)) s" >&2
  else
    echo "== $name: FAILED in $((SECONDS - start)) s" >&2
    failed+=("$name")
  fi
}
pytest() { GRIDKEY_BUILD="$PWD/build" /usr/bin/python3 -m pytest -p no:cacheprovider -q "$@"; }

# The benchmarks are built too, so that they keep compiling.
stage build bash scripts/build.sh build -DGRIDKEY_BENCH=ON
stage unit ctest --test-dir build --output-on-failure -j"$(nproc)"
stage e2e pytest tests/e2e
stage extension bash scripts/package-extension.sh
stage browser pytest tests/browser
stage sanitize bash scripts/sanitize.sh
stage fuzz bash scripts/fuzz.sh 20
stage tsan bash scripts/tsan.sh
# Both Windows programs, for the tray tests and the Wine stages below.
stage wine-build bash scripts/build-windows.sh build-windows
# The Win32 tray tests run the Windows service built just before.
stage desktop pytest -rs tests/desktop
# Under Wine, in a network namespace of its own (the Wine kit routes clients
# with iptables there): the whole end-to-end suite against the Windows
# service, then the tool's own tests with the Windows tool against it.
wine_pytest() {
  unshare -n sh -c 'ip link set lo up && exec "$@"' wine_pytest env GRIDKEY_BUILD="$PWD/build" \
    GRIDKEY_SERVICE="wine $PWD/build-windows/gridkey/gridkey-service.exe" "$@"
}
stage wine wine_pytest /usr/bin/python3 -m pytest -p no:cacheprovider -q -rs tests/e2e
stage wine-tool wine_pytest GRIDKEY_TOOL="wine $PWD/build-windows/gridkey/gridkey.exe" \
  /usr/bin/python3 -m pytest -p no:cacheprovider -q -rs tests/e2e/test_store_tool.py tests/e2e/test_store_pictures.py \
  tests/e2e/test_tool_call.py tests/e2e/test_demo.py tests/e2e/test_sites.py tests/e2e/test_store_everyday.py

# The packages, made from the builds above and installed for real, each in a
# network namespace of its own: the Debian one with dpkg as root, run by a
# throwaway user (the package, the user and their files are removed again),
# the Windows installer under Wine in a fresh prefix.
package_pytest() {
  unshare -n sh -c 'ip link set lo up && exec "$@"' package_pytest env GRIDKEY_BUILD="$PWD/build" \
    GRIDKEY_WINDOWS_BUILD="$PWD/build-windows" /usr/bin/python3 -m pytest -p no:cacheprovider -q -rs "$@"
}
deb_package() { bash scripts/package.sh build >/dev/null && package_pytest tests/package/test_deb.py; }
windows_installer() {
  bash scripts/package-windows.sh build-windows >/dev/null && package_pytest tests/package/test_windows_installer.py
}
stage package-deb deb_package
stage package-windows windows_installer

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "test: failed stages: ${failed[*]}" >&2
  exit 1
fi
echo "test: every stage passed in $SECONDS s" >&2
