// Devices that the application adds by address and forgets by ID, through the manager.
#include <QtTest/QtTest>

#include <cstring>

#include "CameraTestSupport.h"
#include "RecordCompare.h"
#include "TestApplication.h"
#include "WorkerAccess.h"

Q_DECLARE_METATYPE(FakeCameraSdk::FakeCamera)

using namespace FakeCameraSdk;

namespace {

const unsigned int kHost = Ip("203.0.113.1");

// What the SDK answers for the camera at szIp: a full record, found through a host
// interface in another subnet (an added device is never reported as outside it).
MV_CC_DEVICE_INFO CameraInfo(const char* szIp, unsigned int nMacLow, const char* szSerial)
{
    return GigE(Ip(szIp), 0x33, nMacLow, Ip("198.51.100.1"), szSerial, "remote");
}

void ScriptCamera(const char* szIp, unsigned int nMacLow, const char* szSerial)
{
    FakeCamera camera;
    camera.bHasInfo = true;
    camera.stInfo = CameraInfo(szIp, nMacLow, szSerial);
    SetCamera(szIp, camera);
}

// The record an application hands in: the camera's address and little else.
StructDeviceInfo ByAddress(const char* szIp)
{
    StructDeviceInfo stDevice;
    stDevice.nDeviceID = 77;
    stDevice.stDevInfo.nTLayerType = MV_GIGE_DEVICE;
    stDevice.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp = Ip(szIp);
    stDevice.stHostNetInfo.strHostDescription = "given by the application";
    return stDevice;
}

StructDeviceInfo WithID(int nID, unsigned int nMacLow)
{
    StructDeviceInfo stDevice;
    stDevice.nDeviceID = nID;
    stDevice.stDevInfo = GigE(Ip("203.0.113.90") + nMacLow, 1, nMacLow, kHost);
    return stDevice;
}

QVector<unsigned int> MacLows(const QVector<StructDeviceInfo>& vecDevices)
{
    QVector<unsigned int> vecMacLows;
    for (const StructDeviceInfo& stDevice : vecDevices)
        vecMacLows << stDevice.stDevInfo.nMacAddrLow;
    return vecMacLows;
}

} // namespace

class TestRemoteDevices : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    // The caller's record is completed from the SDK, the device is appended, and
    // SigNewDevice carries it before AddRemoteDevice returns.
    void addCompletesTheRecordAndSignalsBeforeReturning()
    {
        ScriptCamera("203.0.113.50", 0x44, "R-1");
        QDeviceEnumMng mng;
        QEnumMngThread* worker = QEnumMngThreadTestAccess::Worker(mng);
        DeviceSignalLog log(&mng);

        StructDeviceInfo stDevice = ByAddress("203.0.113.50");
        QCOMPARE(mng.AddRemoteDevice(stDevice), 0L);
        QCOMPARE(log.Summary(), QString("New:0"));

        StructDeviceInfo expected = ByAddress("203.0.113.50");
        expected.stDevInfo = CameraInfo("203.0.113.50", 0x44, "R-1");
        expected.nDeviceID = 0;
        expected.bRemoteDevice = true;
        expected.nAccessStatus = 1;
        QCOMPARE(FirstDifference(stDevice, expected), QString());
        QCOMPARE(FirstDifference(log.vecEvents[0].stDevice, expected), QString());
        const QVector<StructDeviceInfo> vecRemote = QEnumMngThreadTestAccess::RemoteDevices(*worker);
        QCOMPARE(vecRemote.size(), 1);
        QCOMPARE(FirstDifference(vecRemote[0], expected), QString());
        QCOMPARE(LogBodies("QEnumMngThread::GetDeviceIDIndex"),
                 QStringList{QString("SerialNum: R-15168%1    to   ID: 0").arg(Ip("198.51.100.1"))});
        QCOMPARE(LogBodies("QEnumMngThread::EnumDevices"), QStringList{});
    }

    void knownAddress_data()
    {
        QTest::addColumn<bool>("asFound");        // known from a cycle (else added before)
        QTest::addColumn<bool>("knownAsUsb");     // the known entry is a USB camera
        QTest::addColumn<unsigned int>("knownMacLow"); // of the known entry; the camera answers 0x44
        QTest::addColumn<bool>("answers");        // the camera at the address answers
        QTest::addColumn<long>("result");
        QTest::newRow("found GigE camera at that address") << true << false << 0x44u << true << 0L;
        QTest::newRow("added GigE camera at that address") << false << false << 0x44u << true << 0L;
        QTest::newRow("a local device claimed that address") << true << false << 0x66u << true << 1L;
        QTest::newRow("found GigE camera there, now silent") << true << false << 0x44u << false << -1L;
        QTest::newRow("found USB camera whose bytes overlay that address") << true << true << 0x44u << true << 1L;
    }

    // The camera at the address is asked first. A known GigE device at that address, found
    // or added, with the hardware address that answered gives its ID: nothing is appended
    // or signalled, and the caller's record stays as it was. A device that claimed the
    // address but is not the one that answers there, and other transports, never match.
    void knownAddress()
    {
        QFETCH(bool, asFound);
        QFETCH(bool, knownAsUsb);
        QFETCH(unsigned int, knownMacLow);
        QFETCH(bool, answers);
        QFETCH(long, result);
        ScriptCamera("203.0.113.50", 0x44, "R-1");
        QDeviceEnumMng mng;
        QEnumMngThread* worker = QEnumMngThreadTestAccess::Worker(mng);
        DeviceSignalLog log(&mng);
        if (asFound) {
            MV_CC_DEVICE_INFO stKnown = GigE(Ip("203.0.113.50"), 0x33, knownMacLow, kHost, "F-1");
            if (knownAsUsb)
                stKnown = Usb("F-1", Ip("203.0.113.50"));   // device number sits where a GigE address does
            SetEnumResult(0, {stKnown});
            QVERIFY(RunCycle(mng, log));
        } else {
            StructDeviceInfo stFirst = ByAddress("203.0.113.50");
            QCOMPARE(mng.AddRemoteDevice(stFirst), 0L);
        }
        QCOMPARE(LogBodies("QEnumMngThread::GetDeviceIDIndex").size(), 1);
        const int nFound = QEnumMngThreadTestAccess::Devices(*worker).size();
        const int nAdded = QEnumMngThreadTestAccess::RemoteDevices(*worker).size();
        log.Clear();
        if (!answers) {
            FakeCamera silent;
            silent.nGetInfoCode = int(0x80000007); // time-out
            SetCamera("203.0.113.50", silent);
        }
        ClearCalls();

        StructDeviceInfo stDevice = ByAddress("203.0.113.50");
        const StructDeviceInfo stBefore = stDevice;
        QCOMPARE(mng.AddRemoteDevice(stDevice), result);
        if (result == 1) {
            QCOMPARE(log.Summary(), QString("New:1"));
            QCOMPARE(stDevice.stDevInfo.nMacAddrLow, 0x44u);
            QCOMPARE(QEnumMngThreadTestAccess::RemoteDevices(*worker).size(), nAdded + 1);
            return;
        }
        QCOMPARE(FirstDifference(stDevice, stBefore), QString());
        QCOMPARE(log.Summary(), QString());
        QVERIFY(!FakeCameraSdk::Calls().empty()); // the camera was asked
        QCOMPARE(QEnumMngThreadTestAccess::Devices(*worker).size(), nFound);
        QCOMPARE(QEnumMngThreadTestAccess::RemoteDevices(*worker).size(), nAdded);
    }

    void unreachable_data()
    {
        QTest::addColumn<FakeCamera>("camera");
        QTest::addColumn<bool>("reached");
        FakeCamera noHandle;
        noHandle.nCreateCode = -2;
        noHandle.bCreateLeavesHandle = false;
        QTest::newRow("no handle") << noHandle << false;
        FakeCamera noInfo;
        noInfo.nGetInfoCode = -4;
        QTest::newRow("no device information") << noInfo << false;
        FakeCamera failingCreate = noInfo;
        failingCreate.nCreateCode = -2;
        QTest::newRow("failing create leaves a handle, no information") << failingCreate << false;
        failingCreate.nGetInfoCode = 0;
        QTest::newRow("failing create leaves a handle, information delivered") << failingCreate << true;
    }

    // A camera that cannot be reached gives -1 and changes nothing: not the caller's
    // record, not the lists, not the ID map; no signal, no handle left.
    void unreachable()
    {
        QFETCH(FakeCamera, camera);
        QFETCH(bool, reached);
        SetCamera("203.0.113.50", camera);
        SetEnumResult(0, {Usb("U-1")});
        QDeviceEnumMng mng;
        QEnumMngThread* worker = QEnumMngThreadTestAccess::Worker(mng);
        DeviceSignalLog log(&mng);
        QVERIFY(RunCycle(mng, log));
        log.Clear();

        StructDeviceInfo stDevice = ByAddress("203.0.113.50");
        const StructDeviceInfo stBefore = stDevice;
        const long nResult = mng.AddRemoteDevice(stDevice);
        if (reached) {
            QCOMPARE(nResult, 1L);
            QCOMPARE(log.Summary(), QString("New:1"));
            return;
        }
        QCOMPARE(nResult, -1L);
        QCOMPARE(FirstDifference(stDevice, stBefore), QString());
        QCOMPARE(log.Summary(), QString());
        QCOMPARE(QEnumMngThreadTestAccess::Devices(*worker).size(), 1);
        QCOMPARE(QEnumMngThreadTestAccess::RemoteDevices(*worker).size(), 0);
        QCOMPARE(QEnumMngThreadTestAccess::SerialMap(*worker).size(), 1);
    }

    void deletedThenAddedAgainGetsItsFormerID()
    {
        ScriptCamera("203.0.113.50", 0x44, "R-1");
        ScriptCamera("203.0.113.51", 0x45, "R-2");
        QDeviceEnumMng mng;
        QEnumMngThread* worker = QEnumMngThreadTestAccess::Worker(mng);
        DeviceSignalLog log(&mng);
        StructDeviceInfo stFirst = ByAddress("203.0.113.50");
        StructDeviceInfo stSecond = ByAddress("203.0.113.51");
        QCOMPARE(mng.AddRemoteDevice(stFirst), 0L);
        QCOMPARE(mng.AddRemoteDevice(stSecond), 1L);
        mng.deleteDevice(0);
        QCOMPARE(MacLows(QEnumMngThreadTestAccess::RemoteDevices(*worker)), QVector<unsigned int>{0x45});

        StructDeviceInfo stAgain = ByAddress("203.0.113.50");
        QCOMPARE(mng.AddRemoteDevice(stAgain), 0L);
        QCOMPARE(log.Summary(), QString("New:0,New:1,New:0"));
        QCOMPARE(MacLows(QEnumMngThreadTestAccess::RemoteDevices(*worker)), (QVector<unsigned int>{0x45, 0x44}));
        QCOMPARE(LogBodies("QEnumMngThread::GetDeviceIDIndex").size(), 2);
    }

    // Unreachable in three cycles: three deletes, and the device stays; reached again, it
    // is reported as updated.
    void unreachableAddedDeviceStays()
    {
        ScriptCamera("203.0.113.50", 0x44, "R-1");
        QDeviceEnumMng mng;
        QEnumMngThread* worker = QEnumMngThreadTestAccess::Worker(mng);
        DeviceSignalLog log(&mng);
        StructDeviceInfo stDevice = ByAddress("203.0.113.50");
        QCOMPARE(mng.AddRemoteDevice(stDevice), 0L);
        log.Clear();

        FakeCamera gone;
        gone.nGetInfoCode = -9;
        SetCamera("203.0.113.50", gone);
        for (int cycle = 0; cycle < 3; ++cycle)
            QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("Delete:0,Delete:0,Delete:0"));
        for (const DeviceEvent& e : qAsConst(log.vecEvents))
            QCOMPARE(FirstDifference(e.stDevice, stDevice), QString());
        QCOMPARE(QEnumMngThreadTestAccess::RemoteDevices(*worker).size(), 1);

        log.Clear();
        ScriptCamera("203.0.113.50", 0x44, "R-1");
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("Update:0"));
    }

    // Each cycle asks an added device again: its SDK record and access status are
    // renewed in the list and in the update; ID, flag and host group stay as added.
    void refreshRenewsInformationAndStatus()
    {
        ScriptCamera("203.0.113.50", 0x44, "R-1");
        QDeviceEnumMng mng;
        QEnumMngThread* worker = QEnumMngThreadTestAccess::Worker(mng);
        DeviceSignalLog log(&mng);
        StructDeviceInfo stDevice = ByAddress("203.0.113.50");
        QCOMPARE(mng.AddRemoteDevice(stDevice), 0L);
        QCOMPARE(stDevice.nAccessStatus, 1u);
        log.Clear();

        FakeCamera renamedAndTaken;
        renamedAndTaken.bHasInfo = true;
        renamedAndTaken.stInfo = GigE(Ip("203.0.113.50"), 0x33, 0x44, Ip("198.51.100.1"), "R-1", "renamed");
        renamedAndTaken.bAccessible = false;
        renamedAndTaken.mapIntValues["GevSCDA"] = {0, Ip("239.0.0.9")};
        renamedAndTaken.mapIntValues["GevSCPHostPort"] = {0, 50123};
        SetCamera("203.0.113.50", renamedAndTaken);
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("Update:0"));

        StructDeviceInfo expected = stDevice;
        expected.stDevInfo = renamedAndTaken.stInfo;
        expected.nAccessStatus = 5;
        expected.nGevSCDA = Ip("239.0.0.9");
        expected.nGevSCPHostPort = 50123;
        QCOMPARE(FirstDifference(log.vecEvents[0].stDevice, expected), QString());
        const QVector<StructDeviceInfo> vecRemote = QEnumMngThreadTestAccess::RemoteDevices(*worker);
        QCOMPARE(vecRemote.size(), 1);
        QCOMPARE(FirstDifference(vecRemote[0], expected), QString());
    }

    // An added camera gets the host interface its answer came through, when adding and
    // at each refresh, like a found one; without one its record keeps the group it had.
    void addedCameraCarriesItsHostInterface()
    {
        ScriptCamera("203.0.113.50", 0x44, "R-1");   // answers through 198.51.100.1
        QDeviceEnumMng mng;
        QEnumMngThread* worker = QEnumMngThreadTestAccess::Worker(mng);
        auto lan = [](const char* szName) {
            StructNetWork net;
            net.nNetWorkID = 1;
            net.strNetWorkName = szName;
            net.strMacAddress = "02:00:00:00:00:01";
            StructAddressEntry a;
            a.nIp = Ip("198.51.100.1");
            a.nNetmask = Ip("255.255.255.0");
            a.nBroadcast = Ip("198.51.100.255");
            net.vecAddress.append(a);
            return net;
        };
        QEnumMngThreadTestAccess::SetNetWorks(*worker, {lan("lan[198.51.100.1]")});
        StructDeviceInfo stDevice = ByAddress("203.0.113.50");
        QCOMPARE(mng.AddRemoteDevice(stDevice), 0L);
        QVERIFY(stDevice.stHostNetInfo.bHostNetFound);
        QCOMPARE(stDevice.stHostNetInfo.strHostNetName, QStringLiteral("lan[198.51.100.1]"));
        QCOMPARE(stDevice.stHostNetInfo.strHostMacAddress, QStringLiteral("02:00:00:00:00:01"));
        QCOMPARE(stDevice.stHostNetInfo.nHostIp, Ip("198.51.100.1"));
        QCOMPARE(stDevice.nAccessStatus, 1u);

        QEnumMngThreadTestAccess::SetNetWorks(*worker, {lan("lan2[198.51.100.1]")});
        QEnumMngThreadTestAccess::RunCameraPass(*worker);
        QCOMPARE(QEnumMngThreadTestAccess::RemoteDevices(*worker)[0].stHostNetInfo.strHostNetName,
                 QStringLiteral("lan2[198.51.100.1]"));
        QEnumMngThreadTestAccess::SetNetWorks(*worker, {});
        QEnumMngThreadTestAccess::RunCameraPass(*worker);
        QCOMPARE(QEnumMngThreadTestAccess::RemoteDevices(*worker)[0].stHostNetInfo.strHostNetName,
                 QStringLiteral("lan2[198.51.100.1]"));
    }

    // Only the first entry with the ID goes, in each list; other IDs and the ID map stay.
    void deleteRemovesTheFirstMatchOfEachList()
    {
        QDeviceEnumMng mng;
        QEnumMngThread* worker = QEnumMngThreadTestAccess::Worker(mng);
        QEnumMngThreadTestAccess::SetDevices(*worker, {WithID(3, 1), WithID(5, 2), WithID(3, 3)});
        QEnumMngThreadTestAccess::SetRemoteDevices(*worker, {WithID(5, 4), WithID(3, 5), WithID(3, 6)});
        mng.deleteDevice(3);
        QCOMPARE(MacLows(QEnumMngThreadTestAccess::Devices(*worker)), (QVector<unsigned int>{2, 3}));
        QCOMPARE(MacLows(QEnumMngThreadTestAccess::RemoteDevices(*worker)), (QVector<unsigned int>{4, 6}));
        mng.deleteDevice(9);
        mng.deleteDevice(-1);
        QCOMPARE(MacLows(QEnumMngThreadTestAccess::Devices(*worker)), (QVector<unsigned int>{2, 3}));
        QCOMPARE(MacLows(QEnumMngThreadTestAccess::RemoteDevices(*worker)), (QVector<unsigned int>{4, 6}));
    }

    // A slot of SigNewDevice may call back into the manager: the worker's lock is free
    // again by the time the signal is emitted.
    void slotOfNewDeviceMayAddAndDelete()
    {
        ScriptCamera("203.0.113.50", 0x44, "R-1");
        ScriptCamera("203.0.113.51", 0x45, "R-2");
        QDeviceEnumMng mng;
        QEnumMngThread* worker = QEnumMngThreadTestAccess::Worker(mng);
        DeviceSignalLog log(&mng);
        long nInner = -2;
        connect(&mng, &QDeviceEnumMng::SigNewDevice, this, [&](QVariant dataVar) {
            if (dataVar.value<StructDeviceInfo>().nDeviceID != 0)
                return;
            StructDeviceInfo stInner = ByAddress("203.0.113.51");
            nInner = mng.AddRemoteDevice(stInner);
            mng.deleteDevice(nInner);
            StructDeviceInfo stOuterAgain = ByAddress("203.0.113.50");
            QCOMPARE(mng.AddRemoteDevice(stOuterAgain), 0L);
        });
        StructDeviceInfo stOuter = ByAddress("203.0.113.50");
        QCOMPARE(mng.AddRemoteDevice(stOuter), 0L);
        QCOMPARE(nInner, 1L);
        QCOMPARE(log.Summary(), QString("New:0,New:1"));
        QCOMPARE(MacLows(QEnumMngThreadTestAccess::RemoteDevices(*worker)), QVector<unsigned int>{0x44});
    }
};

DEM_TEST_MAIN(TestRemoteDevices)
#include "tst_remote_devices.moc"
