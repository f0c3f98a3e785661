#!/usr/bin/env bash
# Boots Debian's own kernel under QEMU (software emulation only) with the kernel's USB
# stack in modules (dummy_hcd, FunctionFS gadget support), the host's root shared
# read-only and a results folder shared writable, then runs one guest script chrooted into
# the host root, so that programs built on the host run unchanged against a real usbfs.
#
#   qemu-usb.sh [--super-speed] RESULTS_DIR GUEST_SCRIPT [ARG...]
#
# The guest script runs as root under the host's bash, with the same paths as on the host;
# RESULTS_DIR is the one folder it can write to that the host sees. Its exit code is
# written to RESULTS_DIR/rc; the guest console goes to RESULTS_DIR/console.log, QEMU's
# run time in seconds to RESULTS_DIR/qemu-seconds.
# --super-speed loads dummy_hcd with a SuperSpeed root hub beside the high-speed one.
#
# What it needs is fetched once through apt and cached (DEM_QEMU_USB_CACHE, default
# /var/cache/deviceenummng/qemu-usb, or ~/.cache/deviceenummng/qemu-usb when that cannot
# be written): the kernel of the package that Debian's linux-image-amd64 depends on now,
# and an initrd with busybox and the modules; /init comes with each run.
# Exits 77 when QEMU cannot start here; any other failure exits non-zero with a message.
set -Eeuo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${DEM_QEMU_USB_CACHE:-/var/cache/deviceenummng/qemu-usb}
# Without write access there (not root), the user's own cache folder.
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/deviceenummng/qemu-usb
fi

superSpeed=0
if [ "${1:-}" = --super-speed ]; then superSpeed=1; shift; fi
[ $# -ge 2 ] || { echo "usage: qemu-usb.sh [--super-speed] RESULTS_DIR GUEST_SCRIPT [ARG...]" >&2; exit 2; }
results=$(realpath "$1"); script=$(realpath "$2"); shift 2
[ -d "$results" ] || { echo "qemu-usb: $results is not a folder" >&2; exit 2; }
[ -f "$script" ] || { echo "qemu-usb: $script is not a file" >&2; exit 2; }

say() { echo "qemu-usb: $*" >&2; }
trap 'say "failed at line $LINENO (status $?)"' ERR
die() { say "$*"; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }

# The modules the guest loads, in an order where each follows what it needs; their own
# dependencies are added from each module's depends= line.
# usbmon lets a guest script capture the bus for tshark.
wanted=(dummy_hcd usb_f_fs libcomposite configfs virtio_pci 9pnet_virtio 9p usbmon)

qemu=qemu-system-x86_64
command -v "$qemu" >/dev/null || skip "QEMU cannot start: $qemu is not installed (tools/install-deps.sh installs qemu-system-x86)"
# Started and stopped at once, with software emulation and a 9p share as the boot uses them.
if ! out=$(echo quit | timeout 60 "$qemu" -accel tcg -nodefaults -display none -monitor stdio -S \
             -virtfs "local,path=$results,mount_tag=probe,security_model=none,readonly=on" 2>&1); then
  skip "QEMU cannot start here: ${out//$'\n'/ }"
fi
command -v busybox >/dev/null || die "busybox is missing (tools/install-deps.sh installs busybox-static)"
# grep reads the whole list: one that stopped early would fail the pipe (pipefail).
busybox --list | grep -x cpio >/dev/null || die "busybox has no cpio applet"

# The kernel Debian ships now, resolved from the apt lists (read again after one update
# when they do not know it).
resolveKernel() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9][0-9.]*-[0-9]+-amd64$/ && !n++ { print $2 }'
}
pkg=$(resolveKernel) || pkg=""
if [ -z "$pkg" ]; then
  apt-get -qq update >/dev/null 2>&1 || true
  pkg=$(resolveKernel) || pkg=""
fi
if [ -z "$pkg" ]; then
  # apt cannot tell now (lists missing or being replaced): a kernel prepared before serves.
  cached=$(ls -d "$cache"/*-amd64/complete 2>/dev/null | sort -V | tail -n 1) || true
  [ -n "$cached" ] || die "cannot resolve the kernel package of linux-image-amd64 through apt"
  pkg=linux-image-$(basename "$(dirname "$cached")")
  say "apt does not name Debian's kernel now; using the cached $pkg"
fi
[[ $pkg =~ ^linux-image-[0-9][0-9.]*-[0-9]+-amd64$ ]] || die "unexpected kernel package name '$pkg'"
kver=${pkg#linux-image-}

# Fetch and prepare once per kernel version and module list; a version counts as cached
# only once its stamp (the module list) is written, and one run at a time prepares it.
dir=$cache/$kver
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ ! -f "$dir/complete" ] || [ "$(cat "$dir/complete")" != "${wanted[*]}" ]; then
  say "preparing $pkg in $dir (one download of about 70 MB)"
  rm -rf "$dir" "$dir.tmp"
  mkdir -p "$dir.tmp/deb"
  # apt checks the package against the signed archive lists; its download user must be
  # able to write the folder.
  chown _apt "$dir.tmp/deb" 2>/dev/null || true
  # Stale lists name a file the archive no longer has: then update once and try again.
  if ! (cd "$dir.tmp/deb" && apt-get download -qq "$pkg"); then
    apt-get -qq update >/dev/null 2>&1 || true
    [ "$(resolveKernel)" = "$pkg" ] || die "Debian's kernel changed while preparing; run again"
    (cd "$dir.tmp/deb" && apt-get download -qq "$pkg") || die "apt-get download $pkg failed"
  fi
  dpkg-deb -x "$dir.tmp/deb"/"$pkg"_*.deb "$dir.tmp/root"
  cp "$dir.tmp/root/boot/vmlinuz-$kver" "$dir.tmp/vmlinuz"
  mods=$dir.tmp/root/lib/modules/$kver
  find "$mods/kernel" -name '*.ko' >"$dir.tmp/all-modules"

  # Depth-first: every module after the modules it depends on.
  order=()
  declare -A seen=()
  moduleFile() { grep -m1 -E "/${1//[-_]/[-_]}\.ko$" "$dir.tmp/all-modules" || die "module $1 not in $pkg"; }
  addModule() {
    local name=${1//-/_} file dep
    [ -z "${seen[$name]:-}" ] || return 0
    seen[$name]=1
    file=$(moduleFile "$1") || exit 1
    for dep in $(objcopy -O binary --only-section=.modinfo "$file" /dev/stdout | tr '\0' '\n' |
                 sed -n 's/^depends=//p' | tr ',' ' '); do
      addModule "$dep"
    done
    order+=("$file")
  }
  for m in "${wanted[@]}"; do addModule "$m"; done

  initrd=$dir.tmp/initrd
  mkdir -p "$initrd"/{bin,lib/modules,proc,sys,dev,host,etc}
  cp "$(command -v busybox)" "$initrd/bin/busybox"
  ln -s busybox "$initrd/bin/sh"
  : >"$initrd/etc/modules"
  for f in "${order[@]}"; do
    cp "$f" "$initrd/lib/modules/"
    basename "$f" >>"$initrd/etc/modules"
  done
  (cd "$initrd" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$dir.tmp/initrd.cpio.gz"
  rm -rf "$dir.tmp/deb" "$dir.tmp/root" "$initrd" "$dir.tmp/all-modules"
  echo "${wanted[*]}" >"$dir.tmp/complete"
  mv "$dir.tmp" "$dir"
  # Only the current kernel is kept; nothing else in the folder is touched.
  find "$cache" -mindepth 1 -maxdepth 1 -type d -regex '.*/[0-9][0-9.]*-[0-9]+-amd64\(\.tmp\)?' \
    ! -name "$kver" -exec rm -rf {} +
  say "cached $pkg: $(du -sh "$dir" | cut -f1)"
fi
flock -u 9

# /init and the run's own settings go into a second archive appended to the cached initrd; the
# kernel unpacks both. Shell-quoted, so that no path can change what /init runs.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/conf/etc"
install -m 755 "$here/guest-init.sh" "$work/conf/init"
printf '%s\n' "$results" >"$work/conf/etc/results"
printf '%s\n' "$superSpeed" >"$work/conf/etc/super-speed"
{ printf 'SCRIPT=(%q' "$script"; for a in "$@"; do printf ' %q' "$a"; done; printf ')\n'; } >"$work/conf/etc/run.conf"
(cd "$work/conf" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$work/run.cpio.gz"
cat "$dir/initrd.cpio.gz" "$work/run.cpio.gz" >"$work/initrd"

rm -f "$results/rc"
start=$(date +%s.%N)
set +e
timeout "${DEM_QEMU_USB_TIMEOUT:-600}" "$qemu" -accel tcg -cpu max -m 512 -smp 1 \
  -nographic -no-reboot -net none -monitor none -serial stdio \
  -kernel "$dir/vmlinuz" -initrd "$work/initrd" \
  -append "console=ttyS0 quiet panic=-1" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$results,mount_tag=results,security_model=none,multidevs=remap" \
  </dev/null >"$results/console.log" 2>&1
qemuRc=$?
set -e
end=$(date +%s.%N)
awk "BEGIN{printf \"%.1f\n\", $end-$start}" >"$results/qemu-seconds"
say "QEMU ended ($qemuRc) after $(cat "$results/qemu-seconds") s"
[ $qemuRc -eq 0 ] || { tail -n 30 "$results/console.log" >&2; die "QEMU failed or timed out ($qemuRc)"; }
[ -f "$results/rc" ] || { tail -n 30 "$results/console.log" >&2; die "the guest script did not finish"; }
exit "$(cat "$results/rc")"
