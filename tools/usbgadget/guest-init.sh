#!/bin/sh
# /init of the QEMU guest built by qemu-usb.sh (busybox): loads the USB and share modules,
# mounts the host's root read-only at /host with the results share over its own path,
# runs the run's script chrooted into the host root, and powers off.
export PATH=/bin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
echo "init: guest up after $(cut -d' ' -f1 /proc/uptime) s"

superSpeed=$(cat /etc/super-speed)
while read -r m; do
  args=""
  if [ "$m" = dummy_hcd.ko ] && [ "$superSpeed" = 1 ]; then args="is_super_speed=1"; fi
  insmod "/lib/modules/$m" $args || echo "init: insmod $m failed"
done </etc/modules

read -r results </etc/results
if mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000 hostroot /host &&
   mount -t proc proc /host/proc && mount -t sysfs sys /host/sys &&
   mount -t devtmpfs dev /host/dev && mount -t configfs configfs /host/sys/kernel/config &&
   mount -t tmpfs -o mode=755 run /host/run &&
   mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 results "/host$results"; then
  mkdir -p /host/run/tmp
  cp /etc/run.conf /host/run/qemu-usb-run.conf
  echo "init: shares mounted after $(cut -d' ' -f1 /proc/uptime) s"
  # The script gets a clean environment; TMPDIR and HOME point into the guest's own tmpfs.
  chroot /host /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/run/tmp TMPDIR=/run/tmp LANG=C.UTF-8 QEMU_USB_GUEST=1 \
    /bin/bash -c 'source /run/qemu-usb-run.conf && "${SCRIPT[@]}"' >"/host$results/guest.log" 2>&1
  echo $? >"/host$results/rc"
  echo "init: script ended ($(cat "/host$results/rc")) after $(cut -d' ' -f1 /proc/uptime) s"
  # Whatever the script left running (the gadget program) ends before the share goes.
  kill -9 -1 2>/dev/null
  sleep 0.2
  sync
  umount "/host$results"
else
  echo "init: mounting the shares failed"
fi
poweroff -f
