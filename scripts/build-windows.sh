#!/usr/bin/env bash
# Cross-builds gridkey for 64-bit Windows into build-windows/ (or the folder
# given as $1, with any further arguments passed to cmake): gridkey-service.exe
# (GUI subsystem, with the manifest and icon of resources/gridkey.rc) and
# gridkey.exe (console), both linked statically, with Debian's mingw-w64 and
# the libraries scripts/windows-deps.sh builds from Debian's sources. The
# folder a Windows user copies is then <build folder>/gridkey/.
#
# `--target NAME` builds only NAME (gridkey-service or gridkey) and what it
# needs, and puts just that program and icon.ico into the folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-windows}
shift || true
cmake_args=() targets=()
while [[ $# -gt 0 ]]; do
  if [[ "$1" == --target ]]; then
    targets+=("$2")
    shift 2
  else
    cmake_args+=("$1")
    shift
  fi
done

deps=$(bash scripts/windows-deps.sh)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$build_dir" --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DGRIDKEY_TESTS=OFF -DGRIDKEY_WINDOWS_DEPS="${deps//$'\n'/;}" "${launcher[@]}" "${cmake_args[@]}" >/dev/null
if [[ ${#targets[@]} -eq 0 ]]; then
  cmake --build "$build_dir" -j"$(nproc)"
  cmake --install "$build_dir" --prefix "$build_dir/gridkey" >/dev/null
  programs=("$build_dir/gridkey/gridkey-service.exe" "$build_dir/gridkey/gridkey.exe" "$build_dir/gridkey/gridkey-launch.exe")
else
  # The install step wants every program; a partial build copies its own.
  programs=()
  mkdir -p "$build_dir/gridkey"
  cp resources/icon.ico "$build_dir/gridkey/"
  for target in "${targets[@]}"; do
    cmake --build "$build_dir" -j"$(nproc)" --target "$target"
    cp "$build_dir/$target.exe" "$build_dir/gridkey/"
    programs+=("$build_dir/gridkey/$target.exe")
  done
fi
bash scripts/check-windows-imports.sh "${programs[@]}"
