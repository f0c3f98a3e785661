// The access status probe over its whole table of outcomes, with the SDK calls each
// outcome takes and what the monitor read leaves in the record.
#include <QtTest/QtTest>

#include "CameraTestSupport.h"
#include "RecordCompare.h"
#include "TestApplication.h"
#include "WorkerAccess.h"

// Runs the access status probe once for each row of a table. A row holds a device record, the fake
// camera behind it, and the status, stream fields and SDK calls expected from them. The small
// builders make the records and cameras, status_data() combines them, and status() registers the
// camera, probes a copy of the record and compares all results. The metatype declaration lets a
// FakeCamera travel in a table column.
Q_DECLARE_METATYPE(FakeCameraSdk::FakeCamera)

using namespace FakeCameraSdk;

namespace {

// The former stream values are not zero, so a field that was left alone can be told from one that
// was read as 0, as happens in the row that streams to 0.0.0.0.
const unsigned int kFormerSCDA = 0x0A0B0C0Du;
const unsigned int kFormerPort = 4242;

// The host interface data is left at its defaults, so whether the camera is in reach rests on its
// own mask and net export address.
StructDeviceInfo GigERecord(const char* szIp, const char* szMask, const char* szNetExport)
{
    StructDeviceInfo stDevice;
    stDevice.nTLayerType = MV_GIGE_DEVICE;
    stDevice.stDevInfo = GigE(Ip(szIp), 1, 2, Ip(szNetExport), "SER", "cam", Ip(szMask));
    stDevice.nAccessStatus = 99;   // the probe must not write it
    stDevice.nGevSCDA = kFormerSCDA;
    stDevice.nGevSCPHostPort = kFormerPort;
    return stDevice;
}

// Takes the record by value and returns the changed copy, so a base record can be shared by
// several rows.
StructDeviceInfo WithHost(StructDeviceInfo stDevice, const char* szHostIp, const char* szHostMask)
{
    stDevice.stHostNetInfo.bHostNetFound = true;
    stDevice.stHostNetInfo.nHostIp = Ip(szHostIp);
    stDevice.stHostNetInfo.nHostMask = Ip(szHostMask);
    return stDevice;
}

StructDeviceInfo Remote(StructDeviceInfo stDevice)
{
    stDevice.bRemoteDevice = true;
    return stDevice;
}

// The stream fields keep their defaults, which the USB rows expect to find as 0 afterwards.
StructDeviceInfo UsbRecord(unsigned int nBcdUsb, unsigned int nDeviceNumber)
{
    StructDeviceInfo stDevice;
    stDevice.nTLayerType = MV_USB_DEVICE;
    stDevice.stDevInfo = Usb("U-1", nDeviceNumber, nBcdUsb);
    stDevice.nAccessStatus = 99;
    return stDevice;
}

// Sets the type in the record and in the SDK info alike, so these rows do not depend on which of
// the two is read.
StructDeviceInfo OtherRecord(unsigned int nType)
{
    StructDeviceInfo stDevice = UsbRecord(0x300, 1);
    stDevice.nTLayerType = nType;
    stDevice.stDevInfo.nTLayerType = nType;
    return stDevice;
}

FakeCamera Accessible(bool bAccessible)
{
    FakeCamera camera;
    camera.bAccessible = bAccessible;
    return camera;
}

// Taken for control; streams to nSCDA; reading the two features gives the codes given.
FakeCamera Streaming(unsigned int nSCDA, int nSCDACode = 0, int nPortCode = 0)
{
    FakeCamera camera = Accessible(false);
    // Each entry is a return code followed by a value. Port 50010 differs from kFormerPort, so the
    // table shows whether the port was stored.
    camera.mapIntValues["GevSCDA"] = {nSCDACode, nSCDA};
    camera.mapIntValues["GevSCPHostPort"] = {nPortCode, 50010};
    return camera;
}

// Turns short step names into the lines that the fake SDK records. The mode numbers are part of
// the text, so a probe that asks for another access mode fails the comparison. A step name not
// listed here adds no line.
QStringList Calls(const QString& strKey, const QStringList& vecSteps)
{
    QStringList calls;
    for (const QString& step : vecSteps) {
        if (step == "Access") calls << QString("IsDeviceAccessible(%1,3)").arg(strKey);
        else if (step == "Create") calls << QString("CreateHandle(%1)").arg(strKey);
        else if (step == "Open") calls << QString("OpenDevice(%1,7,0)").arg(strKey);
        else if (step == "SCDA") calls << QString("GetIntValue(%1,GevSCDA)").arg(strKey);
        else if (step == "Port") calls << QString("GetIntValue(%1,GevSCPHostPort)").arg(strKey);
        else if (step == "Close") calls << QString("CloseDevice(%1)").arg(strKey);
        else if (step == "Destroy") calls << QString("DestroyHandle(%1)").arg(strKey);
    }
    return calls;
}

} // namespace

class TestAccessStatus : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    void status_data()
    {
        QTest::addColumn<StructDeviceInfo>("record");
        QTest::addColumn<FakeCamera>("camera");
        QTest::addColumn<unsigned int>("status");
        QTest::addColumn<unsigned int>("scda");   // nGevSCDA afterwards
        QTest::addColumn<unsigned int>("port");   // nGevSCPHostPort afterwards
        QTest::addColumn<QStringList>("calls");

        const QString gige = "192.168.1.10", usb = "U-1";
        const StructDeviceInfo inReach = GigERecord("192.168.1.10", "255.255.255.0", "192.168.1.1");
        // The full sequence of a taken camera that opens and whose destination can be read; the
        // shorter lists below show where a failure ends it.
        const QStringList monitorRead{"Access", "Create", "Open", "SCDA", "Port", "Close", "Destroy"};

        QTest::newRow("1: GigE in reach, accessible") << inReach << Accessible(true) << 1u << kFormerSCDA << kFormerPort << Calls(gige, {"Access"});
        const StructDeviceInfo outside = GigERecord("192.168.1.10", "255.255.255.0", "192.168.2.1");
        QTest::newRow("3: outside the subnet, no SDK call") << outside << Accessible(true) << 3u << kFormerSCDA << kFormerPort << QStringList{};
        QTest::newRow("1: outside the subnet but added by the application") << Remote(outside) << Accessible(true) << 1u << kFormerSCDA << kFormerPort
                                                                            << Calls(gige, {"Access"});
        QTest::newRow("1: host interface found, its mask decides")
            << WithHost(GigERecord("10.0.5.7", "255.255.255.0", "10.0.5.1"), "10.0.0.1", "255.255.0.0") << Accessible(true) << 1u << kFormerSCDA
            << kFormerPort << Calls("10.0.5.7", {"Access"});
        QTest::newRow("3: host interface found, camera outside its subnet")
            << WithHost(GigERecord("10.1.5.7", "255.0.0.0", "10.0.0.1"), "10.0.0.1", "255.255.0.0") << Accessible(true) << 3u << kFormerSCDA
            << kFormerPort << QStringList{};

        // The destination is multicast, which would give status 5 if it were read. The failed open
        // keeps the status at 2, and the handle is destroyed without a close.
        FakeCamera openFails = Streaming(Ip("239.1.1.1"));
        openFails.nOpenCode = -5;
        QTest::newRow("2: taken, open fails") << inReach << openFails << 2u << kFormerSCDA << kFormerPort
                                              << Calls(gige, {"Access", "Create", "Open", "Destroy"});
        FakeCamera createFails = Streaming(Ip("239.1.1.1"));
        createFails.nCreateCode = -3;
        createFails.bCreateLeavesHandle = false;
        QTest::newRow("2: taken, no handle") << inReach << createFails << 2u << kFormerSCDA << kFormerPort << Calls(gige, {"Access", "Create"});
        // The row above already holds its own copy of the camera, so changing the variable here
        // affects only the next row.
        createFails.bCreateLeavesHandle = true;
        QTest::newRow("2: taken, failing create leaves a handle, which is destroyed")
            << inReach << createFails << 2u << kFormerSCDA << kFormerPort << Calls(gige, {"Access", "Create", "Destroy"});

        // The first and last IPv4 multicast addresses and one between them, all of which count as
        // multicast.
        for (const char* szSCDA : {"224.0.0.0", "239.255.255.255", "239.1.2.3"})
            QTest::newRow(qPrintable(QString("5: taken, streams to %1").arg(szSCDA)))
                << inReach << Streaming(Ip(szSCDA)) << 5u << Ip(szSCDA) << 50010u << Calls(gige, monitorRead);
        // The two direct neighbours of the multicast range, the zero address and a plain unicast
        // one. Each is still stored in the record, but the status stays 2.
        for (const char* szSCDA : {"223.255.255.255", "240.0.0.0", "0.0.0.0", "192.168.1.1"})
            QTest::newRow(qPrintable(QString("2: taken, streams to %1").arg(szSCDA)))
                << inReach << Streaming(Ip(szSCDA)) << 2u << Ip(szSCDA) << 50010u << Calls(gige, monitorRead);
        // When the destination cannot be read the port is not asked for, and both fields keep
        // their former values. The handle is still closed and destroyed.
        QTest::newRow("2: taken, destination not readable") << inReach << Streaming(Ip("239.1.1.1"), -7) << 2u << kFormerSCDA << kFormerPort
                                                            << Calls(gige, {"Access", "Create", "Open", "SCDA", "Close", "Destroy"});
        // The destination is stored before the port read fails, so the record changes by one field
        // only. Status 5 needs both reads to succeed.
        QTest::newRow("2: taken, multicast destination read, port not readable")
            << inReach << Streaming(Ip("239.1.1.1"), 0, -7) << 2u << Ip("239.1.1.1") << kFormerPort << Calls(gige, monitorRead);

        QTest::newRow("7: USB 3 (0x300), accessible") << UsbRecord(0x300, 1) << Accessible(true) << 7u << 0u << 0u << Calls(usb, {"Access"});
        QTest::newRow("8: USB 3, not accessible") << UsbRecord(0x310, 1) << Accessible(false) << 8u << 0u << 0u << Calls(usb, {"Access"});
        // Device number 0 settles the status without asking the SDK, even though the fake would
        // report the camera as accessible.
        QTest::newRow("10: USB 3, device number 0") << UsbRecord(0x300, 0) << Accessible(true) << 10u << 0u << 0u << QStringList{};
        QTest::newRow("11: USB 2 (0x210), accessible") << UsbRecord(0x210, 1) << Accessible(true) << 11u << 0u << 0u << Calls(usb, {"Access"});
        // 0x2FF is the highest value below 0x300, so this row and the 0x300 ones fix the border
        // between the USB 2 and USB 3 statuses.
        QTest::newRow("12: USB 2 (0x2FF), not accessible") << UsbRecord(0x2FF, 1) << Accessible(false) << 12u << 0u << 0u << Calls(usb, {"Access"});
        QTest::newRow("14: USB 2, device number 0") << UsbRecord(0x200, 0) << Accessible(true) << 14u << 0u << 0u << QStringList{};

        // Types other than GigE and USB give 0 with no SDK call, however accessible the fake is.
        QTest::newRow("0: transport 2") << OtherRecord(2) << Accessible(true) << 0u << 0u << 0u << QStringList{};
        QTest::newRow("0: transport 8") << OtherRecord(8) << Accessible(true) << 0u << 0u << 0u << QStringList{};
        StructDeviceInfo gigeRecordUsbField = GigERecord("192.168.1.10", "255.255.255.0", "192.168.1.1");
        gigeRecordUsbField.nTLayerType = MV_USB_DEVICE;   // the record's own field decides, not the SDK's
        gigeRecordUsbField.stDevInfo.SpecialInfo.stUsb3Info.nDeviceNumber = 0;   // overlays the GigE address
        gigeRecordUsbField.stDevInfo.SpecialInfo.stUsb3Info.nBcdUsb = 0x300;
        // Status 10 is the USB 3 result for device number 0. The former stream values stay because
        // the USB path does not touch them.
        QTest::newRow("10: record's own transport field decides") << gigeRecordUsbField << Accessible(true) << 10u << kFormerSCDA << kFormerPort
                                                                  << QStringList{};
    }

    // The status, the SDK calls in order, and a record unchanged but for the two stream
    // fields (the accessibility test works on a copy, though the SDK writes into it).
    void status()
    {
        QFETCH(StructDeviceInfo, record);
        QFETCH(FakeCamera, camera);
        QFETCH(unsigned int, status);
        QFETCH(unsigned int, scda);
        QFETCH(unsigned int, port);
        QFETCH(QStringList, calls);
        // The camera is registered in every row, also where no call is expected, so a probe that
        // asks needlessly is caught by the call list.
        SetCamera(KeyOf(record.stDevInfo), camera);
        // The worker gets no manager and is not started, so the probe runs on the test's own
        // thread and nothing else adds SDK calls.
        QEnumMngThread worker(nullptr);

        // The probe gets a copy, which keeps the original as the base for the expected record.
        StructDeviceInfo stProbed = record;
        QCOMPARE(QEnumMngThreadTestAccess::AccessStatus(worker, stProbed), status);

        QStringList seen;
        for (const std::string& call : FakeCameraSdk::Calls())
            seen << QString::fromStdString(call);
        // The comparison covers order and number, so an extra call, a missing destroy or a close
        // after the destroy all fail.
        QCOMPARE(seen, calls);
        StructDeviceInfo expected = record;
        expected.nGevSCDA = scda;
        expected.nGevSCPHostPort = port;
        // An empty string means that no field differs. It also confirms that the marker 99 in
        // nAccessStatus is still there, since the status is returned and not stored.
        QCOMPARE(FirstDifference(stProbed, expected), QString());
        // Not even the rows with failing SDK codes may write to the log.
        QVERIFY(CapturingLogSink::Lines().empty());
    }
};

DEM_TEST_MAIN(TestAccessStatus)
#include "tst_access_status.moc"
