#!/usr/bin/env bash
# Fetches and unpacks one Debian source package through a private apt folder (its own
# sources, lists and cache, with deb-src entries of the same URIs and suites as the
# machine's deb entries): the machine's apt configuration and package lists are left
# untouched. Used by the Windows cross builds of Qt and libmosquitto.
#
#   fetch-debian-source.sh WORK_DIR PACKAGE VERSION DEST_DIR
#
# Logs go to WORK_DIR (apt-update.log, apt-source.log, extract.log); exits non-zero with
# the failing log on stderr.
set -euo pipefail

work=$1 package=$2 version=$3 dest=$4
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$work/apt/sources.list.d/src.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" >"$work/apt/sources.list.d/$(basename "$f")"
done
aptOpts=(
  -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
  -o Dir::State::Lists="$work/apt/lists"
  -o Dir::Cache="$work/apt/cache"
  -o Debug::NoLocking=1
)
# Entries of other repositories may have no sources; what matters is that the package is found.
apt-get "${aptOpts[@]}" update -qq >"$work/apt-update.log" 2>&1 || true
(cd "$work/src" && apt-get "${aptOpts[@]}" source --download-only -qq "$package=$version") \
  >"$work/apt-source.log" 2>&1 || { cat "$work/apt-source.log" >&2; echo "fetch-debian-source: apt-get source $package failed" >&2; exit 1; }
dpkg-source -x "$(ls "$work/src"/*.dsc)" "$dest" >"$work/extract.log" 2>&1 \
  || { cat "$work/extract.log" >&2; echo "fetch-debian-source: dpkg-source -x failed" >&2; exit 1; }
