#!/usr/bin/env bash
# Builds the Debian package of gridkey with CPack's DEB generator:
# build/package/gridkey_<version>_<arch>.deb (or <build folder>/package/ for
# the folder given as $1). It reuses that build folder and so compiles only
# what changed (through ccache); the browser extension's packages
# (scripts/package-extension.sh) go in too. What goes where: cmake/packaging.cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

bash scripts/build.sh "$build_dir" --target gridkey --target gridkey-service --target gridkey-launch \
  --target gridkey_package_files >/dev/null
bash scripts/package-extension.sh --out "$build_dir/extension" >/dev/null

# The version lives in CMakeLists.txt alone; the changelog must have an entry for it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
changelog_version=$(sed -n '1s/^gridkey (\([^)]*\)).*/\1/p' packaging/linux/changelog)
if [[ "$changelog_version" != "$version" ]]; then
  echo "package: packaging/linux/changelog's newest entry is for $changelog_version, the project is $version:" \
    "add an entry for $version" >&2
  exit 1
fi

output=$(realpath "$build_dir")/package
rm -rf "$output" "$output.log"
mkdir -p "$output"
if ! (cd "$build_dir" && cpack -G DEB -B "$output" >"$output.log" 2>&1); then
  cat "$output.log" >&2
  exit 1
fi
rm -rf "$output/_CPack_Packages" "$output.log"
ls "$output"/gridkey_"$version"_*.deb
