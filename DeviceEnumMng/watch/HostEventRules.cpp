#include "HostEventRules.h"

#include <cstring>

namespace HostEvent {

namespace {

// The flags whose change is a link going up or down: administratively up, and the carrier
// (operationally running, physical layer up). Their numeric values are the same on every
// Linux system (<net/if.h>); spelled out so this file builds everywhere.
constexpr unsigned kIffUp = 0x1;
constexpr unsigned kIffRunning = 0x40;
constexpr unsigned kIffLowerUp = 0x10000;
constexpr unsigned kStateFlags = kIffUp | kIffRunning | kIffLowerUp;

bool IsUp(unsigned nFlags)
{
    return (nFlags & kIffUp) && (nFlags & (kIffRunning | kIffLowerUp));
}

} // namespace

bool HasU3vControlInterface(const QByteArray& descriptors)
{
    const int n = descriptors.size();
    int i = 0;
    while (i + 2 <= n) {
        const int nLength = static_cast<unsigned char>(descriptors[i]);
        if (nLength < 2 || i + nLength > n)
            return false;
        const int nType = static_cast<unsigned char>(descriptors[i + 1]);
        if (nType == 4 && nLength >= 9) {
            const int nClass = static_cast<unsigned char>(descriptors[i + 5]);
            const int nSubClass = static_cast<unsigned char>(descriptors[i + 6]);
            const int nProtocol = static_cast<unsigned char>(descriptors[i + 7]);
            if (nClass == 0xEF && nSubClass == 0x05 && nProtocol == 0x00)
                return true;
        }
        i += nLength;
    }
    return false;
}

void UsbCameraEvents::AddPresent(const QByteArray& devpath, const QByteArray& descriptors)
{
    if (HasU3vControlInterface(descriptors))
        m_setCameras.insert(devpath);
}

bool UsbCameraEvents::IsUsbAddOrRemove(const Uevent& ev)
{
    // Only arrival and removal: a camera's control interface claimed or released (by our
    // own access probe too) binds and unbinds a driver, and reacting to that would make
    // every cycle start the next.
    return ev.bValid && ev.subsystem == "usb" && (ev.action == "add" || ev.action == "remove");
}

unsigned UsbCameraEvents::OnDeviceAdded(const Uevent& ev, const QByteArray& descriptors)
{
    // A device may be announced again while it stays (udev replays "add" for every device
    // on a trigger): a camera already told is not told again, so that one arrival is one
    // event.
    if (m_setCameras.contains(ev.devpath) || !HasU3vControlInterface(descriptors))
        return kNone;
    m_setCameras.insert(ev.devpath);
    return kChange;
}

unsigned UsbCameraEvents::OnOther(const Uevent& ev)
{
    if (ev.devtype == "usb_interface") {
        if (ev.usbInterface != "239/5/0")
            return kNone;
        // The control interface of a camera whose device event has told its arrival already
        // (the interface's path is below the device's).
        const int nParent = ev.devpath.lastIndexOf('/');
        if (ev.action == "add" && nParent > 0 && m_setCameras.contains(ev.devpath.left(nParent)))
            return kNone;
        return kChange;
    }
    if (ev.devtype == "usb_device" && ev.action == "remove")
        return m_setCameras.remove(ev.devpath) ? kChange : kNone;
    return kNone;
}

void LinkStates::Seed(int nIndex, unsigned nFlags)
{
    m_mapFlags.insert(nIndex, nFlags & kStateFlags);
}

unsigned LinkStates::OnNewLink(int nIndex, unsigned nFlags)
{
    const unsigned nState = nFlags & kStateFlags;
    const auto it = m_mapFlags.find(nIndex);
    if (it == m_mapFlags.end()) {
        m_mapFlags.insert(nIndex, nState);
        return kChange | kBringsCameras;
    }
    if (*it == nState)
        return kNone;
    const bool bWasUp = IsUp(*it);
    *it = nState;
    return (!bWasUp && IsUp(nState)) ? (kChange | kBringsCameras) : kChange;
}

unsigned LinkStates::OnDelLink(int nIndex)
{
    // Also for a link never seen: the list at start may have missed it.
    m_mapFlags.remove(nIndex);
    return kChange;
}

} // namespace HostEvent
