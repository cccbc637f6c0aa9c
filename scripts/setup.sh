#!/usr/bin/env bash
# Installs everything gridkey needs to build, test and benchmark on Debian 12.
# Idempotent: when every package is already there it prints nothing and
# touches nothing. Must run as root (or through sudo).
set -euo pipefail

build_packages=(
  cmake g++ make pkg-config ccache
  libboost1.81-dev libssl-dev libargon2-dev libgmp-dev libre2-dev nlohmann-json3-dev
  libayatana-appindicator3-dev libcli11-dev
)
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3 python3-pytest python3-pytest-timeout python3-cryptography python3-argon2 python3-dbus python3-gi
  util-linux procps dbus
  xvfb xauth trayer xdotool imagemagick x11-utils
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
  # tests/wine_kit.py routes the test clients through a Windows relay
  iptables
  chromium
  # tests/browser/firefox.py drives Firefox over WebDriver BiDi; the tests read screenshots with PIL
  firefox-esr python3-websockets python3-pil
  # scripts/windows-deps.sh: `apt-get source`, GMP's configure, RE2's tables
  dpkg-dev m4 autoconf automake libtool unicode-data
  # the packages and their tests: lintian, the desktop entry check, the
  # Windows installer's compiler, systemd's autostart generator
  lintian desktop-file-utils nsis systemd
)
bench_packages=(wrk nginx-light hyperfine time)

wanted=("${build_packages[@]}" "${test_packages[@]}")
if [[ "${1:-}" == "--bench" ]]; then
  wanted+=("${bench_packages[@]}")
fi

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  exec sudo "$0" "$@"
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -o DPkg::Lock::Timeout=600 -qq "$@"; }
apt_get update >/dev/null
apt_get install -y --no-install-recommends "${missing[@]}" >/dev/null
