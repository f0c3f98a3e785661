// bench-on-change: how long after a host event the application hears of it, with refresh
// on change on and no Refresh of its own (see bench-on-change.sh, which runs it only in
// network namespaces it made).
//
//   bench-on-change usb RUNS      umockdev cameras (under umockdev's preload): plug to
//                                 SigNewDevice, unplug to SigDeleteDevice
//   bench-on-change uevents       prints the kernel's device events with the wall-clock time
//                                 at which they arrive, "MS ACTION DEVPATH" per line (for the
//                                 QEMU guest, where udev's own monitor does not run)
//   bench-on-change uevents udev  the same for udev's events (sent once its rules have run)
//   bench-on-change cycle RUNS    the USB cameras on the bus as they are (the QEMU guest's
//                                 gadget): "cycle MS" per cycle started by Refresh, after one
//                                 to warm up (USB only: nothing is sent on any network)
//   bench-on-change net RUNS      a link moved in and set up by $BOC_UP (after $BOC_PREPARE),
//                                 to its SigNewNetWork and its camera's SigNewDevice ($BOC_SERIAL);
//                                 deleted by $BOC_DEL, to its SigDeleteNetWork ($BOC_LINK)
//
// Both then print the median time of one cycle started by Refresh (the "one cycle" of the
// goals) and the cycles and CPU time of 10 s without events.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <QtCore/QDateTime>

#include <linux/netlink.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <DeviceEnumMng/DeviceEnumMng.h>

#include "FakeUsbCamera.h"
#include "UsbTestSupport.h"
#include "netns-guard.h"

namespace {

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Max(const std::vector<double>& v)
{
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

// Runs the event loop until done() or nMs; false on time-out.
bool RunUntil(const std::function<bool()>& done, int nMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > nMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Idles in the event loop (no polling of ours), so that the CPU time measured is the
// library's.
void Idle(int nMs)
{
    QEventLoop loop;
    QTimer::singleShot(nMs, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Shell(const char* szVar)
{
    const QByteArray cmd = qgetenv(szVar);
    if (cmd.isEmpty())
        return true;
    const int rc = QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLocal8Bit(cmd)});
    if (rc != 0)
        std::fprintf(stderr, "bench-on-change: %s failed (%d)\n", szVar, rc);
    return rc == 0;
}

double CpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// What the manager said, with the time of each signal on one clock.
struct Heard
{
    QElapsedTimer clock;
    int nCycles = 0;
    qint64 nLastEnd = -1;
    std::function<void(const char*, const QVariant&)> onSignal;

    explicit Heard(QDeviceEnumMng& mng)
    {
        clock.start();
        auto forward = [this](const char* szName) {
            return [this, szName](QVariant v) {
                if (onSignal)
                    onSignal(szName, v);
            };
        };
        QObject::connect(&mng, &QDeviceEnumMng::SigNewNetWork, forward("NewNetWork"));
        QObject::connect(&mng, &QDeviceEnumMng::SigDeleteNetWork, forward("DeleteNetWork"));
        QObject::connect(&mng, &QDeviceEnumMng::SigNewDevice, forward("NewDevice"));
        QObject::connect(&mng, &QDeviceEnumMng::SigDeleteDevice, forward("DeleteDevice"));
        QObject::connect(&mng, &QDeviceEnumMng::SigEndEnumThread, [this] {
            ++nCycles;
            nLastEnd = clock.elapsed();
        });
    }

    // Waits until no cycle has ended for nQuietMs (up to nMaxMs).
    void Quiet(int nQuietMs, int nMaxMs)
    {
        RunUntil([&] { return nLastEnd < 0 ? clock.elapsed() > nQuietMs : clock.elapsed() - nLastEnd > nQuietMs; }, nMaxMs);
    }
};

QString Serial(const QVariant& v)
{
    const StructDeviceInfo dev = v.value<StructDeviceInfo>();
    const unsigned char* p = dev.nTLayerType == MV_USB_DEVICE ? dev.stDevInfo.SpecialInfo.stUsb3Info.chSerialNumber
                                                               : dev.stDevInfo.SpecialInfo.stGigEInfo.chSerialNumber;
    return QString::fromLatin1(reinterpret_cast<const char*>(p)).left(64);
}

void PrintCycleAndIdle(QDeviceEnumMng& mng, Heard& heard, int nRuns)
{
    std::vector<double> cycles;
    for (int i = 0; i < nRuns; ++i) {
        const int nBefore = heard.nCycles;
        const qint64 t0 = heard.clock.elapsed();
        mng.Refresh();
        if (RunUntil([&] { return heard.nCycles > nBefore; }, 20000))
            cycles.push_back(static_cast<double>(heard.clock.elapsed() - t0));
    }
    std::printf("one cycle (Refresh to SigEndEnumThread)\t%.1f ms median, %.1f max\n", Median(cycles), Max(cycles));
    // After the last event's follow-ups (6 s), 10 s with nothing happening.
    heard.Quiet(6500, 8000);
    const int nBefore = heard.nCycles;
    const double cpu0 = CpuMs();
    Idle(10000);
    std::printf("10 s without events\t%d cycles, %.1f ms CPU\n", heard.nCycles - nBefore, CpuMs() - cpu0);
}

int RunUsb(int nRuns)
{
    if (!usbtest::InPrivateNetwork()) {
        std::fprintf(stderr, "bench-on-change usb: run it in a private network namespace (bench-on-change.sh)\n");
        return 2;
    }
    usbtest::UsbTestbed bed;
    QDeviceEnumMng mng;
    mng.setEnumDeviceType(MV_USB_DEVICE);
    Heard heard(mng);
    mng.setRefreshOnChange(true);
    std::vector<double> plug, unplug, plugCall;
    qint64 t0 = 0, tHeard = -1;
    QString strWanted;
    const char* szWanted = "";
    heard.onSignal = [&](const char* szName, const QVariant& v) {
        if (tHeard < 0 && qstrcmp(szName, szWanted) == 0 && Serial(v) == strWanted)
            tHeard = heard.clock.elapsed();
    };
    for (int i = 0; i < nRuns; ++i) {
        strWanted = QStringLiteral("BOCU%1").arg(i);
        const QByteArray serial = strWanted.toLatin1();
        szWanted = "NewDevice";
        tHeard = -1;
        t0 = heard.clock.elapsed();
        const int nId = bed.Plug(usbtest::Camera(serial.constData()));
        plugCall.push_back(static_cast<double>(heard.clock.elapsed() - t0));
        if (RunUntil([&] { return tHeard >= 0; }, 10000))
            plug.push_back(static_cast<double>(tHeard - t0));
        heard.Quiet(300, 3000);
        szWanted = "DeleteDevice";
        tHeard = -1;
        t0 = heard.clock.elapsed();
        bed.Unplug(nId);
        if (RunUntil([&] { return tHeard >= 0; }, 10000))
            unplug.push_back(static_cast<double>(tHeard - t0));
        heard.Quiet(300, 3000);
    }
    std::printf("umockdev plug to SigNewDevice\t%.1f ms median, %.1f max (%zu of %d)\n", Median(plug), Max(plug),
                plug.size(), nRuns);
    std::printf("  of which the fixture's Plug call (umockdev adds the device, then sends the event)\t%.1f ms median\n",
                Median(plugCall));
    std::printf("umockdev unplug to SigDeleteDevice\t%.1f ms median, %.1f max (%zu of %d)\n", Median(unplug),
                Max(unplug), unplug.size(), nRuns);
    const int nId = bed.Plug(usbtest::Camera("BOCUIDLE"));
    heard.Quiet(300, 3000);
    PrintCycleAndIdle(mng, heard, nRuns);
    bed.Unplug(nId);
    return plug.size() == size_t(nRuns) && unplug.size() == size_t(nRuns) ? 0 : 1;
}

int RunCycles(int nRuns)
{
    QDeviceEnumMng mng;
    mng.setEnumDeviceType(MV_USB_DEVICE);
    Heard heard(mng);
    for (int i = 0; i <= nRuns; ++i) {
        const int nBefore = heard.nCycles;
        const qint64 t0 = heard.clock.elapsed();
        mng.Refresh();
        if (!RunUntil([&] { return heard.nCycles > nBefore; }, 20000))
            return 1;
        if (i > 0)
            std::printf("cycle %lld\n", static_cast<long long>(heard.clock.elapsed() - t0));
    }
    return 0;
}

int RunNet(int nRuns)
{
    if (inMainNetworkNamespace()) {
        std::fprintf(stderr, "bench-on-change net: run it in a namespace made by bench-on-change.sh\n");
        return 2;
    }
    const QString strLink = QString::fromLocal8Bit(qgetenv("BOC_LINK"));
    const QString strSerial = QString::fromLocal8Bit(qgetenv("BOC_SERIAL"));
    QDeviceEnumMng mng;
    mng.setEnumDeviceType(MV_GIGE_DEVICE);
    Heard heard(mng);
    mng.setRefreshOnChange(true);
    mng.Refresh();
    heard.Quiet(300, 5000);
    std::vector<double> netNew, camNew, netDel;
    qint64 tNet = -1, tCam = -1, tDel = -1;
    heard.onSignal = [&](const char* szName, const QVariant& v) {
        const qint64 now = heard.clock.elapsed();
        if (qstrcmp(szName, "NewNetWork") == 0 && tNet < 0 && v.value<StructNetWork>().strNetWorkName.startsWith(strLink + '['))
            tNet = now;
        else if (qstrcmp(szName, "DeleteNetWork") == 0 && tDel < 0 && v.value<StructNetWork>().strNetWorkName.startsWith(strLink + '['))
            tDel = now;
        else if (qstrcmp(szName, "NewDevice") == 0 && tCam < 0 && Serial(v) == strSerial)
            tCam = now;
    };
    int nFailed = 0;
    for (int i = 0; i < nRuns; ++i) {
        if (!Shell("BOC_PREPARE"))
            return 1;
        // Past the follow-up cycles of the last run's link (the library's
        // RefreshSchedule::kFollowUpMs, the wait a little past the last of them), so that no
        // cycle that happens to be due shortens the wait.
        heard.Quiet(6500, 8000);
        tNet = tCam = tDel = -1;
        const qint64 t0 = heard.clock.elapsed();
        if (!Shell("BOC_UP"))
            return 1;
        if (RunUntil([&] { return tNet >= 0 && tCam >= 0; }, 15000)) {
            netNew.push_back(static_cast<double>(tNet - t0));
            camNew.push_back(static_cast<double>(tCam - t0));
        } else {
            ++nFailed;
        }
        heard.Quiet(300, 3000);
        const qint64 t1 = heard.clock.elapsed();
        if (!Shell("BOC_DEL"))
            return 1;
        if (RunUntil([&] { return tDel >= 0; }, 15000))
            netDel.push_back(static_cast<double>(tDel - t1));
        else
            ++nFailed;
        Shell("BOC_AFTER");
    }
    std::printf("link moved in and up to its SigNewNetWork\t%.1f ms median, %.1f max (%zu of %d)\n", Median(netNew),
                Max(netNew), netNew.size(), nRuns);
    std::printf("link moved in and up to its camera's SigNewDevice\t%.1f ms median, %.1f max (%zu of %d)\n",
                Median(camNew), Max(camNew), camNew.size(), nRuns);
    std::printf("link deleted to its SigDeleteNetWork\t%.1f ms median, %.1f max (%zu of %d)\n", Median(netDel),
                Max(netDel), netDel.size(), nRuns);
    // One cycle with the link and its camera there.
    if (!Shell("BOC_PREPARE") || !Shell("BOC_UP"))
        return 1;
    heard.Quiet(300, 5000);
    PrintCycleAndIdle(mng, heard, nRuns);
    Shell("BOC_DEL");
    Shell("BOC_AFTER");
    return nFailed == 0 ? 0 : 1;
}

// The value of property szKey in udev's "KEY=value\0KEY=value\0..." block; empty if absent.
QByteArray UdevProperty(const char* pBlock, size_t nLength, const char* szKey)
{
    const size_t nKey = std::strlen(szKey);
    for (size_t i = 0; i < nLength;) {
        const char* pEntry = pBlock + i;
        const size_t nEntry = strnlen(pEntry, nLength - i);
        if (nEntry > nKey && std::memcmp(pEntry, szKey, nKey) == 0 && pEntry[nKey] == '=')
            return QByteArray(pEntry + nKey + 1, static_cast<int>(nEntry - nKey - 1));
        i += nEntry + 1;
    }
    return QByteArray();
}

// bUdev: udev's own events (netlink group 2, sent once its rules have run: a "libudev"
// header, then the properties) instead of the kernel's (group 1, "action@devpath" first).
int PrintUevents(bool bUdev)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl addr {};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = bUdev ? 2 : 1;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        std::perror("bench-on-change uevents");
        return 1;
    }
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size() - 1, 0);
        if (n <= 0)
            continue;
        const qint64 nMs = QDateTime::currentMSecsSinceEpoch();
        const size_t nSize = static_cast<size_t>(n);
        buffer[nSize] = '\0';
        if (bUdev) {
            // "libudev\0", magic, header size, properties offset and length (32 bits each).
            quint32 nOffset = 0, nLength = 0;
            if (nSize < 24 || std::memcmp(buffer.data(), "libudev", 8) != 0)
                continue;
            std::memcpy(&nOffset, buffer.data() + 16, 4);
            std::memcpy(&nLength, buffer.data() + 20, 4);
            if (nOffset > nSize || nLength > nSize - nOffset)
                continue;
            const QByteArray action = UdevProperty(buffer.data() + nOffset, nLength, "ACTION");
            const QByteArray devpath = UdevProperty(buffer.data() + nOffset, nLength, "DEVPATH");
            if (!action.isEmpty() && !devpath.isEmpty())
                std::printf("%lld %s %s\n", static_cast<long long>(nMs), action.constData(), devpath.constData());
        } else {
            const char* at = std::strchr(buffer.data(), '@');
            if (!at)
                continue;
            std::printf("%lld %.*s %s\n", static_cast<long long>(nMs), static_cast<int>(at - buffer.data()), buffer.data(), at + 1);
        }
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString strMode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int nRuns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    if (strMode == QLatin1String("usb"))
        return RunUsb(nRuns);
    if (strMode == QLatin1String("net"))
        return RunNet(nRuns);
    if (strMode == QLatin1String("cycle"))
        return RunCycles(nRuns);
    if (strMode == QLatin1String("uevents"))
        return PrintUevents(argc > 2 && qstrcmp(argv[2], "udev") == 0);
    std::fprintf(stderr, "usage: bench-on-change usb|net|cycle [RUNS] | uevents [udev]\n");
    return 2;
}
