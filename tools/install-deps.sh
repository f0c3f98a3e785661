#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-private-dev
  clang libclang-rt-14-dev
  iproute2 procps psmisc
  aravis-tools aravis-tools-cli
  udev libudev-dev
  libusb-1.0-0-dev umockdev libumockdev-dev
  qemu-system-x86 busybox-static
  xvfb fonts-dejavu-core openbox
  nftables
  g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev make perl xz-utils
  tshark
  libmosquitto-dev mosquitto mosquitto-clients openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run this script as root" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Several builds or scripts may install at once: wait for the package lock instead of failing.
lock=(-o DPkg::Lock::Timeout=900)
apt-get "${lock[@]}" update -qq
apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
