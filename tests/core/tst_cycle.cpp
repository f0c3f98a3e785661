// The enumeration cycle as the application sees it through the manager: one end signal
// per cycle, busy cycles ignore new requests, order of signals, the transport mask, and
// destruction during a cycle.
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <atomic>
#include <cstring>
#include <memory>

#include "CapturingLogSink.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "FakeCameraSdk.h"
#include "FakeSdkTestCase.h"
#include "QEnumMngThread.h"
#include "RecordCompare.h"
#include "TestApplication.h"

namespace {

// Records every signal of one manager in arrival order, by name.
class SignalLog : public QObject
{
public:
    explicit SignalLog(QDeviceEnumMng* mng)
    {
        // Builds one slot per signal. The name is captured by value because the slot runs long
        // after add has returned; each call appends to both lists, so index i in vecNames and in
        // vecData means the same signal.
        auto add = [this](const char* name) { return [this, name](QVariant v) { vecNames.append(name); vecData.append(v); }; };
        connect(mng, &QDeviceEnumMng::SigNewNetWork, this, add("NewNetWork"));
        connect(mng, &QDeviceEnumMng::SigDeleteNetWork, this, add("DeleteNetWork"));
        connect(mng, &QDeviceEnumMng::SigUpdateNetWorkInfo, this, add("UpdateNetWorkInfo"));
        connect(mng, &QDeviceEnumMng::SigNewDevice, this, add("NewDevice"));
        connect(mng, &QDeviceEnumMng::SigDeleteDevice, this, add("DeleteDevice"));
        connect(mng, &QDeviceEnumMng::SigUpdateDeviceInfo, this, add("UpdateDeviceInfo"));
        // The end signal carries no data, so an empty QVariant is stored to keep the two lists
        // aligned.
        connect(mng, &QDeviceEnumMng::SigEndEnumThread, this, [this] { vecNames.append("End"); vecData.append(QVariant()); });
    }
    int Count(const char* name) const { return vecNames.count(name); }
    QStringList vecNames;
    QList<QVariant> vecData;
};

// Keeps delivering events for at least ms milliseconds, so that a signal arriving too many or too
// late is seen before the counts are compared. A plain sleep would leave queued signals
// undelivered.
void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

class TestCycle : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    void oneRefreshGivesOneEnd()
    {
        QDeviceEnumMng mng;
        QSignalSpy end(&mng, &QDeviceEnumMng::SigEndEnumThread);
        mng.Refresh();
        QVERIFY(end.wait(5000));
        // The wait returns at the first end signal; a second one would only show up in this extra
        // time.
        Settle(100);
        QCOMPARE(end.count(), 1);
        QCOMPARE(FakeCameraSdk::EnumCount(), 1);
    }

    void refreshWhileBusyStartsNothing()
    {
        // The delay keeps the cycle busy while the second request comes at once and the third
        // about 50 ms later.
        FakeCameraSdk::SetEnumDelayMs(300);
        QDeviceEnumMng mng;
        QSignalSpy end(&mng, &QDeviceEnumMng::SigEndEnumThread);
        mng.Refresh();
        mng.Refresh();
        QTest::qWait(50);
        mng.Refresh();
        QVERIFY(end.wait(5000));
        // Longer than the 300 ms delay, so a cycle wrongly started by one of the extra requests
        // would have time to end and be counted.
        Settle(400);
        QCOMPARE(end.count(), 1);
        QCOMPARE(FakeCameraSdk::EnumCount(), 1);
    }

    // A Refresh issued from the slot of the end signal must run a new cycle, also while the
    // worker's thread is still returning from the cycle that just ended. The refresh comes
    // from a direct connection to the end signal; a direct connection to the worker's own
    // end signal keeps its thread in the cycle's end until the application's thread is
    // about to refresh, and a little longer, so every refresh meets a thread that has not
    // returned yet.
    void refreshAfterEndRunsNewCycle()
    {
        const int nCycles = 20;
        QDeviceEnumMng mng;
        QEnumMngThread* worker = mng.findChild<QEnumMngThread*>();
        QVERIFY(worker);
        // Written in one thread and read in the other, hence atomic.
        std::atomic<bool> bRefreshing(false);
        std::atomic<int> nWorkerEnds(0);
        connect(worker, &QEnumMngThread::SigEndThread, worker, [&] {
            // After the last cycle nobody refreshes again, so waiting for the flag would only run
            // into the 5 s limit.
            if (++nWorkerEnds >= nCycles)
                return;
            QElapsedTimer timer;
            timer.start();
            // Taking the flag also clears it, so each end waits for its own refresh. The time
            // limit keeps a missing refresh from hanging the thread for good.
            while (!bRefreshing.exchange(false) && timer.elapsed() < 5000)
                QThread::msleep(1);
            // The flag is raised just before Refresh is called; these 20 ms keep the thread inside
            // its end signal while that call is made.
            QThread::msleep(20);
        }, Qt::DirectConnection);
        int nEnds = 0;
        connect(&mng, &QDeviceEnumMng::SigEndEnumThread, &mng, [&] {
            if (++nEnds < nCycles) {
                // Must come before Refresh: if Refresh waits for the worker's thread, that thread
                // must not still be waiting for this flag.
                bRefreshing.store(true);
                mng.Refresh();
            }
        }, Qt::DirectConnection);
        // This call starts the first cycle and the slot starts the other 19, which makes 20
        // enumerations.
        mng.Refresh();
        QTRY_COMPARE_WITH_TIMEOUT(nEnds, nCycles, 10000);
        Settle(100);
        QCOMPARE(nEnds, nCycles);
        QCOMPARE(FakeCameraSdk::EnumCount(), nCycles);
    }

    void signalsOfACycleComeInOrder()
    {
        FakeCameraSdk::SetEnumResult(0, {FakeCameraSdk::Usb("U-1"), FakeCameraSdk::Usb("U-2")});
        QDeviceEnumMng mng;
        SignalLog log(&mng);
        // The same two cameras are new in the first cycle and known in the second, so both kinds
        // of device signal are checked for order.
        for (int cycle = 0; cycle < 2; ++cycle) {
            log.vecNames.clear();
            mng.Refresh();
            QTRY_VERIFY_WITH_TIMEOUT(log.vecNames.contains("End"), 5000);
            Settle(50);
            QCOMPARE(log.vecNames.count("End"), 1);
            QCOMPARE(log.vecNames.last(), QString("End"));
            // The start values let the comparison hold when a cycle has no network signal (-1) or
            // no device signal (the list's size).
            int lastNetwork = -1, firstDevice = log.vecNames.size();
            for (int i = 0; i < log.vecNames.size(); ++i) {
                if (log.vecNames[i].endsWith("NetWork") || log.vecNames[i].endsWith("NetWorkInfo"))
                    lastNetwork = i;
                else if (log.vecNames[i] != "End")
                    firstDevice = std::min(firstDevice, i);
            }
            // For example, UpdateNetWorkInfo, NewDevice, NewDevice, End gives lastNetwork 0 and
            // firstDevice 1, which passes; a network signal after the first device would make
            // lastNetwork the larger.
            QVERIFY2(lastNetwork < firstDevice, qPrintable(log.vecNames.join(',')));
            QCOMPARE(log.Count(cycle == 0 ? "NewDevice" : "UpdateDeviceInfo"), 2);
        }
    }

    void firstCycleReportsRecordsAsListed()
    {
        const MV_CC_DEVICE_INFO usb = FakeCameraSdk::Usb("U-77", 3, 0x300, 1, "line-cam");
        FakeCameraSdk::SetEnumResult(0, {usb});
        QDeviceEnumMng mng;
        QSignalSpy added(&mng, &QDeviceEnumMng::SigNewDevice);
        QSignalSpy end(&mng, &QDeviceEnumMng::SigEndEnumThread);
        mng.Refresh();
        QVERIFY(end.wait(5000));
        QCOMPARE(added.count(), 1);
        const QVariant payload = added.at(0).at(0).value<QVariant>();
        // Checked first, because value() returns a default record when the type differs, and the
        // comparison below would then report a misleading field.
        QCOMPARE(payload.userType(), qMetaTypeId<StructDeviceInfo>());
        // Fields not set here keep the defaults of a new record, so the comparison also expects
        // them untouched for a USB camera.
        StructDeviceInfo expected;
        expected.nDeviceID = 0;
        expected.nTLayerType = MV_USB_DEVICE;
        expected.nAccessStatus = 7;
        expected.stDevInfo = usb;
        QCOMPARE(FirstDifference(payload.value<StructDeviceInfo>(), expected), QString());
    }

    void failedEnumerationStillEndsTheCycle()
    {
        FakeCameraSdk::SetEnumResult(0, {FakeCameraSdk::Usb("U-1")});
        QDeviceEnumMng mng;
        SignalLog log(&mng);
        mng.Refresh();
        QTRY_VERIFY_WITH_TIMEOUT(log.vecNames.contains("End"), 5000);
        // The number of networks depends on the host, so it is derived: all signals less one
        // NewDevice and one End. Four signals mean two networks.
        const int networkSignals = log.vecNames.size() - 2;

        FakeCameraSdk::SetEnumResult(-1, {});
        log.vecNames.clear();
        mng.Refresh();
        QTRY_VERIFY_WITH_TIMEOUT(log.vecNames.contains("End"), 5000);
        Settle(50);
        // The networks must be the same in both cycles. With two of them, two updates and the end
        // make three signals; a DeleteDevice for U-1 would make four, so a failed enumeration must
        // not report known cameras as gone.
        QCOMPARE(log.vecNames.size(), networkSignals + 1);
        QCOMPARE(log.Count("UpdateNetWorkInfo"), networkSignals);
        QCOMPARE(log.vecNames.last(), QString("End"));
    }

    void maskTakesEffectAtTheNextCameraPass()
    {
        FakeCameraSdk::SetEnumResult(0, {FakeCameraSdk::Usb("U-1"), FakeCameraSdk::GigE(0xC000020B, 1, 2, 0xC0000201)});
        QDeviceEnumMng mng;
        SignalLog log(&mng);
        mng.Refresh();
        QTRY_VERIFY_WITH_TIMEOUT(log.vecNames.contains("End"), 5000);
        QCOMPARE(log.Count("NewDevice"), 2);

        // The scripted cameras stay the same, so only the narrower mask can make the USB camera
        // disappear while the GigE one is updated.
        mng.setEnumDeviceType(MV_GIGE_DEVICE);
        log.vecNames.clear();
        log.vecData.clear();
        mng.Refresh();
        QTRY_VERIFY_WITH_TIMEOUT(log.vecNames.contains("End"), 5000);
        QCOMPARE(log.Count("UpdateDeviceInfo"), 1);
        QCOMPARE(log.Count("DeleteDevice"), 1);
        // Usable as an index into vecData only because both lists were cleared together before
        // this cycle.
        const int del = log.vecNames.indexOf("DeleteDevice");
        QCOMPARE(log.vecData[del].value<StructDeviceInfo>().nTLayerType, unsigned(MV_USB_DEVICE));
        const std::vector<std::string> calls = FakeCameraSdk::Calls();
        // The recorded calls cover both cycles: the default mask 5 is GigE 1 plus USB 4, and the
        // second cycle asks for 1 alone.
        QCOMPARE(int(std::count(calls.begin(), calls.end(), "EnumDevices(5)")), 1);
        QCOMPARE(int(std::count(calls.begin(), calls.end(), "EnumDevices(1)")), 1);
    }

    void destructionWaitsForTheRunningCycle()
    {
        FakeCameraSdk::SetEnumResult(0, {FakeCameraSdk::Usb("U-1")});
        FakeCameraSdk::SetEnumDelayMs(400);
        auto mng = std::make_unique<QDeviceEnumMng>();
        QObject context;
        int nAfterDestruction = 0;
        bool bDestroyed = false;
        // Counts only what is delivered once the destructor has returned; signals arriving earlier
        // are allowed.
        auto count = [&] { if (bDestroyed) ++nAfterDestruction; };
        connect(mng.get(), &QDeviceEnumMng::SigNewDevice, &context, count);
        connect(mng.get(), &QDeviceEnumMng::SigUpdateNetWorkInfo, &context, count);
        connect(mng.get(), &QDeviceEnumMng::SigNewNetWork, &context, count);
        connect(mng.get(), &QDeviceEnumMng::SigEndEnumThread, &context, count);
        mng->Refresh();
        // Gives the worker time to enter the delayed enumeration, so that the manager is destroyed
        // in the middle of a cycle.
        QTest::qWait(100);
        QElapsedTimer timer;
        timer.start();
        mng.reset();
        bDestroyed = true;
        // About 300 of the 400 ms remain when the destructor starts; 250 leaves some margin for
        // timing. A destructor that did not wait would return almost at once.
        QVERIFY2(timer.elapsed() >= 250, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(FakeCameraSdk::EnumCount(), 1);
        // Delivers whatever is still queued, so a signal left over from the destroyed manager
        // would be counted.
        Settle(200);
        QCOMPARE(nAfterDestruction, 0);
    }
};

DEM_TEST_MAIN(TestCycle)
#include "tst_cycle.moc"
