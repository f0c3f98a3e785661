#!/usr/bin/env bash
# Builds Qt 5 (qtbase: Core, Network, Gui, Widgets, Test) for 64-bit Windows with mingw-w64,
# from Debian's own source package, into a cache folder outside the build trees. The same
# source version as the machine's Linux Qt is built, so both builds use the same Qt.
#
# The cache is reused when it is complete (stamp file written last) and the stamp's inputs
# (source version, configure line) are unchanged; otherwise it is rebuilt from scratch.
# The source is fetched through a private apt folder (fetch-debian-source.sh): the
# machine's apt configuration and package lists are left untouched.
#
#   DEM_QT_MINGW_CACHE  cache root (default /var/cache/deviceenummng)
#   DEM_QT_MINGW_JOBS   make jobs (default: number of cores)
#
# Prints the prefix (the folder holding bin/, lib/, include/) as its last line on stdout;
# progress lines go to stderr.
set -euo pipefail

cacheRoot=${DEM_QT_MINGW_CACHE:-/var/cache/deviceenummng}
jobs=${DEM_QT_MINGW_JOBS:-$(nproc)}
srcPackage=qtbase-opensource-src
version=$(dpkg-query -W -f='${source:Version}' qtbase5-dev 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "qt-mingw: qtbase5-dev is not installed; run tools/install-deps.sh" >&2
  exit 1
fi
upstream=${version%%+*}
upstream=${upstream#*:}
prefix=$cacheRoot/qt5-mingw-$upstream
stamp=$prefix/.complete

configureArgs=(
  -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
  -prefix "$prefix" -opensource -confirm-license -release -shared
  -nomake examples -nomake tests -no-opengl -no-dbus -no-icu
  -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz
  -no-sql-sqlite -no-feature-tabletevent
)
# The compiler's identity is an input too: a newer mingw may need a rebuild.
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || echo missing)
inputs="source=$srcPackage $version
compiler=x86_64-w64-mingw32-g++-posix $compiler
configure=${configureArgs[*]}"

start=$SECONDS
progress() { printf 'qt-mingw: %-10s %3dm%02ds  %s\n' "$1" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)) "${2:-}" >&2; }

mkdir -p "$cacheRoot"
# One build at a time per cache: a second caller waits and then finds the stamp.
exec 9>"$cacheRoot/.qt5-mingw.lock"
if ! flock -n 9; then
  progress waiting "another build of the cache is running"
  flock 9
fi

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$inputs" ]; then
  progress cached "$prefix"
  echo "$prefix"
  exit 0
fi

work=$cacheRoot/work-qt5-mingw-$upstream
rm -rf "$work" "$prefix"
progress fetch "$srcPackage $version"
bash "$(dirname "$0")/fetch-debian-source.sh" "$work" "$srcPackage" "$version" "$work/src/qtbase" \
  || { progress failed "fetching the source"; exit 1; }

# What a phase is doing, from its log: the module make works in and the number of files
# compiled so far, or the log's last line.
status() {
  local module count
  module=$(grep -o "Entering directory '[^']*'" "$1" | tail -n 1 | sed "s|.*/build/||; s|'\$||")
  count=$(grep -c -- '-g++ -c ' "$1" || true)
  if [ -n "$module" ]; then
    printf '%s, %s files compiled' "$module" "$count"
  else
    tail -c 300 "$1" | tail -n 1 | cut -c1-70
  fi
}

# Runs a long command with its output in a log, printing a line every 30 s.
runLogged() {
  local phase=$1 log=$2; shift 2
  progress "$phase" "started (log: $log)"
  "$@" >"$log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 1; done
    kill -0 "$pid" 2>/dev/null && progress "$phase" "running: $(status "$log")"
  done
  if ! wait "$pid"; then
    tail -n 40 "$log" >&2
    progress failed "$phase"
    exit 1
  fi
  progress "$phase" done
}

mkdir -p "$work/build"
cd "$work/build"
runLogged configure "$work/configure.log" "$work/src/qtbase/configure" "${configureArgs[@]}"
runLogged make "$work/make.log" make -j "$jobs"
runLogged install "$work/install.log" make install

printf '%s' "$inputs" >"$stamp"
rm -rf "$work"
progress complete "$prefix"
echo "$prefix"
