// libFuzzer target for what the host watcher makes of USB device events: any bytes split
// into messages at each 0x1E byte, each parsed as a uevent (the kernel's or udev's form)
// and handed to the camera-event rules, with descriptors taken from the input too.
// Checked: a parsed event holds only what the message holds; the descriptor walk agrees
// with a plain scan; every camera arrival is one event, however often the kernel's message
// and udev's copy of it and the control interface's event repeat it.
#include <QtCore/QByteArray>
#include <QtCore/QByteArrayList>

#include <cstddef>
#include <cstdint>

#include "HostEventRules.h"

namespace {

// A field of a parsed event is a part of the message without a NUL.
void CheckField(const QByteArray& field, const QByteArray& message)
{
    if (field.contains('\0') || (!field.isEmpty() && !message.contains(field)))
        __builtin_trap();
}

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QByteArray input(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
    // The first part is the descriptors of every device that arrives; the rest are messages.
    QByteArrayList parts = input.split('\x1e');
    const QByteArray descriptors = parts.takeFirst();
    const bool bCamera = HostEvent::HasU3vControlInterface(descriptors);
    if (bCamera != ScanForControlInterface(descriptors))
        __builtin_trap();

    HostEvent::UsbCameraEvents usb;
    usb.AddPresent("/devices/present", descriptors);
    for (const QByteArray& message : parts) {
        const HostEvent::Uevent ev = HostEvent::ParseUevent(message.constData(), static_cast<size_t>(message.size()));
        for (const QByteArray* pField : {&ev.action, &ev.devpath, &ev.subsystem, &ev.devtype, &ev.usbInterface, &ev.type})
            CheckField(*pField, message);
        if (ev.bValid && (ev.action.isEmpty() || ev.devpath.isEmpty() || ev.subsystem.isEmpty()))
            __builtin_trap();
        // Each message twice: the kernel's and udev's copy.
        for (int nCopy = 0; nCopy < 2; ++nCopy) {
            const bool bKnownBefore = usb.IsKnown(ev.devpath);
            const unsigned nKinds = usb.OnUevent(ev, [&](const QByteArray&) { return descriptors; });
            if (nKinds != HostEvent::kNone && nKinds != HostEvent::kChange)
                __builtin_trap();
            const bool bDeviceAdd = ev.bValid && ev.subsystem == "usb" && ev.devtype == "usb_device" && ev.action == "add";
            if (bDeviceAdd) {
                // A device arriving is an event exactly when it is a camera not told yet.
                if ((nKinds == HostEvent::kChange) != (bCamera && !bKnownBefore))
                    __builtin_trap();
            }
            // The copy of a message never tells an arrival again.
            if (nCopy == 1 && bDeviceAdd && nKinds != HostEvent::kNone)
                __builtin_trap();
            if (nCopy == 1 && ev.bValid && ev.action == "add" && ev.devtype == "usb_interface" &&
                nKinds != HostEvent::kNone && usb.IsKnown(ev.devpath.left(ev.devpath.lastIndexOf('/'))))
                __builtin_trap();
        }
        if (ev.bValid && ev.subsystem == "usb" && ev.devtype == "usb_device" && ev.action == "remove" &&
            usb.IsKnown(ev.devpath))
            __builtin_trap(); // a removed camera is forgotten
    }
    return 0;
}
