#!/usr/bin/env bash
# Builds libmosquitto (the MQTT client library only: no broker, no TLS) for 64-bit Windows
# with mingw-w64, from Debian's own source package of the machine's libmosquitto-dev, into
# a cache folder outside the build trees, for devenum.exe --publish and the publishing
# library. TLS would need OpenSSL cross-built as well: the Windows build speaks mqtt://
# only (see the README's Windows section).
#
# The cache is reused when complete (stamp written last) and its inputs unchanged. The
# source is fetched through a private apt folder (fetch-debian-source.sh).
#
#   DEM_MOSQUITTO_MINGW_CACHE  cache root (default /var/cache/deviceenummng)
#
# Prints the prefix (bin/libmosquitto.dll, lib/libmosquitto.dll.a, include/) as its last
# line on stdout; progress lines go to stderr.
set -euo pipefail

cacheRoot=${DEM_MOSQUITTO_MINGW_CACHE:-/var/cache/deviceenummng}
srcPackage=mosquitto
version=$(dpkg-query -W -f='${source:Version}' libmosquitto-dev 2>/dev/null || true)
[ -n "$version" ] || { echo "mosquitto-mingw: libmosquitto-dev is not installed; run tools/install-deps.sh" >&2; exit 1; }
upstream=${version%%-*}
upstream=${upstream#*:}
prefix=$cacheRoot/mosquitto-mingw-$upstream
stamp=$prefix/.complete
cc=x86_64-w64-mingw32-gcc-posix
compiler=$($cc -dumpfullversion 2>/dev/null || echo missing)
inputs="source=$srcPackage $version
compiler=$cc $compiler
options=threading,socks,no-tls"

mkdir -p "$cacheRoot"
exec 9>"$cacheRoot/.mosquitto-mingw.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$inputs" ]; then
  echo "mosquitto-mingw: cached $prefix" >&2
  echo "$prefix"
  exit 0
fi

work=$cacheRoot/work-mosquitto-mingw-$upstream
rm -rf "$work" "$prefix"
echo "mosquitto-mingw: fetching $srcPackage $version" >&2
bash "$(dirname "$0")/fetch-debian-source.sh" "$work" "$srcPackage" "$version" "$work/src/mosquitto"

# The library's sources as its own CMakeLists lists them; its Windows build expects
# pthreads-win32 at fixed paths, so the few files are compiled here directly, against
# mingw's own POSIX threads (linked statically: no extra DLL to ship).
src=$work/src/mosquitto
echo "mosquitto-mingw: compiling" >&2
sources=()
for f in $(sed -n '/^set(C_SRC/,/)/p' "$src/lib/CMakeLists.txt" | grep -o '[A-Za-z0-9_]*\.c' | sort -u); do
  sources+=("$src/lib/$f")
done
mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
"$cc" -shared -O2 -DWITH_THREADING -DWITH_SOCKS -Dlibmosquitto_EXPORTS -DCMAKE -DVERSION="\"$upstream\"" \
  -I"$src" -I"$src/lib" -I"$src/include" -I"$src/deps" "${sources[@]}" \
  -o "$prefix/bin/libmosquitto.dll" -Wl,--out-implib,"$prefix/lib/libmosquitto.dll.a" \
  -lws2_32 -static-libgcc -Wl,-Bstatic -lpthread -Wl,-Bdynamic >"$work/compile.log" 2>&1 \
  || { tail -n 40 "$work/compile.log" >&2; echo "mosquitto-mingw: compile failed" >&2; exit 1; }
cp "$src/include/mosquitto.h" "$src/include/mqtt_protocol.h" "$prefix/include/"
cp "$src/LICENSE.txt" "$src/epl-v20" "$src/edl-v10" "$prefix/" 2>/dev/null || true
printf '%s' "$inputs" >"$stamp"
rm -rf "$work"
echo "mosquitto-mingw: complete $prefix" >&2
echo "$prefix"
