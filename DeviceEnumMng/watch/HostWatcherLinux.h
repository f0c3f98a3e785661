// Linux: the host watcher's backend with its source of USB device events chosen: udev's
// (bUdev: sent after udev's rules ran, so the device node has its permissions) or the
// kernel's (only messages that the kernel itself sent). MakeHostWatchBackend chooses udev's
// where udev runs (its control socket exists), else the kernel's.
#ifndef DEVICEENUMMNG_WATCH_HOSTWATCHERLINUX_H
#define DEVICEENUMMNG_WATCH_HOSTWATCHERLINUX_H

#include "HostWatcher.h"

std::unique_ptr<HostWatchBackend> MakeLinuxHostWatchBackend(bool bUdev);

#endif
