#!/usr/bin/env bash
# Cross-builds for 64-bit Windows, from Debian's own source packages, the
# libraries Debian ships no mingw-w64 build of: OpenSSL's libcrypto, RE2 and
# GMP. Uses Debian's mingw-w64 compilers with posix threads, the same ones
# that build gridkey. Each library is built once per source version into
# $GRIDKEY_WINDOWS_DEPS_CACHE (default /var/cache/gridkey/windows-deps)/
# <package>-<version>/ and taken from there on later runs, so a second run
# takes seconds. Prints the install folders, one a line; progress goes to
# standard error. Runs as root: it adds source lines to apt and writes the
# cache.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${GRIDKEY_WINDOWS_DEPS_CACHE:-/var/cache/gridkey/windows-deps}
jobs=${GRIDKEY_JOBS:-2}
triple=x86_64-w64-mingw32
toolchain=$repo/cmake/mingw-w64.cmake
packages=(openssl re2 gmp)

# Raised by hand when a recipe below changes, so that builds made by the old
# recipe are made again.
declare -A recipe_revision=([openssl]=3 [re2]=1 [gmp]=1)

# The source lines are derived from the machine's own binary lines, so that
# the sources match what apt installs and no file here names a host.
binary_sources=/etc/apt/sources.list.d/debian.sources
source_lines=/etc/apt/sources.list.d/gridkey-deb-src.sources

log() { echo "windows-deps: $*" >&2; }

if [[ $(id -u) -ne 0 ]]; then
  exec sudo "$0" "$@"
fi

apt_get() { apt-get -o DPkg::Lock::Timeout=600 -o APT::Sandbox::User=root "$@"; }

# Every "Types: deb" stanza again as "Types: deb-src", comments dropped; one
# that already lists deb-src is left alone.
derived_source_lines() {
  awk 'BEGIN { RS = ""; ORS = "" }
       {
         binary = 0; text = ""
         count = split($0, lines, "\n")
         for (i = 1; i <= count; i++) {
           line = lines[i]
           if (line ~ /^#/) continue
           if (line ~ /^Types:/) {
             if (line ~ /[ \t]deb([ \t]|$)/ && line !~ /deb-src/) binary = 1
             line = "Types: deb-src"
           }
           text = text line "\n"
         }
         if (binary) print text "\n"
       }' "$binary_sources"
}

# The source versions apt knows of, newest first.
source_versions() {
  local versions=() sorted=() version i
  mapfile -t versions < <(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p')
  for version in "${versions[@]}"; do
    for ((i = ${#sorted[@]}; i > 0; i--)); do
      dpkg --compare-versions "${sorted[i - 1]}" ge "$version" && break
      sorted[i]=${sorted[i - 1]}
    done
    sorted[i]=$version
  done
  [[ ${#sorted[@]} -eq 0 ]] || printf '%s\n' "${sorted[@]}"
}

ensure_source_lines() {
  local wanted
  wanted=$(derived_source_lines)
  if [[ -z "$wanted" ]]; then
    log "no 'Types: deb' entry in $binary_sources to derive source lines from"
    exit 1
  fi
  if [[ ! -f "$source_lines" || "$(cat "$source_lines")" != "$wanted" ]]; then
    log "writing $source_lines and updating the package lists"
    printf '%s\n' "$wanted" >"$source_lines"
    apt_get -qq update >/dev/null
  elif [[ -z "$(source_versions "${packages[0]}")" ]]; then
    log "updating the package lists"
    apt_get -qq update >/dev/null
  fi
}

# What a cached build was made with: the recipe and the cross toolchain.
build_stamp() {
  echo "recipe ${recipe_revision[$1]}"
  dpkg-query -W -f='${Package} ${Version}\n' \
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
}

# --- recipes: each builds in the current folder (the unpacked source) for
# the install folder $1 and puts the files under $DESTDIR$1.

build_openssl() {
  local prefix=$1
  # Only libcrypto, static. The service runs elevated: it must not read an
  # openssl.cnf or load modules or engines from anywhere on the machine.
  # The folders compiled in lie under C:/Program Files/OpenSSL, which only
  # administrators may write to; the install folder here would become a
  # folder any user may create on the current drive. (Configure takes a
  # Windows path given to --openssldir for a relative one.)
  CC=gcc-posix ./Configure mingw64 --cross-compile-prefix=$triple- \
    --prefix="C:/Program Files/OpenSSL" \
    no-shared no-module no-engine no-autoload-config no-tests no-makedepend
  make -s build_generated
  make -s -j"$jobs" libcrypto.a
  local files=$DESTDIR$prefix
  mkdir -p "$files/include/openssl" "$files/lib"
  cp include/openssl/*.h "$files/include/openssl/"
  cp libcrypto.a "$files/lib/"
}

build_re2() {
  local prefix=$1
  # Debian's source leaves out the generated tables; its build makes them
  # from the Unicode data of Debian's unicode-data package, and so do we.
  perl re2/make_perl_groups.pl >re2/perl_groups.cc
  /usr/bin/python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc
  /usr/bin/python3 re2/make_unicode_groups.py >re2/unicode_groups.cc
  cmake -S . -B build-windows --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DRE2_BUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
  cmake --build build-windows -j"$jobs"
  cmake --install build-windows
  local files=$DESTDIR$prefix
  if [[ ! -f "$files/lib/pkgconfig/re2.pc" ]]; then
    mkdir -p "$files/lib/pkgconfig"
    cat >"$files/lib/pkgconfig/re2.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: re2
Description: RE2 is a fast, safe, thread-friendly regular expression engine.
Version: $2
Cflags: -I\${includedir}
Libs: -L\${libdir} -lre2
EOF
  fi
}

build_gmp() {
  local prefix=$1
  # Debian's source leaves out the manual and patches the build files to
  # match; its build then regenerates them, and so do we.
  autoreconf --force --install
  ./configure --host=$triple --prefix="$prefix" --enable-static --disable-shared \
    CC=$triple-gcc-posix
  make -s -j"$jobs"
  make -s install
}

# Unpacks the source of one package version into the current folder. A
# mirror may list a version whose files it does not serve (yet): such a
# version is remembered for a day and the next older one is tried.
fetch_source() {
  local package=$1 version=$2
  local missing=$cache/.unavailable/${package}_${version#*:}
  if [[ -n "$(find "$missing" -mmin -1440 2>/dev/null)" ]]; then
    return 1
  fi
  if ! apt_get source -qq "$package=$version" >/dev/null 2>&1; then
    log "$package $version: the mirror does not serve its source"
    mkdir -p "$cache/.unavailable"
    touch "$missing"
    return 1
  fi
}

# Builds the unpacked source in the current folder and installs it into $3.
build_package() {
  local package=$1 version=$2 prefix=$3
  log "building $package $version (several minutes)"
  (
    # Below the other work on this machine.
    renice -n 10 -p "$BASHPID" >/dev/null
    cd "$(find . -mindepth 1 -maxdepth 1 -type d | head -n 1)"
    DESTDIR=$PWD/../stage "build_$package" "$prefix" "$version"
  ) >build.log 2>&1
  build_stamp "$package" >"stage$prefix/.built"
  rm -rf "$prefix"
  mv "stage$prefix" "$prefix"
}

# Whether $2 holds a build of $1 made by today's recipe and compiler.
is_current() {
  [[ -f "$2/.built" && "$(cat "$2/.built")" == "$(build_stamp "$1")" ]]
}

# The install folder of the newest version of $1 that is cached or can be
# built.
provide() {
  local package=$1 version prefix started
  for version in $(source_versions "$package"); do
    # An epoch would put a colon into search paths.
    prefix=$cache/$package-${version#*:}
    if is_current "$package" "$prefix"; then
      echo "$prefix"
      return
    fi
    started=$SECONDS
    work=$(mktemp -d "$cache/.work-$package.XXXXXX")
    cd "$work"
    if fetch_source "$package" "$version"; then
      # Not inside a condition, where a failing step would not end the script.
      build_package "$package" "$version" "$prefix"
      log "$package $version built in $((SECONDS - started)) s"
      # Builds of other versions are no longer wanted.
      find "$cache" -mindepth 1 -maxdepth 1 -type d -name "$package-*" ! -path "$prefix" \
        -exec rm -rf {} +
    fi
    cd /
    rm -rf "$work"
    work=
    if is_current "$package" "$prefix"; then
      echo "$prefix"
      return
    fi
  done
  log "no source version of $package could be fetched"
  exit 1
}

# A failed build shows the end of its log, then its folder goes.
clean_up() {
  local status=$?
  [[ -n "$work" ]] || return 0
  if [[ $status -ne 0 && -f "$work/build.log" ]]; then
    log "the build failed; the end of its log:"
    tail -n 40 "$work/build.log" >&2
  fi
  rm -rf "$work"
}
work=
trap clean_up EXIT

mkdir -p "$cache"
# One run at a time builds; a second run waits and then finds the cache full.
exec 9>"$cache/.lock"
flock 9

ensure_source_lines
for package in "${packages[@]}"; do
  provide "$package"
done
