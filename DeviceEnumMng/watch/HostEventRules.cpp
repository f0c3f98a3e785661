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

void TakeProperty(Uevent& ev, const char* p, std::size_t n)
{
    const char* eq = static_cast<const char*>(std::memchr(p, '=', n));
    if (!eq)
        return;
    const QByteArray key(p, static_cast<int>(eq - p));
    const QByteArray value(eq + 1, static_cast<int>(n - static_cast<std::size_t>(eq - p) - 1));
    if (key == "ACTION")
        ev.action = value;
    else if (key == "DEVPATH")
        ev.devpath = value;
    else if (key == "SUBSYSTEM")
        ev.subsystem = value;
    else if (key == "DEVTYPE")
        ev.devtype = value;
    else if (key == "INTERFACE")
        ev.usbInterface = value;
    else if (key == "TYPE")
        ev.type = value;
}

void TakeProperties(Uevent& ev, const char* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const char* nul = static_cast<const char*>(std::memchr(p + i, '\0', n - i));
        const std::size_t nLen = nul ? static_cast<std::size_t>(nul - (p + i)) : n - i;
        if (nLen > 0)
            TakeProperty(ev, p + i, nLen);
        i += nLen + 1;
    }
}

quint32 ReadU32(const char* p)
{
    quint32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

Uevent ParseUevent(const char* pData, std::size_t nSize)
{
    Uevent ev;
    if (!pData || nSize == 0)
        return ev;
    // udev's messages: "libudev\0", a magic number, the header's size, and the offset and
    // length of the properties. The header is 40 bytes; its numbers are in the host's order
    // except the magic (network order), which only tells the format apart here.
    static const char kUdevPrefix[] = "libudev";
    if (nSize >= 40 && std::memcmp(pData, kUdevPrefix, sizeof kUdevPrefix) == 0) {
        const quint32 nOffset = ReadU32(pData + 16);
        const quint32 nLength = ReadU32(pData + 20);
        if (nOffset < 40 || nOffset > nSize || nLength > nSize - nOffset)
            return ev;
        TakeProperties(ev, pData + nOffset, nLength);
    } else {
        // The kernel's: a summary "ACTION@DEVPATH", then the same properties.
        const char* nul = static_cast<const char*>(std::memchr(pData, '\0', nSize));
        const std::size_t nHead = nul ? static_cast<std::size_t>(nul - pData) : nSize;
        if (!std::memchr(pData, '@', nHead))
            return ev;
        if (nHead + 1 < nSize)
            TakeProperties(ev, pData + nHead + 1, nSize - nHead - 1);
    }
    ev.bValid = !ev.action.isEmpty() && !ev.devpath.isEmpty() && !ev.subsystem.isEmpty();
    return ev;
}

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
    // Both the kernel's message and udev's copy of it arrive: a camera already told is not
    // told again, so that one arrival is one event.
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
