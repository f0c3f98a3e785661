// A stand-in for the kernel and for udev in the device-event tests: the event of a USB3
// Vision control interface arriving, as the kernel words it or as udev passes it on after
// its rules (udev's own header: prefix, magic, sizes, offsets and the subsystem's hash for
// its receivers' socket filters; this test's copy of that format, not the library's), sent
// to a uevent group from this process (1 the kernel's, 2 udev's). Sending to a group needs
// the network rights of the test's own namespace.
#ifndef DEVICEENUMMNG_TESTS_WATCH_UEVENTSTANDIN_H
#define DEVICEENUMMNG_TESTS_WATCH_UEVENTSTANDIN_H

#include <QtCore/QByteArray>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace UeventStandIn {

constexpr unsigned kKernelGroup = 1;
constexpr unsigned kUdevGroup = 2;

// MurmurHash2, seed 0.
inline quint32 Murmur2(const QByteArray& key)
{
    const quint32 m = 0x5bd1e995;
    quint32 h = quint32(key.size());
    int i = 0;
    for (; i + 4 <= key.size(); i += 4) {
        quint32 k;
        std::memcpy(&k, key.constData() + i, 4);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h = h * m ^ k;
    }
    switch (key.size() - i) {
    case 3: h ^= quint32(quint8(key[i + 2])) << 16; [[fallthrough]];
    case 2: h ^= quint32(quint8(key[i + 1])) << 8; [[fallthrough]];
    case 1: h ^= quint8(key[i]); h *= m;
    }
    h ^= h >> 13;
    h *= m;
    return h ^ (h >> 15);
}

inline QByteArray CameraInterfaceAdded(const QByteArray& devpath, bool bUdevForm)
{
    static quint32 s_nSeqnum = 4700;
    QByteArray props;
    for (const QByteArray& p : {QByteArray("ACTION=add"), "DEVPATH=" + devpath, QByteArray("SUBSYSTEM=usb"),
                                QByteArray("DEVTYPE=usb_interface"), QByteArray("INTERFACE=239/5/0"),
                                "SEQNUM=" + QByteArray::number(++s_nSeqnum)})
        props += p + '\0';
    if (!bUdevForm)
        return "add@" + devpath + '\0' + props;
    QByteArray udev("libudev\0", 8);
    auto u32 = [&udev](quint32 v) { udev.append(reinterpret_cast<const char*>(&v), 4); };
    u32(htonl(0xfeedcafe));
    u32(40);
    u32(40);
    u32(static_cast<quint32>(props.size()));
    u32(htonl(Murmur2("usb")));
    for (int i = 0; i < 3; ++i)
        u32(0);
    return udev + props;
}

// One socket for sending, opened at construction (before a umockdev testbed exists, so
// that it is a real netlink socket and not one of umockdev's).
class Sender
{
public:
    Sender() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT)) {}
    ~Sender()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    bool Send(const QByteArray& message, unsigned nGroup) const
    {
        sockaddr_nl to{};
        to.nl_family = AF_NETLINK;
        to.nl_groups = nGroup;
        return m_fd >= 0 && ::sendto(m_fd, message.constData(), size_t(message.size()), 0,
                                     reinterpret_cast<sockaddr*>(&to), sizeof to) == message.size();
    }

private:
    int m_fd;
};

} // namespace UeventStandIn

#endif
