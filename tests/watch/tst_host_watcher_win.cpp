// The Windows host watcher under Wine, in a private network namespace with two veth links
// (run-win-watcher-test.sh): which of its registrations the system accepts, that switching
// it on and off leaves no handle behind, and whether an IPv4 address added to a link reaches
// it. What Wine does not deliver is reported by a skip with the reason, not hidden.
//
// Wine delivers no change notification and has no CM_Register_Notification, so the watcher's
// side of them is tested against host-events-standin.dll (HostEventsStandIn.cpp), which
// exports the same calls and delivers what the test scripts on a thread of its own: what
// each notification means, a storm taken at once, unregistering on stop (a running callback
// waited for, none after, nothing left registered or allocated), and the manager's cycles
// after a link comes up.
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <windows.h>

#include "CapturingLogSink.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "FakeCameraSdk.h"
#include "TestApplication.h"
#include "HostEventsStandIn.h"
#include "QEnumMngThread.h"
#include "watch/HostEventRules.h"
#include "watch/HostWatcher.h"
#include "watch/HostWatcherWin.h"
#include "watch/RefreshOnChange.h"

namespace {

DWORD Handles()
{
    DWORD n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return n;
}

const wchar_t* const kStandInDll = L"host-events-standin.dll";

// The stand-in's script functions, from the module the watchers load too.
struct StandIn
{
    HMODULE hModule = nullptr;
    StandInResetFn Reset = nullptr;
    StandInSetInterfaceFn SetInterface = nullptr;
    StandInInterfaceChangeFn InterfaceChange = nullptr;
    StandInAddressChangeFn AddressChange = nullptr;
    StandInUsbChangeFn UsbChange = nullptr;
    StandInSetCallbackDelayFn SetCallbackDelay = nullptr;
    StandInWaitDeliveredFn WaitDelivered = nullptr;
    StandInLiveRegistrationsFn LiveRegistrations = nullptr;
    StandInTablesOutstandingFn TablesOutstanding = nullptr;
    StandInCallbacksMadeFn CallbacksMade = nullptr;
    StandInCallbacksRunningFn CallbacksRunning = nullptr;
    StandInCallbackThreadFn CallbackThread = nullptr;
    StandInUsbFiltersRightFn UsbFiltersRight = nullptr;

    template <typename F>
    bool Get(const char* szName, F& pFunction)
    {
        pFunction = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(hModule, szName)));
        return pFunction != nullptr;
    }

    bool Load()
    {
        hModule = LoadLibraryW(kStandInDll);
        return hModule && Get("StandInReset", Reset) && Get("StandInSetInterface", SetInterface)
               && Get("StandInInterfaceChange", InterfaceChange) && Get("StandInAddressChange", AddressChange)
               && Get("StandInUsbChange", UsbChange) && Get("StandInSetCallbackDelay", SetCallbackDelay)
               && Get("StandInWaitDelivered", WaitDelivered) && Get("StandInLiveRegistrations", LiveRegistrations)
               && Get("StandInTablesOutstanding", TablesOutstanding) && Get("StandInCallbacksMade", CallbacksMade)
               && Get("StandInCallbacksRunning", CallbacksRunning) && Get("StandInCallbackThread", CallbackThread)
               && Get("StandInUsbFiltersRight", UsbFiltersRight);
    }

    int Registrations() const
    {
        return LiveRegistrations(kStandInInterface) + LiveRegistrations(kStandInAddress) + LiveRegistrations(kStandInUsb);
    }
};

HostWatcher::BackendFactory StandInFactory()
{
    return [] { return MakeWindowsHostWatchBackend(kStandInDll, kStandInDll); };
}

// Link 7 down, link 8 up, as the interface table lists them when a watcher starts.
void SeedLinks(const StandIn& standIn)
{
    standIn.Reset();
    standIn.SetInterface(7, FALSE);
    standIn.SetInterface(8, TRUE);
}

// What the watcher was handed, once the stand-in has delivered and the queued call ran.
unsigned Taken(HostWatcher& watcher)
{
    QCoreApplication::processEvents();
    return watcher.Take().nKinds;
}

} // namespace

class TestHostWatcherWin : public QObject
{
    Q_OBJECT

private:
    StandIn m_standIn;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standIn.Load(), "host-events-standin.dll or one of its functions not found beside the test");
    }

    void cleanup()
    {
        // Every test leaves nothing registered and no table unfreed in the stand-in.
        m_standIn.Reset();
        QCOMPARE(m_standIn.Registrations(), 0);
        QCOMPARE(m_standIn.TablesOutstanding(), 0);
    }

    void standInNotificationsMean_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<unsigned>("kinds");
        const unsigned nChange = HostEvent::kChange;
        const unsigned nBrings = HostEvent::kChange | HostEvent::kBringsCameras;
        QTest::newRow("link comes up") << "link 7 up" << nBrings;
        QTest::newRow("link goes down") << "link 8 down" << nChange;
        QTest::newRow("another parameter of a link") << "link 8 up" << 0u;
        QTest::newRow("link added") << "link 9 added" << nBrings;
        QTest::newRow("link removed") << "link 8 removed" << nChange;
        QTest::newRow("address added") << "address added" << nBrings;
        QTest::newRow("address removed") << "address removed" << nChange;
        QTest::newRow("USB device arrives") << "usb arrival" << nChange;
        QTest::newRow("USB device leaves") << "usb removal" << nChange;
    }

    // Each notification, on the stand-in's thread, as the kinds the refresh rule gets.
    void standInNotificationsMean()
    {
        QFETCH(QString, change);
        QFETCH(unsigned, kinds);
        SeedLinks(m_standIn);
        HostWatcher watcher(StandInFactory());
        QString strWhyNot;
        QVERIFY2(watcher.Start(strWhyNot), qPrintable(strWhyNot));
        QVERIFY2(strWhyNot.isEmpty(), qPrintable(strWhyNot));
        QCOMPARE(m_standIn.LiveRegistrations(kStandInInterface), 1);
        QCOMPARE(m_standIn.LiveRegistrations(kStandInAddress), 1);
        QCOMPARE(m_standIn.LiveRegistrations(kStandInUsb), 1);
        QVERIFY(m_standIn.UsbFiltersRight());   // the interfaces of USB devices
        QCOMPARE(m_standIn.TablesOutstanding(), 0);

        const QStringList words = change.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("link")) {
            const ULONG nIndex = words[1].toULong();
            const QString what = words[2];
            const int nType = what == QLatin1String("added") ? kStandInAdded
                              : what == QLatin1String("removed") ? kStandInDeleted : kStandInParameter;
            m_standIn.InterfaceChange(nIndex, what != QLatin1String("down") ? TRUE : FALSE, nType);
        } else if (words[0] == QLatin1String("address")) {
            m_standIn.AddressChange(words[1] == QLatin1String("added") ? kStandInAdded : kStandInDeleted);
        } else {
            m_standIn.UsbChange(words[1] == QLatin1String("arrival") ? 0 : 1);
        }
        m_standIn.WaitDelivered();
        QCOMPARE(m_standIn.CallbacksMade(), 1);
        QVERIFY(m_standIn.CallbackThread() != GetCurrentThreadId());
        QCOMPARE(Taken(watcher), kinds);
        watcher.Stop();
        QCOMPARE(m_standIn.Registrations(), 0);
    }

    // A storm from the system's thread costs the owner one queued call; the kinds add up.
    void standInStormIsTakenAtOnce()
    {
        SeedLinks(m_standIn);
        HostWatcher watcher(StandInFactory());
        int nPending = 0;
        DWORD nPendingThread = 0;
        connect(&watcher, &HostWatcher::SigPending, this, [&] {
            ++nPending;
            nPendingThread = GetCurrentThreadId();
        }, Qt::DirectConnection);
        QString strWhyNot;
        QVERIFY2(watcher.Start(strWhyNot), qPrintable(strWhyNot));
        for (int i = 0; i < 50; ++i) {
            m_standIn.InterfaceChange(8, (i % 2) ? TRUE : FALSE, kStandInParameter);
            m_standIn.UsbChange(0);
        }
        m_standIn.AddressChange(kStandInAdded);
        m_standIn.WaitDelivered();
        QCOMPARE(m_standIn.CallbacksMade(), 101);
        QCOMPARE(nPending, 1);
        QCOMPARE(nPendingThread, m_standIn.CallbackThread());
        QCOMPARE(Taken(watcher), unsigned(HostEvent::kChange | HostEvent::kBringsCameras));
        QCOMPARE(Taken(watcher), 0u);
        m_standIn.UsbChange(1);
        m_standIn.WaitDelivered();
        QCOMPARE(nPending, 2);
        QCOMPARE(Taken(watcher), unsigned(HostEvent::kChange));
    }

    // Stop waits for a callback that runs; after it nothing is registered and nothing comes.
    void standInStopUnregisters()
    {
        SeedLinks(m_standIn);
        HostWatcher watcher(StandInFactory());
        QString strWhyNot;
        QVERIFY2(watcher.Start(strWhyNot), qPrintable(strWhyNot));
        m_standIn.SetCallbackDelay(300);
        m_standIn.AddressChange(kStandInAdded);
        QTRY_COMPARE_WITH_TIMEOUT(m_standIn.CallbacksRunning(), 1, 5000);
        watcher.Stop();
        QCOMPARE(m_standIn.CallbacksRunning(), 0);
        QCOMPARE(m_standIn.Registrations(), 0);
        m_standIn.SetCallbackDelay(0);
        watcher.Take();
        const int nMade = m_standIn.CallbacksMade();
        m_standIn.InterfaceChange(7, TRUE, kStandInParameter);
        m_standIn.AddressChange(kStandInAdded);
        m_standIn.UsbChange(0);
        m_standIn.WaitDelivered();
        QCOMPARE(m_standIn.CallbacksMade(), nMade);
        QCOMPARE(Taken(watcher), 0u);

        // Switched on and off many times: nothing left registered, allocated or open.
        QVERIFY(watcher.Start(strWhyNot));
        watcher.Stop();
        const DWORD nHandles = Handles();
        for (int i = 0; i < 200; ++i) {
            QVERIFY(watcher.Start(strWhyNot));
            watcher.Stop();
        }
        QCOMPARE(m_standIn.Registrations(), 0);
        QCOMPARE(m_standIn.TablesOutstanding(), 0);
        QCOMPARE(Handles(), nHandles);
    }

    void standInCyclesAfterALinkChange_data()
    {
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("cycles");
        // One cycle at once, then the follow-ups for cameras that take seconds to get an
        // address (about 1, 3 and 6 s after).
        QTest::newRow("link comes up") << true << 4;
        QTest::newRow("link goes down") << false << 1;
    }

    // The manager with refresh on change on, watching through the stand-in.
    void standInCyclesAfterALinkChange()
    {
        QFETCH(bool, up);
        QFETCH(int, cycles);
        SeedLinks(m_standIn);
        QDeviceEnumMng mng;
        mng.findChild<QEnumMngThread*>()->findChild<RefreshOnChange*>()->setBackendFactory(StandInFactory());
        QSignalSpy ends(&mng, &QDeviceEnumMng::SigEndEnumThread);
        mng.setRefreshOnChange(true);
        QCOMPARE(m_standIn.LiveRegistrations(kStandInInterface), 1);
        QElapsedTimer t;
        t.start();
        QStringList listEnds;   // when each cycle ended, ms after the change
        connect(&mng, &QDeviceEnumMng::SigEndEnumThread, this, [&] { listEnds << QString::number(t.elapsed()); });
        m_standIn.InterfaceChange(up ? 7 : 8, up ? TRUE : FALSE, kStandInParameter);
        QTRY_VERIFY_WITH_TIMEOUT(ends.size() >= cycles, 30000);
        // None more: the last follow-up is 6 s after the change.
        QTest::qWait(up ? 2000 : 7500);
        QCOMPARE(ends.size(), cycles);
        qInfo("cycles ended at %s ms after the change", qPrintable(listEnds.join(QStringLiteral(", "))));
        mng.setRefreshOnChange(false);
        QCOMPARE(m_standIn.Registrations(), 0);
    }

    void startsAndSaysWhatIsMissing()
    {
        HostWatcher watcher;
        QString strWhyNot;
        QVERIFY2(watcher.Start(strWhyNot), qPrintable(strWhyNot));
        qInfo("host watcher under this system: %s", strWhyNot.isEmpty() ? "every registration accepted"
                                                                         : qPrintable("missing: " + strWhyNot));
        watcher.Stop();
    }

    void togglesLeaveNoHandle()
    {
        QDeviceEnumMng mng;
        mng.setRefreshOnChange(true);
        mng.setRefreshOnChange(false);
        const DWORD nBefore = Handles();
        for (int i = 0; i < 200; ++i) {
            mng.setRefreshOnChange(true);
            mng.setRefreshOnChange(false);
        }
        QCOMPARE(Handles(), nBefore);
    }

    // The wrapper adds an address to a link once the watcher runs (the ready file).
    void addressAddedReachesTheWatcher()
    {
        const QString strReady = qEnvironmentVariable("DEM_WATCH_READY");
        if (strReady.isEmpty())
            QSKIP("no wrapper to change a link (run-win-watcher-test.sh)");
        HostWatcher watcher;
        QString strWhyNot;
        QVERIFY2(watcher.Start(strWhyNot), qPrintable(strWhyNot));
        QFile ready(QStringLiteral("Z:") + strReady);
        QVERIFY2(ready.open(QIODevice::WriteOnly), qPrintable(ready.fileName()));
        ready.close();
        QElapsedTimer t;
        t.start();
        unsigned nKinds = 0;
        while (!nKinds && t.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            nKinds = watcher.Take().nKinds;
        }
        watcher.Stop();
        if (!nKinds)
            QSKIP("no change notification within 5 s of an address added: the registrations are accepted "
                  "but not served by this system");
        QVERIFY(nKinds & HostEvent::kChange);
    }
};

DEM_TEST_MAIN(TestHostWatcherWin)
#include "tst_host_watcher_win.moc"
