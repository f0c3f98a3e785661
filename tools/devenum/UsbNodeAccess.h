// Whether a listed USB camera is closed to this user for lack of a udev rule: its device
// node exists but may not be opened, and udev (where it runs) has finished with the
// device, so that no rule of its is still to come. One implementation per platform.
#ifndef DEVENUM_USBNODEACCESS_H
#define DEVENUM_USBNODEACCESS_H

#include <DeviceEnumMng/DeviceEnumMng.h>

bool UsbNodeClosedToUs(const StructDeviceInfo& dev);

#endif
