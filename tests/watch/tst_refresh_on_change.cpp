// Refresh on change through the manager, with the fake camera SDK and a watcher backend
// that the test posts events to from a thread of its own (as a platform's thread does):
// cycles the manager starts by itself, how events merge, Refresh beside them, switching off
// and destruction with events pending, and a watcher that cannot start.
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <thread>

#include "CapturingLogSink.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "FakeCameraSdk.h"
#include "FakeSdkTestCase.h"
#include "FakeWatchBackend.h"
#include "QEnumMngThread.h"
#include "TestApplication.h"
#include "watch/HostEventRules.h"
#include "watch/RefreshOnChange.h"

namespace {

void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Posts from another thread, n times in a row.
void PostFromThread(FakeWatchState& state, int n, unsigned nKinds = HostEvent::kChange)
{
    std::thread thread([&state, n, nKinds] {
        for (int i = 0; i < n; ++i)
            state.Post(nKinds);
    });
    thread.join();
}

// A manager with refresh on change on, watched by the fake backend.
struct Watched
{
    std::shared_ptr<FakeWatchState> pState = std::make_shared<FakeWatchState>();
    std::unique_ptr<QDeviceEnumMng> pMng = std::make_unique<QDeviceEnumMng>();
    std::unique_ptr<QSignalSpy> pEnds;

    explicit Watched(bool bFailStart = false)
    {
        pState->bFailStart = bFailStart;
        RefreshOnChange* pDriver = pMng->findChild<QEnumMngThread*>()->findChild<RefreshOnChange*>();
        pDriver->setBackendFactory(FakeWatchBackend::Factory(pState));
        pEnds = std::make_unique<QSignalSpy>(pMng.get(), &QDeviceEnumMng::SigEndEnumThread);
        pMng->setRefreshOnChange(true);
    }
};

} // namespace

class TestRefreshOnChange : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    void offByDefault()
    {
        QDeviceEnumMng mng;
        QVERIFY(!mng.refreshOnChange());
        mng.setRefreshOnChange(true);
        QVERIFY(mng.refreshOnChange());
        mng.setRefreshOnChange(false);
        QVERIFY(!mng.refreshOnChange());
    }

    void eventStartsOneCycle()
    {
        Watched w;
        QCOMPARE(w.pState->nStarts.load(), 1);
        PostFromThread(*w.pState, 1, HostEvent::kChange);
        QVERIFY(w.pEnds->wait(5000));
        Settle(300);
        QCOMPARE(w.pEnds->count(), 1);
        QCOMPARE(FakeCameraSdk::EnumCount(), 1);
    }

    void burstMakesOneCycle()
    {
        Watched w;
        PostFromThread(*w.pState, 200);
        QVERIFY(w.pEnds->wait(5000));
        Settle(300);
        QCOMPARE(w.pEnds->count(), 1);
    }

    // However many events come during a cycle, exactly one more cycle follows it.
    void eventsDuringCycleMakeOneMore()
    {
        FakeCameraSdk::SetEnumDelayMs(1000);
        Watched w;
        QEnumMngThread* pWorker = w.pMng->findChild<QEnumMngThread*>();
        PostFromThread(*w.pState, 1);
        QTRY_VERIFY_WITH_TIMEOUT(pWorker->IsEnumerating(), 5000);
        PostFromThread(*w.pState, 50);
        Settle(100);
        PostFromThread(*w.pState, 50);
        Settle(50);
        QVERIFY2(pWorker->IsEnumerating(), "the events must fall within the first cycle");
        QTRY_COMPARE_WITH_TIMEOUT(w.pEnds->count(), 2, 10000);
        Settle(500);
        QCOMPARE(w.pEnds->count(), 2);
        QCOMPARE(FakeCameraSdk::EnumCount(), 2);
    }

    void noEventNoCycle()
    {
        Watched w;
        Settle(400);
        QCOMPARE(FakeCameraSdk::EnumCount(), 0);
        QCOMPARE(w.pEnds->count(), 0);
    }

    // The application's Refresh runs as before; a cycle it starts covers the events before
    // it, and an event during it makes one more.
    void refreshBesideEvents()
    {
        FakeCameraSdk::SetEnumDelayMs(1000);
        Watched w;
        QEnumMngThread* pWorker = w.pMng->findChild<QEnumMngThread*>();
        PostFromThread(*w.pState, 1);
        w.pMng->Refresh();
        QTRY_COMPARE_WITH_TIMEOUT(w.pEnds->count(), 1, 5000);
        Settle(300);
        QCOMPARE(w.pEnds->count(), 1);

        w.pMng->Refresh();
        QTRY_VERIFY_WITH_TIMEOUT(pWorker->IsEnumerating(), 5000);
        PostFromThread(*w.pState, 1);
        Settle(50);
        QVERIFY2(pWorker->IsEnumerating(), "the event must fall within the application's cycle");
        QTRY_COMPARE_WITH_TIMEOUT(w.pEnds->count(), 3, 5000);
        Settle(300);
        QCOMPARE(w.pEnds->count(), 3);
    }

    void offMidBurstStartsNothing()
    {
        Watched w;
        PostFromThread(*w.pState, 20);
        w.pMng->setRefreshOnChange(false);
        QCOMPARE(w.pState->nStops.load(), 1);
        PostFromThread(*w.pState, 20);   // the backend is gone: nobody listens
        Settle(400);
        QCOMPARE(FakeCameraSdk::EnumCount(), 0);

        // On again: a new watcher, and events start cycles again.
        w.pMng->setRefreshOnChange(true);
        QCOMPARE(w.pState->nStarts.load(), 2);
        PostFromThread(*w.pState, 1);
        QVERIFY(w.pEnds->wait(5000));
    }

    void destroyedWithEventsPending()
    {
        FakeCameraSdk::SetEnumDelayMs(500);
        Watched w;
        QEnumMngThread* pWorker = w.pMng->findChild<QEnumMngThread*>();
        PostFromThread(*w.pState, 1);
        QTRY_VERIFY_WITH_TIMEOUT(pWorker->IsEnumerating(), 5000);
        PostFromThread(*w.pState, 1);   // asks for one more cycle after the running one
        Settle(50);
        w.pMng.reset();                 // waits for the running cycle; starts no other
        QCOMPARE(w.pState->nStops.load(), 1);
        Settle(300);
        QCOMPARE(FakeCameraSdk::EnumCount(), 1);
    }

    // A start that is refused (a cycle runs that the driver has not been told of) carries
    // the events to one more cycle once that cycle ends: not dropped, and not retried
    // while it runs.
    void refusedStartCarriesTheEvents()
    {
        auto pState = std::make_shared<FakeWatchState>();
        int nAsked = 0;
        bool bOtherCycleRuns = true;
        std::unique_ptr<RefreshOnChange> pDriver;
        pDriver = std::make_unique<RefreshOnChange>([&] {
            ++nAsked;
            if (bOtherCycleRuns)
                return false;
            pDriver->OnCycleStarted();
            return true;
        });
        pDriver->setBackendFactory(FakeWatchBackend::Factory(pState));
        pDriver->setEnabled(true);
        QVERIFY(pDriver->isWatching());
        PostFromThread(*pState, 1);
        QTRY_COMPARE_WITH_TIMEOUT(nAsked, 1, 5000);
        Settle(300);
        QCOMPARE(nAsked, 1);

        bOtherCycleRuns = false;
        pDriver->OnCycleEnded();   // the cycle it could not know of ends
        QTRY_COMPARE_WITH_TIMEOUT(nAsked, 2, 5000);
        pDriver->OnCycleEnded();
        Settle(300);
        QCOMPARE(nAsked, 2);
    }

    void watcherThatCannotStartLogsOneLine()
    {
        // The lines about the watcher, with its reason; lines of other parts do not count.
        auto watcherLines = [] {
            QStringList all;
            int nLines = 0;
            for (const std::string& line : CapturingLogSink::Texts()) {
                all << QString::fromStdString(line);
                nLines += line.find("host events not watched") != std::string::npos &&
                          line.find("no netlink here") != std::string::npos;
            }
            return qMakePair(nLines, all.join(" | "));
        };
        Watched w(true);
        QVERIFY2(watcherLines().first == 1, qPrintable(watcherLines().second));
        // Polling stays as it is, and the cycle does not try the watcher again.
        w.pMng->Refresh();
        QVERIFY(w.pEnds->wait(5000));
        Settle(200);
        QCOMPARE(w.pEnds->count(), 1);
        QCOMPARE(w.pState->nStarts.load(), 1);
        QVERIFY2(watcherLines().first == 1, qPrintable(watcherLines().second));
    }
};

DEM_TEST_MAIN(TestRefreshOnChange)
#include "tst_refresh_on_change.moc"
