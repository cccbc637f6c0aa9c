#!/usr/bin/env bash
# Builds the Windows installer of gridkey with Debian's NSIS:
# build-windows/gridkey-setup-<version>.exe (or in the build folder given as
# $1). It reuses scripts/build-windows.sh's build folder and cached
# libraries, so only what changed is compiled. The installer's script is
# packaging/windows/gridkey.nsi; docs/install.md tells what it does.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-windows}

bash scripts/build-windows.sh "$build_dir" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
# The installer gets the programs without their symbol tables (a third of
# their size); the folder a Windows user copies keeps them.
programs=$(realpath "$build_dir")/installer-files
rm -rf "$programs"
cp -r "$build_dir/gridkey" "$programs"
x86_64-w64-mingw32-strip "$programs"/*.exe
installer=$(realpath "$build_dir")/gridkey-setup-$version.exe
makensis -V2 -WX -DVERSION="$version" -DPROGRAMS="$programs" -DOUTFILE="$installer" \
  packaging/windows/gridkey.nsi >/dev/null
echo "$installer"
