// libFuzzer target for what the host watcher makes of USB device events: the input is cut
// at each 0x1E byte; the first part is the descriptors (as sysfs holds them) of every
// device that arrives, every other part one event, its properties as libudev's monitor
// hands them over (action, devpath, subsystem, devtype, interface classes, each ended by a
// NUL). Checked: the descriptor walk agrees with a plain scan; a device arriving is an
// event exactly when it is a camera not told yet, so that every camera arrival is one event
// however often its own event, its control interface's and repeats of them come; a removed
// camera is forgotten.
#include <QtCore/QByteArray>
#include <QtCore/QByteArrayList>

#include <cstddef>
#include <cstdint>

#include "HostEventRules.h"

namespace {

// A scan that any reader can check: some interface descriptor (length >= 9, type 4) of
// class EF/05/00 reached by the length chain from the start, the chain never leaving the
// bytes. Written apart from the rules' walk on purpose.
bool ScanForControlInterface(const QByteArray& d)
{
    for (int i = 0; i + 1 < d.size();) {
        const int nLength = static_cast<unsigned char>(d[i]);
        if (nLength < 2 || nLength > d.size() - i)
            return false;
        if (d[i + 1] == 4 && nLength >= 9 && static_cast<unsigned char>(d[i + 5]) == 0xEF && d[i + 6] == 5 &&
            d[i + 7] == 0)
            return true;
        i += nLength;
    }
    return false;
}

// The event as the platform file builds it from libudev's device.
HostEvent::Uevent EventOf(const QByteArray& part)
{
    const QByteArrayList fields = part.split('\0');
    HostEvent::Uevent ev;
    QByteArray* targets[] = {&ev.action, &ev.devpath, &ev.subsystem, &ev.devtype, &ev.usbInterface};
    for (int i = 0; i < 5 && i < fields.size(); ++i)
        *targets[i] = fields[i];
    ev.bValid = !ev.action.isEmpty() && !ev.devpath.isEmpty() && !ev.subsystem.isEmpty();
    return ev;
}

QByteArray Parent(const QByteArray& devpath)
{
    const int n = devpath.lastIndexOf('/');
    return n > 0 ? devpath.left(n) : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QByteArray input(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
    QByteArrayList parts = input.split('\x1e');
    const QByteArray descriptors = parts.takeFirst();
    const bool bCamera = HostEvent::HasU3vControlInterface(descriptors);
    if (bCamera != ScanForControlInterface(descriptors))
        __builtin_trap();

    HostEvent::UsbCameraEvents usb;
    usb.AddPresent("/devices/present", descriptors);
    if (usb.IsKnown("/devices/present") != bCamera)
        __builtin_trap();
    for (const QByteArray& part : parts) {
        const HostEvent::Uevent ev = EventOf(part);
        const bool bUsb = ev.bValid && ev.subsystem == "usb";
        // Each event twice: a repeat (a udev trigger announces every device again).
        for (int nCopy = 0; nCopy < 2; ++nCopy) {
            const bool bKnownBefore = usb.IsKnown(ev.devpath);
            const bool bParentKnown = usb.IsKnown(Parent(ev.devpath));
            const unsigned nKinds = usb.OnUevent(ev, [&](const QByteArray&) { return descriptors; });
            if (nKinds != HostEvent::kNone && nKinds != HostEvent::kChange)
                __builtin_trap();
            if (!bUsb || (ev.action != "add" && ev.action != "remove")) {
                if (nKinds != HostEvent::kNone)
                    __builtin_trap(); // only arrivals and removals of USB devices count
                continue;
            }
            if (ev.devtype == "usb_device" && ev.action == "add") {
                // An arrival is an event exactly when it is a camera not told yet.
                if ((nKinds == HostEvent::kChange) != (bCamera && !bKnownBefore))
                    __builtin_trap();
                if (usb.IsKnown(ev.devpath) != (bCamera || bKnownBefore))
                    __builtin_trap();
            }
            if (ev.devtype == "usb_device" && ev.action == "remove") {
                if ((nKinds == HostEvent::kChange) != bKnownBefore || usb.IsKnown(ev.devpath))
                    __builtin_trap(); // a removed camera is told once and forgotten
            }
            // The control interface of a camera already told is no second arrival.
            if (ev.devtype == "usb_interface" && ev.action == "add" && bParentKnown && nKinds != HostEvent::kNone)
                __builtin_trap();
        }
    }
    return 0;
}
