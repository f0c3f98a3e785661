// Canary of the ThreadSanitizer build: reads the worker's device list from the
// application's thread without the lock while a cycle replaces it. This is a real race;
// the sanitizer must report it, so this test is expected to fail. If it ever passes, the
// test harness hides real races.
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <atomic>

#include "DeviceEnumMng/DeviceEnumMng.h"
#include "FakeCameraSdk.h"
#include "QEnumMngThread.h"
#include "TestApplication.h"

class QEnumMngThreadTestAccess
{
public:
    static int UnguardedDeviceCount(QEnumMngThread& worker) { return worker.m_vecDevices.size(); }
};

class TestTsanCanary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(FakeCameraSdk::InUse(), "the library must call the fake camera SDK"); }

    void unguardedReadDuringCycleIsReported()
    {
        FakeCameraSdk::SetEnumResult(0, {FakeCameraSdk::Usb("U-1"), FakeCameraSdk::Usb("U-2")});
        FakeCameraSdk::SetEnumDelayMs(100);
        QDeviceEnumMng mng;
        QEnumMngThread* worker = mng.findChild<QEnumMngThread*>();
        QVERIFY(worker);
        QSignalSpy end(&mng, &QDeviceEnumMng::SigEndEnumThread);
        // The reads overlap the cycle's replacement of the list on both sides, whatever
        // the machine's load: they go on while the enumeration takes its time, and the
        // worker waits at its end signal, a few instructions after the replacement, until
        // this thread has read the list once more. Relaxed flags only: they order nothing
        // for the sanitizer, so the reads stay unguarded.
        std::atomic<bool> bEnded{false}, bReadAfter{false};
        QObject::connect(worker, &QEnumMngThread::SigEndThread, worker, [&] {
            bEnded.store(true, std::memory_order_relaxed);
            for (int i = 0; i < 5000 && !bReadAfter.load(std::memory_order_relaxed); ++i)
                QThread::usleep(1000);
        }, Qt::DirectConnection);
        QElapsedTimer timer;
        timer.start();
        mng.Refresh();
        long nSeen = 0;
        while (!bEnded.load(std::memory_order_relaxed) && timer.elapsed() < 10000)
            nSeen += QEnumMngThreadTestAccess::UnguardedDeviceCount(*worker) + 1;
        nSeen += QEnumMngThreadTestAccess::UnguardedDeviceCount(*worker);
        bReadAfter.store(true, std::memory_order_relaxed);
        QVERIFY(end.wait(5000));
        QVERIFY(nSeen > 0);
    }
};

DEM_TEST_MAIN(TestTsanCanary)
#include "tst_tsan_canary.moc"
