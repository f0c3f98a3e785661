#include "UsbNodeAccess.h"

#include <DeviceEnumMng/DeviceEnumText.h>

#include <libudev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

using namespace DeviceEnumText;

namespace {

// True while udev runs and has not yet finished with the device (its rules may still give
// the node its permissions).
bool UdevStillSetting(const StructDeviceInfo& dev)
{
    const QString port = UsbPortText(dev);
    if (::access("/run/udev/control", F_OK) != 0 || port.isEmpty())
        return false;
    udev* pUdev = udev_new();
    if (pUdev == nullptr)
        return false;
    const QByteArray path = QByteArrayLiteral("/sys/bus/usb/devices/") + port.toLatin1();
    udev_device* pDevice = udev_device_new_from_syspath(pUdev, path.constData());
    const bool bSetting = pDevice == nullptr || udev_device_get_is_initialized(pDevice) <= 0;
    if (pDevice != nullptr)
        udev_device_unref(pDevice);
    udev_unref(pUdev);
    return bSetting;
}

} // namespace

bool UsbNodeClosedToUs(const StructDeviceInfo& dev)
{
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", UsbBusNumber(dev), UsbDeviceAddress(dev));
    return ::access(node, R_OK | W_OK) != 0 && errno == EACCES && !UdevStillSetting(dev);
}
