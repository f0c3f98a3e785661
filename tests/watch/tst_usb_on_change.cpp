// USB3 Vision cameras plugged and unplugged (umockdev, which sends the device events to the
// watcher's socket as udev does) reach the application without any Refresh once refresh on
// change is on.
#include <QtTest/QtTest>

#include <memory>

#include "CameraSdk.h"
#include "CapturingLogSink.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "DeviceEnumMng/DeviceEnumText.h"
#include "FakeUsbCamera.h"
#include "TestApplication.h"
#include "UsbCycleLog.h"
#include "UeventStandIn.h"
#include "UsbTestSupport.h"
#include "QEnumMngThread.h"
#include "watch/HostWatcherLinux.h"
#include "watch/RefreshOnChange.h"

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
        QCOMPARE(log.ForSerial("ONCHG1").first().stDevice.nAccessStatus, unsigned(DeviceEnumText::Usb3Free));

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

    // udev gives the camera's device node its permissions some time after the kernel's
    // event (a stand-in plays both here: the kernel's event at once, then, the delay
    // later, the permission and udev's event). Where udev runs the cycle starts on
    // udev's event: the camera is listed free, and nobody is told to install the rule.
    void slowUdevNoPermissionHint_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int nMs : {0, 100, 300, 1000})
            QTest::newRow(qPrintable(QString("%1 ms").arg(nMs))) << nMs;
    }

    void slowUdevNoPermissionHint()
    {
        QFETCH(int, delayMs);
        CapturingLogSink::Clear();
        QDeviceEnumMng mng;
        mng.setEnumDeviceType(MV_USB_DEVICE);
        UsbCycleLog log(&mng);
        mng.findChild<QEnumMngThread*>()->findChild<RefreshOnChange*>()->setBackendFactory(
            [] { return MakeLinuxHostWatchBackend(true); });
        // The watcher's socket is opened before the testbed: a real netlink socket, which
        // the stand-in's messages reach (umockdev's own events go to the sockets it makes).
        mng.setRefreshOnChange(true);
        const UeventStandIn::Sender standIn;
        UsbTestbed bed;
        CameraSwitches closed;
        closed.bNoPermission = true;
        const int nCamera = bed.Plug(Camera("SLOWUDEV1"), closed);
        const QByteArray devpath = "/devices/pci0000:00/0000:00:14.0/usb1/1-" +
                                   QByteArray::number(bed.Address(nCamera)) + "/1-" +
                                   QByteArray::number(bed.Address(nCamera)) + ":1.0";
        QVERIFY(standIn.Send(UeventStandIn::CameraInterfaceAdded(devpath, false), UeventStandIn::kKernelGroup));
        QTest::qWait(delayMs);
        bed.SetSwitches(nCamera, {});
        QVERIFY(standIn.Send(UeventStandIn::CameraInterfaceAdded(devpath, true), UeventStandIn::kUdevGroup));
        QTRY_VERIFY_WITH_TIMEOUT(!log.ForSerial("SLOWUDEV1").isEmpty(), 10000);
        QTest::qWait(300); // a cycle after the kernel's event would have come by now
        // Every record of the camera (a closed camera would be listed with its sysfs serial).
        QCOMPARE(log.ForSerial("SLOWUDEV1").first().strSignal, QString("New"));
        for (const DeviceEvent& e : log.events)
            QCOMPARE(e.stDevice.nAccessStatus, unsigned(DeviceEnumText::Usb3Free));
        for (const std::string& line : CapturingLogSink::Texts())
            QVERIFY2(line.find("no permission") == std::string::npos, line.c_str());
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

USB_TEST_MAIN(TestUsbOnChange)
#include "tst_usb_on_change.moc"
