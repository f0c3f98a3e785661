// The Linux host watcher on real links, each test in a private network namespace: which
// link and address changes it reports (and that it ignores link messages that change no
// state), the manager starting a cycle by itself for a new link, and 1000 switches on and
// off that leave no descriptor or thread behind.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <condition_variable>
#include <mutex>

#include "CapturingLogSink.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "FakeCameraSdk.h"
#include "PrivateNetNs.h"
#include "watch/HostEventRules.h"
#include "watch/HostWatcher.h"
#include "watch/HostWatcherLinux.h"
#include "UeventStandIn.h"

namespace {

int CountEntries(const char* szDir)
{
    return QDir(QString::fromLatin1(szDir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

// The kinds the watcher posts within nMs (all of them, merged), or 0.
unsigned WaitForKinds(HostWatcher& watcher, int nMs)
{
    QElapsedTimer t;
    t.start();
    unsigned nKinds = 0;
    while (t.elapsed() < nMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        nKinds |= watcher.Take().nKinds;
        // Once something came, give its companions (the second end of a veth) a moment.
        if (nKinds && t.elapsed() > 100)
            break;
    }
    return nKinds;
}

} // namespace

class TestHostWatcher : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        FakeCameraSdk::Reset();
        CapturingLogSink::Clear();
        DEM_ENTER_PRIVATE_NETNS();
    }

    // One veth pair through its life; each change of state is reported with its kind, and
    // messages that change nothing that matters (MTU, a name, the down link's address
    // being set) are not.
    void linkAndAddressChanges()
    {
        const QString a = PrivateNetNs::LinkName("hwa"), b = PrivateNetNs::LinkName("hwb");
        HostWatcher watcher;
        QString strWhyNot;
        QVERIFY2(watcher.Start(strWhyNot), qPrintable(strWhyNot));
        QVERIFY2(strWhyNot.isEmpty(), qPrintable(strWhyNot));

        const unsigned C = HostEvent::kChange, B = HostEvent::kChange | HostEvent::kBringsCameras, N = 0;
        const struct {
            QStringList ip;
            unsigned nKinds;
        } steps[] = {
            {{"link", "add", a, "type", "veth", "peer", "name", b}, B},
            {{"link", "set", a, "mtu", "1400"}, N},
            {{"link", "set", a, "up"}, C},          // up, but no carrier until the peer is up
            {{"link", "set", b, "up"}, B},          // carrier on both ends
            {{"addr", "add", "10.79.0.1/24", "dev", a}, B},
            {{"-6", "addr", "add", "fd00::1/64", "dev", a}, N},
            {{"addr", "del", "10.79.0.1/24", "dev", a}, C},
            {{"link", "set", b, "down"}, C},        // carrier lost on a
            {{"link", "del", a}, C},
        };
        for (const auto& step : steps) {
            QString strError;
            QVERIFY2(PrivateNetNs::Ip(step.ip, strError), qPrintable(strError));
            const unsigned nKinds = WaitForKinds(watcher, step.nKinds ? 3000 : 400);
            QVERIFY2(nKinds == step.nKinds, qPrintable(QStringLiteral("ip %1: kinds %2, expected %3")
                                                         .arg(step.ip.join(' ')).arg(nKinds).arg(step.nKinds)));
        }
        watcher.Stop();
    }

    // Device events: where udev runs, udev's (sent after its rules gave the device node
    // its permissions), else the kernel's; a message in the kernel's group that another
    // process sent is not the kernel's and is ignored.
    void deviceEventSenders_data()
    {
        QTest::addColumn<bool>("udevRuns");
        QTest::addColumn<bool>("udevForm");
        QTest::addColumn<uint>("group");
        QTest::addColumn<bool>("taken");
        QTest::newRow("no udev: kernel's group, from another process") << false << false << 1u << false;
        QTest::newRow("no udev: udev's group") << false << true << 2u << false;
        QTest::newRow("udev: its event") << true << true << 2u << true;
        QTest::newRow("udev: kernel's group, from another process") << true << false << 1u << false;
    }

    void deviceEventSenders()
    {
        QFETCH(bool, udevRuns);
        QFETCH(bool, udevForm);
        QFETCH(uint, group);
        QFETCH(bool, taken);
        HostWatcher watcher([udevRuns] { return MakeLinuxHostWatchBackend(udevRuns); });
        QString strWhyNot;
        QVERIFY2(watcher.Start(strWhyNot), qPrintable(strWhyNot));
        QVERIFY2(strWhyNot.isEmpty(), qPrintable(strWhyNot));
        QTest::qWait(100);
        watcher.Take();
        const QByteArray devpath("/devices/pci0000:00/usb9/9-2/9-2:1.0");
        QVERIFY(UeventStandIn::Sender().Send(UeventStandIn::CameraInterfaceAdded(devpath, udevForm), group));
        QCOMPARE(WaitForKinds(watcher, taken ? 3000 : 500), taken ? unsigned(HostEvent::kChange) : 0u);
        watcher.Stop();
    }

    // Link messages dropped because the watcher's socket was full: what they said is not
    // known, so the watcher reports every kind. The watcher's thread is held inside its
    // report of a first message while a burst of 1000 MTU changes (no event by themselves,
    // each message about a kilobyte) overflows its socket's receive buffer, then let go.
    void overflowCountsAsEveryKind()
    {
        const QString a = PrivateNetNs::LinkName("hoa"), b = PrivateNetNs::LinkName("hob");
        DEM_IP("link", "add", a, "type", "veth", "peer", "name", b);
        std::mutex mutex;
        std::condition_variable changed;
        bool bHold = false, bHeld = false;
        unsigned nAfterRelease = 0;
        bool bReleased = false;
        std::unique_ptr<HostWatchBackend> pBackend = MakeHostWatchBackend();
        auto release = [&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                bHold = false;
                bReleased = true;
            }
            changed.notify_all();
        };
        // Lets the thread go before the backend is stopped, also when a check fails.
        const std::unique_ptr<void, std::function<void(void*)>> letGo(&mutex, [&](void*) { release(); });
        QString strWhyNot;
        const bool bStarted = pBackend->Start([&](unsigned nKinds) {
            std::unique_lock<std::mutex> lock(mutex);
            if (bReleased)
                nAfterRelease |= nKinds;
            if (bHold && !bHeld) {
                bHeld = true;
                changed.notify_all();
                changed.wait(lock, [&] { return !bHold; });
            }
        }, strWhyNot);
        QVERIFY2(bStarted, qPrintable(strWhyNot));

        {
            std::lock_guard<std::mutex> lock(mutex);
            bHold = true;
        }
        DEM_IP("link", "set", a, "mtu", "1400");
        {
            std::unique_lock<std::mutex> lock(mutex);
            QVERIFY(changed.wait_for(lock, std::chrono::seconds(10), [&] { return bHeld; }));
        }
        QTemporaryFile batch;
        QVERIFY(batch.open());
        for (int i = 0; i < 1000; ++i)
            batch.write(QStringLiteral("link set %1 mtu %2\n").arg(a).arg(1300 + i % 100).toLatin1());
        batch.close();
        DEM_IP("-batch", batch.fileName());
        release();
        QElapsedTimer t;
        t.start();
        unsigned nKinds = 0;
        while (t.elapsed() < 5000 && nKinds != (HostEvent::kChange | HostEvent::kBringsCameras)) {
            QTest::qWait(20);
            std::lock_guard<std::mutex> lock(mutex);
            nKinds = nAfterRelease;
        }
        pBackend->Stop();
        QCOMPARE(nKinds, HostEvent::kChange | HostEvent::kBringsCameras);
    }

    // A link that comes up with an address appears without any Refresh.
    void managerReportsNewLinkByItself()
    {
        const QString a = PrivateNetNs::LinkName("hma"), b = PrivateNetNs::LinkName("hmb");
        QDeviceEnumMng mng;
        QSignalSpy added(&mng, &QDeviceEnumMng::SigNewNetWork);
        QSignalSpy ends(&mng, &QDeviceEnumMng::SigEndEnumThread);
        mng.setRefreshOnChange(true);
        QVERIFY(CapturingLogSink::Texts().empty());
        DEM_IP("link", "add", a, "type", "veth", "peer", "name", b);
        DEM_IP("addr", "add", "10.79.1.1/24", "dev", a);
        DEM_IP("link", "set", a, "up");
        DEM_IP("link", "set", b, "up");
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const QList<QVariant>& args : added)
                if (args.at(0).value<QVariant>().value<StructNetWork>().strNetWorkName.startsWith(a))
                    return true;
            return false;
        }(), 5000);
        QVERIFY(ends.count() >= 1);
    }

    // Each switch opens sockets and a thread and closes them again.
    void thousandTogglesLeaveNothing()
    {
        QDeviceEnumMng mng;
        mng.setRefreshOnChange(true);
        mng.setRefreshOnChange(false);
        const int nFds = CountEntries("/proc/self/fd");
        const int nThreads = CountEntries("/proc/self/task");
        for (int i = 0; i < 1000; ++i) {
            mng.setRefreshOnChange(true);
            mng.setRefreshOnChange(false);
        }
        QCOMPARE(CountEntries("/proc/self/fd"), nFds);
        QCOMPARE(CountEntries("/proc/self/task"), nThreads);
        // Every start worked: nothing was logged.
        QVERIFY(CapturingLogSink::Texts().empty());
        // And on while the manager is destroyed: freed with it.
        {
            QDeviceEnumMng other;
            other.setRefreshOnChange(true);
        }
        QCOMPARE(CountEntries("/proc/self/fd"), nFds);
        QCOMPARE(CountEntries("/proc/self/task"), nThreads);
    }
};

DEM_NETNS_TEST_MAIN(TestHostWatcher)
#include "tst_host_watcher.moc"
