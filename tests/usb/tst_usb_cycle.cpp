// Whole library cycles with our SDK in place and umockdev cameras on the bus: access
// statuses by USB version and claim result, cameras that come and go between cycles with
// stable IDs, and cameras that their serials do not tell apart reported one by one.
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <memory>

#include "CameraSdk.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "DeviceEnumMng/DeviceEnumText.h"
#include "DeviceEnumMng/QDeviceTreeModel.h"
#include "FakeUsbCamera.h"
#include "TestApplication.h"
#include "UsbCycleLog.h"
#include "UsbTestSupport.h"

using namespace usbtest;

Q_DECLARE_METATYPE(usbtest::CameraSwitches)
Q_DECLARE_METATYPE(usbtest::CameraConfig)

class TestUsbCycle : public QObject
{
    Q_OBJECT

    std::unique_ptr<UsbTestbed> m_pBed;
    std::unique_ptr<QDeviceEnumMng> m_pMng;
    std::unique_ptr<UsbCycleLog> m_pLog;

private slots:
    void initTestCase()
    {
        QVERIFY2(InPrivateNetwork(), "USB tests run in a private network namespace (run-usb-test.sh)");
    }

    void init()
    {
        m_pBed.reset(new UsbTestbed);
        m_pMng.reset(new QDeviceEnumMng);
        m_pMng->setEnumDeviceType(MV_USB_DEVICE);
        m_pLog.reset(new UsbCycleLog(m_pMng.get()));
    }

    void cleanup()
    {
        m_pLog.reset();
        m_pMng.reset();
        m_pBed.reset();
    }

    void accessStatus_data()
    {
        QTest::addColumn<int>("bcdUsb");
        QTest::addColumn<CameraSwitches>("switches");
        QTest::addColumn<QByteArray>("serial"); // as listed
        QTest::addColumn<uint>("status");
        CameraSwitches free, busy, driver, denied;
        busy.bBusy = true;
        driver.bKernelDriver = true;
        denied.bNoPermission = true;
        QTest::newRow("USB 3.0, free") << 0x300 << free << QByteArray("C1") << unsigned(DeviceEnumText::Usb3Free);
        QTest::newRow("USB 3.1, free") << 0x310 << free << QByteArray("C1") << unsigned(DeviceEnumText::Usb3Free);
        QTest::newRow("USB 3.0, held by another process") << 0x300 << busy << QByteArray("usb-C1") << unsigned(DeviceEnumText::Usb3Taken);
        QTest::newRow("USB 3.0, held by a kernel driver") << 0x300 << driver << QByteArray("usb-C1") << unsigned(DeviceEnumText::Usb3Taken);
        QTest::newRow("USB 3.0, no permission") << 0x300 << denied << QByteArray("usb-C1") << unsigned(DeviceEnumText::Usb3Taken);
        QTest::newRow("USB 2.1, free") << 0x210 << free << QByteArray("C1") << unsigned(DeviceEnumText::Usb2Free);
        QTest::newRow("USB 2.0, free") << 0x200 << free << QByteArray("C1") << unsigned(DeviceEnumText::Usb2Free);
        QTest::newRow("USB 2.0, held by another process") << 0x200 << busy << QByteArray("usb-C1") << unsigned(DeviceEnumText::Usb2Taken);
        QTest::newRow("USB 2.0, no permission") << 0x200 << denied << QByteArray("usb-C1") << unsigned(DeviceEnumText::Usb2Taken);
    }

    void accessStatus()
    {
        QFETCH(int, bcdUsb);
        QFETCH(CameraSwitches, switches);
        QFETCH(QByteArray, serial);
        QFETCH(uint, status);
        const int nCamera = m_pBed->Plug(Camera("C1", uint16_t(bcdUsb)), switches);
        QVERIFY(m_pLog->Cycle());
        QCOMPARE(m_pLog->events.size(), 1);
        const DeviceEvent& e = m_pLog->events.first();
        QCOMPARE(e.strSignal, QString("New"));
        QCOMPARE(e.stDevice.nTLayerType, MV_USB_DEVICE);
        QCOMPARE(Text(e.stDevice.stDevInfo.SpecialInfo.stUsb3Info.chSerialNumber), serial);
        QCOMPARE(e.stDevice.stDevInfo.SpecialInfo.stUsb3Info.nBcdUsb, unsigned(bcdUsb));
        QCOMPARE(e.stDevice.nAccessStatus, status);
        QVERIFY(AllGivenBack(*m_pBed, nCamera));
        QCOMPARE(m_pBed->Counts(nCamera).nDetaches, 0);
    }

    // New, still there, gone, back with its former ID; a camera taken between cycles
    // changes its status.
    void camerasComeAndGo()
    {
        const int a = m_pBed->Plug(Camera("A1"));
        int b = m_pBed->Plug(Camera("B1", 0x200));
        QVERIFY(m_pLog->Cycle());
        QCOMPARE(m_pLog->ForSerial("A1").size(), 1);
        QCOMPARE(m_pLog->ForSerial("A1").first().strSignal, QString("New"));
        QCOMPARE(m_pLog->ForSerial("B1").first().strSignal, QString("New"));
        const int nIdA = m_pLog->ForSerial("A1").first().stDevice.nDeviceID;
        const int nIdB = m_pLog->ForSerial("B1").first().stDevice.nDeviceID;
        QVERIFY(nIdA >= 0 && nIdB >= 0 && nIdA != nIdB);
        QCOMPARE(m_pLog->ForSerial("B1").first().stDevice.nAccessStatus, unsigned(DeviceEnumText::Usb2Free));

        m_pBed->Unplug(b);
        QVERIFY(m_pLog->Cycle());
        QCOMPARE(m_pLog->events.size(), 2);
        QCOMPARE(m_pLog->ForSerial("A1").first().strSignal, QString("Update"));
        QCOMPARE(m_pLog->ForSerial("A1").first().stDevice.nDeviceID, nIdA);
        QCOMPARE(m_pLog->ForSerial("B1").first().strSignal, QString("Delete"));
        QCOMPARE(m_pLog->ForSerial("B1").first().stDevice.nDeviceID, nIdB);

        b = m_pBed->Plug(Camera("B1", 0x200)); // at a new address
        const int c = m_pBed->Plug(Camera("C1"));
        CameraSwitches taken;
        taken.bBusy = true;
        m_pBed->SetSwitches(a, taken);
        QVERIFY(m_pLog->Cycle());
        // Held by another process, A1 keeps the register strings that the earlier claims
        // of this plug read (this fake's string descriptors give another serial): the same
        // camera, now taken.
        QCOMPARE(m_pLog->events.size(), 3);
        const DeviceEvent eA = m_pLog->ForSerial("A1").value(0);
        QCOMPARE(eA.strSignal, QString("Update"));
        QCOMPARE(eA.stDevice.nDeviceID, nIdA);
        QVERIFY(m_pLog->ForSerial("usb-A1").isEmpty());
        const DeviceEvent eB = m_pLog->ForSerial("B1").value(0);
        QCOMPARE(eB.strSignal, QString("New"));
        QCOMPARE(eB.stDevice.nDeviceID, nIdB);
        const DeviceEvent eC = m_pLog->ForSerial("C1").value(0);
        QCOMPARE(eC.strSignal, QString("New"));
        QVERIFY(eC.stDevice.nDeviceID != nIdA && eC.stDevice.nDeviceID != nIdB);
        QCOMPARE(eA.stDevice.nAccessStatus, unsigned(DeviceEnumText::Usb3Taken));
        for (int nCamera : {a, b, c})
            QVERIFY(AllGivenBack(*m_pBed, nCamera));
    }

    // A camera held by another process keeps its identity when the camera gives the same
    // serial in its registers and its string descriptor (as real cameras do).
    void heldCameraKeepsItsId()
    {
        CameraConfig config = Camera("S1");
        config.strUsbSerial = "S1";
        const int a = m_pBed->Plug(config);
        QVERIFY(m_pLog->Cycle());
        const int nId = m_pLog->ForSerial("S1").value(0).stDevice.nDeviceID;
        QCOMPARE(m_pLog->ForSerial("S1").value(0).stDevice.nAccessStatus, unsigned(DeviceEnumText::Usb3Free));
        CameraSwitches taken;
        taken.bBusy = true;
        m_pBed->SetSwitches(a, taken);
        QVERIFY(m_pLog->Cycle());
        QCOMPARE(m_pLog->events.size(), 1);
        QCOMPARE(m_pLog->events.first().strSignal, QString("Update"));
        QCOMPARE(m_pLog->events.first().stDevice.nDeviceID, nId);
        QCOMPARE(m_pLog->events.first().stDevice.nAccessStatus, unsigned(DeviceEnumText::Usb3Taken));
    }

    // Cameras closed to us keep their serials (from sysfs), so two of them stay two.
    void camerasWithoutPermissionToldApart()
    {
        CameraSwitches denied;
        denied.bNoPermission = true;
        m_pBed->Plug(Camera("N1"), denied);
        m_pBed->Plug(Camera("N2"), denied);
        QVERIFY(m_pLog->Cycle());
        QCOMPARE(m_pLog->events.size(), 2);
        const DeviceEvent e1 = m_pLog->ForSerial("usb-N1").value(0);
        const DeviceEvent e2 = m_pLog->ForSerial("usb-N2").value(0);
        QCOMPARE(e1.strSignal, QString("New"));
        QCOMPARE(e2.strSignal, QString("New"));
        QVERIFY(e1.stDevice.nDeviceID != e2.stDevice.nDeviceID);
        QCOMPARE(e1.stDevice.nAccessStatus, unsigned(DeviceEnumText::Usb3Taken));
    }

    // devenum says once on standard error, without --verbose, why cameras closed to this
    // user show as taken; a camera merely held by another program gets no such hint.
    void devenumTellsNoPermission_data()
    {
        QTest::addColumn<bool>("denied");
        QTest::newRow("two cameras without permission") << true;
        QTest::newRow("a camera held by another program") << false;
    }

    void devenumTellsNoPermission()
    {
        QFETCH(bool, denied);
        CameraSwitches sw;
        sw.bNoPermission = denied;
        sw.bBusy = !denied;
        m_pBed->Plug(Camera("P1"), sw);
        if (denied)
            m_pBed->Plug(Camera("P2"), sw);
        QProcess devenum;
        // The tool runs as any user would: without the rights to override file permissions.
        devenum.start("setpriv", {"--bounding-set=-dac_override,-dac_read_search,-fowner", "--",
                                  QCoreApplication::applicationDirPath() + "/devenum", "--types", "usb", "--cycles",
                                  "2"});
        QVERIFY2(devenum.waitForFinished(30000), "devenum ended");
        const QString err = QString::fromLocal8Bit(devenum.readAllStandardError());
        const QString out = QString::fromLocal8Bit(devenum.readAllStandardOutput());
        QVERIFY2(out.contains("usb-P1"), qPrintable(out));
        QCOMPARE(err.count("no permission"), denied ? 1 : 0);
        if (denied)
            QVERIFY2(err.contains("tools/udev/69-usb3vision.rules"), qPrintable(err));
    }

    // Cameras that their serials do not tell apart (one serial text twice, or none at all)
    // are as many records as cameras, each keeping its ID from cycle to cycle by device
    // number; the one left when the other goes keeps its ID.
    void camerasWithoutDistinctSerials_data()
    {
        QTest::addColumn<CameraConfig>("config");
        QTest::addColumn<CameraSwitches>("switches");
        QTest::addColumn<QByteArray>("serial"); // as listed
        CameraSwitches held;
        held.bBusy = true;
        CameraConfig noSerial = Camera("");
        noSerial.strUsbSerial = ""; // nor in the string descriptors and sysfs
        QTest::newRow("one serial twice") << Camera("SAME") << CameraSwitches() << QByteArray("SAME");
        QTest::newRow("held, no serial anywhere") << noSerial << held << QByteArray("");
    }

    // Cameras that their serials do not tell apart have durable keys of their own, from the
    // ports they are plugged into: each the same in every cycle and found by the tree
    // model, and the same again when the camera comes back into its port (at a new device
    // number).
    void camerasWithoutDistinctSerialsKeyedByPort_data() { camerasWithoutDistinctSerials_data(); }

    void camerasWithoutDistinctSerialsKeyedByPort()
    {
        QFETCH(CameraConfig, config);
        QFETCH(CameraSwitches, switches);
        QDeviceTreeModel model(m_pMng.get());
        CameraConfig inPort5 = config, inPort6 = config;
        inPort5.nPort = 5;
        inPort6.nPort = 6;
        int a = m_pBed->Plug(inPort5, switches);
        const int b = m_pBed->Plug(inPort6, switches);
        auto keyOf = [&](int nCamera) {
            for (const DeviceEvent& e : m_pLog->events)
                if (e.strSignal != "Delete" &&
                    (e.stDevice.stDevInfo.SpecialInfo.stUsb3Info.nDeviceNumber & 0xFF) == unsigned(m_pBed->Address(nCamera)))
                    return model.indexOfDevice(e.stDevice.nDeviceID).data(QDeviceTreeModel::DurableKeyRole).toString();
            return QString();
        };
        QVERIFY(m_pLog->Cycle());
        const QString keyA = keyOf(a), keyB = keyOf(b);
        QVERIFY(!keyA.isEmpty() && !keyB.isEmpty());
        QVERIFY2(keyA != keyB, qPrintable(keyA));
        for (int nCycle = 0; nCycle < 2; ++nCycle) {
            if (nCycle > 0)
                QVERIFY(m_pLog->Cycle());
            QCOMPARE(keyOf(a), keyA);
            QCOMPARE(keyOf(b), keyB);
            for (const QString& key : {keyA, keyB})
                QCOMPARE(model.indexOfKey(key).data(QDeviceTreeModel::DurableKeyRole).toString(), key);
        }
        // A key of no port (as earlier versions gave) finds a camera only by a serial that
        // no other camera has.
        const QString noPort = keyA.left(keyA.lastIndexOf('/')) + "/-";
        QVERIFY(!model.indexOfKey(noPort).isValid());
        CameraConfig single = Camera("ONLY1");
        single.nPort = 7;
        const int c = m_pBed->Plug(single, switches);
        m_pBed->Unplug(a);
        a = m_pBed->Plug(inPort5, switches);
        QVERIFY(m_pLog->Cycle());
        QCOMPARE(keyOf(a), keyA);
        QCOMPARE(keyOf(b), keyB);
        const QString keyC = keyOf(c);
        QVERIFY2(keyC.endsWith("/1-7"), qPrintable(keyC));
        const QString cNoPort = keyC.left(keyC.lastIndexOf('/')) + "/-";
        QCOMPARE(model.indexOfKey(cNoPort).data(QDeviceTreeModel::DurableKeyRole).toString(), keyC);
    }

    void camerasWithoutDistinctSerials()
    {
        QFETCH(CameraConfig, config);
        QFETCH(CameraSwitches, switches);
        QFETCH(QByteArray, serial);
        CameraConfig keyboard = Camera("KBD");
        keyboard.bCamera = false;
        m_pBed->Plug(keyboard);
        const int a = m_pBed->Plug(config, switches);
        const int b = m_pBed->Plug(config, switches);
        QVERIFY(m_pLog->Cycle());
        QCOMPARE(m_pLog->events.size(), 2);
        QCOMPARE(m_pLog->Count(MV_USB_DEVICE, "New"), 2);
        auto idOf = [this](int nCamera) {
            for (const DeviceEvent& e : m_pLog->events)
                if ((e.stDevice.stDevInfo.SpecialInfo.stUsb3Info.nDeviceNumber & 0xFF) == unsigned(m_pBed->Address(nCamera)))
                    return e.stDevice.nDeviceID;
            return -1;
        };
        const int nIdA = idOf(a), nIdB = idOf(b);
        QVERIFY(nIdA >= 0 && nIdB >= 0 && nIdA != nIdB);
        QCOMPARE(m_pLog->ForSerial(serial).size(), 2);

        QVERIFY(m_pLog->Cycle());
        QCOMPARE(m_pLog->Count(MV_USB_DEVICE, "Update"), 2);
        QCOMPARE(m_pLog->events.size(), 2);
        QCOMPARE(idOf(a), nIdA);
        QCOMPARE(idOf(b), nIdB);

        m_pBed->Unplug(a);
        QVERIFY(m_pLog->Cycle());
        QCOMPARE(m_pLog->events.size(), 2);
        QCOMPARE(m_pLog->Count(MV_USB_DEVICE, "Update"), 1);
        QCOMPARE(m_pLog->Count(MV_USB_DEVICE, "Delete"), 1);
        for (const DeviceEvent& e : m_pLog->events)
            QCOMPARE(e.stDevice.nDeviceID, e.strSignal == "Update" ? nIdB : nIdA);
    }
};

USB_TEST_MAIN(TestUsbCycle)
#include "tst_usb_cycle.moc"
