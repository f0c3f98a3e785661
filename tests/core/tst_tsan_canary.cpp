// Canary of the ThreadSanitizer build: reads the worker's device list from the
// application's thread without the lock while a cycle replaces it. This is a real race;
// the sanitizer must report it, so this test is expected to fail. If it ever passes, the
// test harness hides real races.
#include <QtTest/QtTest>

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
        QDeviceEnumMng mng;
        QEnumMngThread* worker = mng.findChild<QEnumMngThread*>();
        QVERIFY(worker);
        QSignalSpy end(&mng, &QDeviceEnumMng::SigEndEnumThread);
        mng.Refresh();
        int nSeen = 0;
        while (end.count() == 0 && nSeen < 2000000) {
            nSeen += QEnumMngThreadTestAccess::UnguardedDeviceCount(*worker) + 1;
            if (worker->isFinished())
                break;
        }
        QVERIFY(end.wait(5000));
    }
};

DEM_TEST_MAIN(TestTsanCanary)
#include "tst_tsan_canary.moc"
