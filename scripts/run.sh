#!/usr/bin/env bash
# Sets up, builds and runs the demo: a demo store, the stand-in sync service
# and gridkey-service, a walk through a sign-in, then the service keeps
# serving on 127.0.0.1:7705 until Ctrl-C. Arguments go to `gridkey demo`
# (for example a demo folder other than ./gridkey-demo, or --no-serve).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Configured as scripts/build.sh does it (through ccache when installed), but
# only the two executables the demo needs are built: the unit tests and the
# benchmarks are most of a fresh build.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j"$(nproc)" --target gridkey-service gridkey
# The browser extension's packs, build/extension/gridkey-chromium.zip and
# gridkey-firefox.xpi, which the demo names at its end.
bash scripts/package-extension.sh >/dev/null
exec build/gridkey demo --icon resources/icon.ico "$@"
