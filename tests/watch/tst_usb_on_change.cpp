// USB3 Vision cameras plugged and unplugged (umockdev, which sends the device events to the
// watcher's socket as udev does) reach the application without any Refresh once refresh on
// change is on.
#include <QtTest/QtTest>

#include <memory>

#include "CameraSdk.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "FakeUsbCamera.h"
#include "TestApplication.h"
#include "UsbCycleLog.h"
#include "UsbTestSupport.h"

using namespace usbtest;

class TestUsbOnChange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(InPrivateNetwork(), "USB tests run in a private network namespace (run-usb-test.sh)");
    }

    void plugAndUnplugWithoutRefresh()
    {
        UsbTestbed bed;
        QDeviceEnumMng mng;
        mng.setEnumDeviceType(MV_USB_DEVICE);
        UsbCycleLog log(&mng);
        QSignalSpy ends(&mng, &QDeviceEnumMng::SigEndEnumThread);
        mng.setRefreshOnChange(true);

        const int nCamera = bed.Plug(Camera("ONCHG1"));
        QTRY_VERIFY_WITH_TIMEOUT(!log.ForSerial("ONCHG1").isEmpty(), 10000);
        QCOMPARE(log.ForSerial("ONCHG1").first().strSignal, QString("New"));
        QCOMPARE(log.ForSerial("ONCHG1").first().stDevice.nAccessStatus, 7u);

        // Our own probe opens and claims the camera: that must not start cycle after cycle.
        QTest::qWait(1000);
        const int nCycles = ends.count();
        QVERIFY2(nCycles <= 2, qPrintable(QString::number(nCycles)));
        QTest::qWait(1000);
        QCOMPARE(ends.count(), nCycles);

        log.events.clear();
        bed.Unplug(nCamera);
        QTRY_VERIFY_WITH_TIMEOUT(!log.ForSerial("ONCHG1").isEmpty(), 10000);
        QCOMPARE(log.ForSerial("ONCHG1").last().strSignal, QString("Delete"));
    }

    // A camera plugged in before refresh on change is turned on is known to the watcher:
    // its unplugging, a device removal with no interface events, starts a cycle too.
    void unplugOfACameraPresentBeforeWatching()
    {
        UsbTestbed bed;
        const int nCamera = bed.Plug(Camera("ONCHG2"));
        QDeviceEnumMng mng;
        mng.setEnumDeviceType(MV_USB_DEVICE);
        UsbCycleLog log(&mng);
        QSignalSpy ends(&mng, &QDeviceEnumMng::SigEndEnumThread);
        mng.Refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!log.ForSerial("ONCHG2").isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ends.count() >= 1, 10000);
        mng.setRefreshOnChange(true);

        log.events.clear();
        bed.Unplug(nCamera);
        QTRY_VERIFY_WITH_TIMEOUT(!log.ForSerial("ONCHG2").isEmpty(), 10000);
        QCOMPARE(log.ForSerial("ONCHG2").last().strSignal, QString("Delete"));
    }
};

DEM_TEST_MAIN(TestUsbOnChange)
#include "tst_usb_on_change.moc"
