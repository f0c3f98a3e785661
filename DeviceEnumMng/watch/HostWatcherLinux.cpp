// Linux: link and IPv4 address changes from rtnetlink, USB devices through libudev's
// monitor: udev's events where udev runs (sent after its rules have run, so the device node
// has its permissions when the cycle starts), else the kernel's (libudev takes only what
// the kernel itself sent: sender port 0, credentials of uid 0). One thread waits on both
// sockets and on an eventfd that Stop writes to.
#include "HostWatcherLinux.h"

#include "HostEventRules.h"
#include "RouteMessages.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <libudev.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// udev's control socket: there while udev runs.
constexpr const char* kUdevControl = "/run/udev/control";

QByteArray Text(const char* p)
{
    return p ? QByteArray(p) : QByteArray();
}

HostEvent::Uevent EventOf(udev_device* pDevice)
{
    HostEvent::Uevent ev;
    ev.action = Text(udev_device_get_action(pDevice));
    ev.devpath = Text(udev_device_get_devpath(pDevice));
    ev.subsystem = Text(udev_device_get_subsystem(pDevice));
    ev.devtype = Text(udev_device_get_devtype(pDevice));
    ev.usbInterface = Text(udev_device_get_property_value(pDevice, "INTERFACE"));
    ev.type = Text(udev_device_get_property_value(pDevice, "TYPE"));
    ev.bValid = !ev.action.isEmpty() && !ev.devpath.isEmpty() && !ev.subsystem.isEmpty();
    return ev;
}

// Setting the descriptor to -1 makes a second call do nothing, which lets Stop run again from the
// destructor.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Turns "/devices/x" into "/sys/devices/x/descriptors". If the file cannot be opened, as when the
// device is already gone, the result is empty, and HasU3vControlInterface answers false for that.
QByteArray ReadDescriptors(const QByteArray& devpath)
{
    QFile file(QStringLiteral("/sys") + QString::fromLocal8Bit(devpath) + QStringLiteral("/descriptors"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(64 * 1024);
}

class LinuxBackend : public HostWatchBackend
{
public:
    explicit LinuxBackend(bool bUdev) : m_bUdev(bUdev) {}
    ~LinuxBackend() override { Stop(); }

    bool Start(PostFunction post, QString& strWhyNot) override
    {
        m_post = std::move(post);
        m_fdStop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_fdStop < 0) {
            strWhyNot = QStringLiteral("eventfd: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        QString strRoute, strUevent;
        m_fdRoute = OpenRoute(strRoute);
        m_fdUevent = OpenUevent(strUevent);
        // One working socket is enough to start. With neither, the eventfd stays open until Stop,
        // which the caller runs after a failed Start.
        if (m_fdRoute < 0 && m_fdUevent < 0) {
            strWhyNot = QStringLiteral("no rtnetlink (%1) and no uevent socket (%2)").arg(strRoute, strUevent);
            return false;
        }
        if (m_fdRoute < 0)
            strWhyNot = QStringLiteral("no link events: rtnetlink: %1").arg(strRoute);
        else if (m_fdUevent < 0)
            strWhyNot = QStringLiteral("no USB events: uevent socket: %1").arg(strUevent);
        // Runs after the uevent socket is bound, so a camera plugged in during the listing waits
        // in the socket instead of being missed. One found both ways is still a single entry in
        // the set. It must also come before the thread, which uses the same set.
        SeedUsb();
        m_thread = std::thread([this] { Loop(); });
        return true;
    }

    void Stop() override
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            while (::write(m_fdStop, &one, sizeof one) < 0 && errno == EINTR) {
            }
            m_thread.join();
        }
        CloseFd(m_fdRoute);
        if (m_pMonitor != nullptr)
            udev_monitor_unref(m_pMonitor); // closes m_fdUevent
        m_pMonitor = nullptr;
        m_fdUevent = -1;
        if (m_pUdev != nullptr)
            udev_unref(m_pUdev);
        m_pUdev = nullptr;
        CloseFd(m_fdStop);
    }

private:
    // Reads errno, so callers use it before CloseFd, whose close call could overwrite the value.
    static QString Errno(const char* szCall)
    {
        return QStringLiteral("%1: %2").arg(QLatin1String(szCall), QString::fromLocal8Bit(std::strerror(errno)));
    }

    int OpenRoute(QString& strWhyNot)
    {
        int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0) {
            strWhyNot = Errno("socket");
            return -1;
        }
        sockaddr_nl addr {};
        addr.nl_family = AF_NETLINK;
        addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
            strWhyNot = Errno("bind");
            CloseFd(fd);
            return -1;
        }
        // Ask for the links there are now, so that later messages tell changes from
        // repeats; the answer is read by the thread.
        struct {
            nlmsghdr header;
            ifinfomsg info;
        } request {};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = RTM_GETLINK;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = HostEvent::RouteMessages::kDumpSeq;
        request.info.ifi_family = AF_UNSPEC;
        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
            strWhyNot = Errno("sendto");
            CloseFd(fd);
            return -1;
        }
        m_route.StartSeeding();
        return fd;
    }

    int OpenUevent(QString& strWhyNot)
    {
        m_pUdev = udev_new();
        if (m_pUdev == nullptr) {
            strWhyNot = Errno("udev_new");
            return -1;
        }
        m_pMonitor = udev_monitor_new_from_netlink(m_pUdev, m_bUdev ? "udev" : "kernel");
        if (m_pMonitor == nullptr) {
            strWhyNot = Errno("udev_monitor_new_from_netlink");
            return -1;
        }
        udev_monitor_filter_add_match_subsystem_devtype(m_pMonitor, "usb", nullptr);
        if (udev_monitor_enable_receiving(m_pMonitor) < 0) {
            strWhyNot = Errno("udev_monitor_enable_receiving");
            return -1;
        }
        return udev_monitor_get_fd(m_pMonitor);
    }

    void SeedUsb()
    {
        if (m_fdUevent < 0)
            return;
        // The cameras there are now, so that their removal is known.
        const QDir dir(QStringLiteral("/sys/bus/usb/devices"));
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
            // The entries are symbolic links; the resolved path is the one that uevents name.
            const QString strTarget = entry.canonicalFilePath();
            if (!strTarget.startsWith(QLatin1String("/sys/devices/")))
                continue;
            // Drops "/sys", so "/sys/devices/x" becomes "/devices/x", the form of DEVPATH. Without
            // this the key would not match on removal. Interface entries are listed as well, but
            // have no descriptors file and so are not remembered.
            const QByteArray devpath = strTarget.mid(4).toLocal8Bit();
            m_usb.AddPresent(devpath, ReadDescriptors(devpath));
        }
    }

    void Loop()
    {
        std::vector<char> buffer(64 * 1024);
        pollfd fds[3] = {{m_fdStop, POLLIN, 0}, {m_fdRoute, POLLIN, 0}, {m_fdUevent, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 3, -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents)
                return;
            if (fds[1].revents)
                ReadRoute(buffer);
            if (fds[2].revents)
                ReadUevents();
        }
    }

    void ReadRoute(std::vector<char>& buffer)
    {
        for (;;) {
            const ssize_t n = ::recv(m_fdRoute, buffer.data(), buffer.size(), 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // Messages were dropped (a storm filled the socket): what changed is not
                // known, so count it as every kind.
                if (errno == ENOBUFS)
                    m_post(HostEvent::kChange | HostEvent::kBringsCameras);
                return;
            }
            m_post(m_route.OnBuffer(buffer.data(), static_cast<std::size_t>(n)));
        }
    }

    void ReadUevents()
    {
        // libudev reads one message per call and drops (gives null for) any message that
        // is not from the chosen sender; it stops at an empty socket.
        for (;;) {
            errno = 0;
            udev_device* pDevice = udev_monitor_receive_device(m_pMonitor);
            if (pDevice == nullptr) {
                if (errno == ENOBUFS) {
                    m_post(HostEvent::kChange); // events were dropped: what changed is not known
                    continue;
                }
                return;
            }
            const HostEvent::Uevent ev = EventOf(pDevice);
            udev_device_unref(pDevice);
            m_post(m_usb.OnUevent(ev, ReadDescriptors));
        }
    }

    bool m_bUdev;
    PostFunction m_post;
    udev* m_pUdev = nullptr;
    udev_monitor* m_pMonitor = nullptr;
    int m_fdStop = -1;
    int m_fdRoute = -1;
    int m_fdUevent = -1;
    HostEvent::RouteMessages m_route;
    HostEvent::UsbCameraEvents m_usb;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<HostWatchBackend> MakeLinuxHostWatchBackend(bool bUdev)
{
    return std::make_unique<LinuxBackend>(bUdev);
}

std::unique_ptr<HostWatchBackend> MakeHostWatchBackend()
{
    return MakeLinuxHostWatchBackend(::access(kUdevControl, F_OK) == 0);
}
