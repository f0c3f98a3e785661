// What the host watcher makes of the messages it receives: which uevent is a USB3 Vision
// camera arriving or leaving, and which link message is a link added, removed, or going up
// or down. Pure functions and a small state table, so the platform files stay thin.
#ifndef DEVICEENUMMNG_WATCH_HOSTEVENTRULES_H
#define DEVICEENUMMNG_WATCH_HOSTEVENTRULES_H

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <cstddef>

namespace HostEvent {

// Bits of one host event, as handed to the manager's refresh rule.
enum Kind : unsigned {
    kNone = 0,
    kChange = 1,          // the picture may have changed
    kBringsCameras = 2,   // also: cameras may come into reach over the next seconds
};

// One device event: the properties that the rules below look at (the platform file takes
// them from libudev's monitor).
struct Uevent
{
    bool bValid = false;
    QByteArray action;      // add, remove, bind, change ...
    QByteArray devpath;     // /devices/...
    QByteArray subsystem;   // usb
    QByteArray devtype;     // usb_device, usb_interface
    QByteArray usbInterface;   // usb_interface: class/subclass/protocol in decimal, "239/5/0"
    QByteArray type;        // usb_device: device class/subclass/protocol, "239/2/1"
};

// True when a USB configuration descriptor set (as sysfs's "descriptors" file holds it,
// device descriptor first) has an interface of class 0xEF, subclass 0x05, protocol 0x00:
// the USB3 Vision control interface.
bool HasU3vControlInterface(const QByteArray& descriptors);

// Tells USB3 Vision cameras arriving and leaving from the device events. A USB device's own
// event carries no interface classes: on arrival its descriptors (read from sysfs by the
// caller) decide, and the devices so found are remembered so that their removal, when the
// descriptors are gone, is known too. An interface event of the control interface counts
// on its own.
class UsbCameraEvents
{
public:
    // Remembers a device present at start (devpath and its descriptors).
    void AddPresent(const QByteArray& devpath, const QByteArray& descriptors);
    // kChange for an arrival or removal of a camera, else kNone. readDescriptors is asked
    // for the device's descriptors on an arrival of a USB device.
    template <typename ReadDescriptors>
    unsigned OnUevent(const Uevent& ev, ReadDescriptors readDescriptors)
    {
        if (!IsUsbAddOrRemove(ev))
            return kNone;
        if (ev.devtype == "usb_device" && ev.action == "add")
            return OnDeviceAdded(ev, readDescriptors(ev.devpath));
        return OnOther(ev);
    }
    bool IsKnown(const QByteArray& devpath) const { return m_setCameras.contains(devpath); }

private:
    static bool IsUsbAddOrRemove(const Uevent& ev);
    unsigned OnDeviceAdded(const Uevent& ev, const QByteArray& descriptors);
    unsigned OnOther(const Uevent& ev);

    QSet<QByteArray> m_setCameras;
};

// Tells link messages apart: a link seen for the first time (added, or moved into this
// network namespace), a link removed, and a link whose administrative state (up) or carrier
// (running, lower up) changed are events; every other link message (statistics, wireless
// notices, a name or MTU change) is not.
class LinkStates
{
public:
    // The flags of a link that is up with its carrier, for systems that give a connected
    // state instead of flags.
    static constexpr unsigned kConnectedFlags = 0x1 | 0x40;

    // A link as listed at start: remembered, no event.
    void Seed(int nIndex, unsigned nFlags);
    unsigned OnNewLink(int nIndex, unsigned nFlags);
    unsigned OnDelLink(int nIndex);

private:
    QHash<int, unsigned> m_mapFlags;
};

// An IPv4 address added to or removed from a link.
inline unsigned OnAddress(bool bAdded)
{
    return bAdded ? (kChange | kBringsCameras) : kChange;
}

} // namespace HostEvent

#endif
