// The camera pass through real cycles of the manager: new, still present and vanished
// cameras, failed and empty enumerations, cameras that are both found and added, a
// deleted camera that is still listed, and a transport that never matches.
#include <QtTest/QtTest>

#include <cstring>

#include "CameraTestSupport.h"
#include "TestApplication.h"
#include "WorkerAccess.h"

using namespace FakeCameraSdk;

namespace {

const unsigned int kHost = Ip("203.0.113.1");

MV_CC_DEVICE_INFO CameraA(const char* szIp = "203.0.113.10") { return GigE(Ip(szIp), 0x11, 0x22, kHost, "A-1", "cam-a"); }
MV_CC_DEVICE_INFO CameraB() { return Usb("B-1", 3, 0x300, 1, "cam-b"); }
MV_CC_DEVICE_INFO CameraC() { return Usb("C-1", 4, 0x210, 1, "cam-c"); }

// A GigE camera that the application adds by address; the SDK answers with the record
// that enumeration would give for it.
const char* const kRemoteIp = "203.0.113.50";
MV_CC_DEVICE_INFO RemoteInfo() { return GigE(Ip(kRemoteIp), 0x33, 0x44, kHost, "R-1", "cam-r"); }

void ScriptRemoteReachable(bool bReachable)
{
    FakeCamera camera;
    camera.bHasInfo = true;
    camera.stInfo = RemoteInfo();
    camera.nGetInfoCode = bReachable ? 0 : -1;
    SetCamera(kRemoteIp, camera);
}

long AddRemote(QDeviceEnumMng& mng)
{
    StructDeviceInfo stDevice;
    stDevice.stDevInfo.nTLayerType = MV_GIGE_DEVICE;
    stDevice.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp = Ip(kRemoteIp);
    return mng.AddRemoteDevice(stDevice);
}

} // namespace

class TestCameraPass : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    void newThenUpdatedThenVanished()
    {
        SetEnumResult(0, {CameraA(), CameraB()});
        QDeviceEnumMng mng;
        DeviceSignalLog log(&mng);
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("New:0,New:1"));
        QCOMPARE(log.vecEvents[0].stDevice.nAccessStatus, 1u);
        QCOMPARE(log.vecEvents[1].stDevice.nAccessStatus, 7u);
        const StructDeviceInfo stStoredB = log.vecEvents[1].stDevice;
        QCOMPARE(LogBodies("QEnumMngThread::EnumDevices"),
                 (QStringList{"MV_CC_EnumDevices Number: 2",
                              QString("NewDevice[cam-a]:nMacAddrHigh [17] nMacAddrLow [34] nNetExport[%1]").arg(kHost)}));
        QCOMPARE(LogBodies("QEnumMngThread::GetDeviceIDIndex").size(), 2);

        // A changed its address, B is gone, C is new.
        CapturingLogSink::Clear();
        log.Clear();
        FakeCamera taken;
        taken.bAccessible = false;
        SetCamera("C-1", taken);
        SetEnumResult(0, {CameraA("203.0.113.11"), CameraC()});
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("Update:0,New:2,Delete:1"));
        QCOMPARE(log.vecEvents[0].stDevice.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp, Ip("203.0.113.11"));
        QCOMPARE(log.vecEvents[1].stDevice.nAccessStatus, 12u);
        QVERIFY(std::memcmp(&log.vecEvents[2].stDevice.stDevInfo, &stStoredB.stDevInfo, sizeof(MV_CC_DEVICE_INFO)) == 0);
        QCOMPARE(log.vecEvents[2].stDevice.nAccessStatus, 7u);
        QCOMPARE(LogBodies("QEnumMngThread::EnumDevices"), QStringList{"MV_CC_EnumDevices Number: 2"});
        QCOMPARE(LogBodies("QEnumMngThread::GetDeviceIDIndex"), QStringList{"SerialNum: C-1    to   ID: 2"});

        // Unchanged: reported again as updated, with the former IDs.
        log.Clear();
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("Update:0,Update:2"));
        QEnumMngThread* worker = QEnumMngThreadTestAccess::Worker(mng);
        QCOMPARE(QEnumMngThreadTestAccess::Devices(*worker).size(), 2);
    }

    // A failed enumeration reports nothing, not even the added devices; the next pass
    // compares with the last successful one.
    void failedEnumerationKeepsTheLastList()
    {
        SetEnumResult(0, {CameraA(), CameraB()});
        ScriptRemoteReachable(true);
        QDeviceEnumMng mng;
        DeviceSignalLog log(&mng);
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(AddRemote(mng), 2L);
        log.Clear();
        CapturingLogSink::Clear();

        SetEnumResult(-1, {});
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString());
        QCOMPARE(LogBodies("QEnumMngThread::EnumDevices"), QStringList{});

        SetEnumResult(0, {CameraA()});
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("Update:0,Delete:1,Update:2"));
    }

    // An enumeration without cameras deletes every found camera and still refreshes the
    // added devices.
    void emptyEnumerationStillRefreshesAddedDevices()
    {
        SetEnumResult(0, {CameraA(), CameraB()});
        ScriptRemoteReachable(true);
        QDeviceEnumMng mng;
        DeviceSignalLog log(&mng);
        QCOMPARE(AddRemote(mng), 0L);
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("New:0,New:1,New:2,Update:0"));
        log.Clear();
        CapturingLogSink::Clear();

        SetEnumResult(0, {});
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("Delete:1,Delete:2,Update:0"));
        QCOMPARE(LogBodies("QEnumMngThread::EnumDevices"), QStringList{"MV_CC_EnumDevices Number: 0"});
        QCOMPARE(QEnumMngThreadTestAccess::Devices(*QEnumMngThreadTestAccess::Worker(mng)).size(), 0);
    }

    // A camera both added and found: matched with the added device (its ID) and refreshed;
    // from the next cycle on also matched with the found list; when enumeration loses it,
    // deleted as found and still refreshed as added.
    void cameraBothFoundAndAdded()
    {
        ScriptRemoteReachable(true);
        QDeviceEnumMng mng;
        DeviceSignalLog log(&mng);
        SetEnumResult(0, {CameraB()});
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(AddRemote(mng), 1L);
        QCOMPARE(log.Summary(), QString("New:0,New:1"));
        log.Clear();

        SetEnumResult(0, {CameraB(), RemoteInfo()});
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("Update:0,Update:1,Update:1"));
        QVERIFY(!log.vecEvents[1].stDevice.bRemoteDevice);   // the found record, this cycle's
        QVERIFY(log.vecEvents[2].stDevice.bRemoteDevice);    // the refreshed added record
        log.Clear();

        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("Update:0,Update:1,Update:1,Update:1"));
        log.Clear();

        SetEnumResult(0, {CameraB()});
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("Update:0,Delete:1,Update:1"));
        QCOMPARE(LogBodies("QEnumMngThread::GetDeviceIDIndex").size(), 2);
    }

    // deleteDevice forgets a found camera; still listed, it comes back as new with its
    // former ID and without a new ID line.
    void deletedCameraStillListedComesBackWithItsID()
    {
        SetEnumResult(0, {CameraB(), CameraA()});
        QDeviceEnumMng mng;
        DeviceSignalLog log(&mng);
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("New:0,New:1"));
        mng.deleteDevice(1);
        log.Clear();
        CapturingLogSink::Clear();

        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("Update:0,New:1"));
        QCOMPARE(LogBodies("QEnumMngThread::GetDeviceIDIndex"), QStringList{});
        QCOMPARE(LogBodies("QEnumMngThread::EnumDevices"),
                 (QStringList{"MV_CC_EnumDevices Number: 2",
                              QString("NewDevice[cam-a]:nMacAddrHigh [17] nMacAddrLow [34] nNetExport[%1]").arg(kHost)}));
    }

    // A transport that is neither GigE nor USB never matches: new in every cycle with
    // the same ID, and its record of the cycle before deleted.
    void otherTransportNeverMatches()
    {
        MV_CC_DEVICE_INFO stOdd = Usb("T-1", 1, 0x300, 1, "odd");
        stOdd.nTLayerType = 2;
        SetEnumRaw(0, 1, {stOdd}, {});
        QDeviceEnumMng mng;
        DeviceSignalLog log(&mng);
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.Summary(), QString("New:0"));
        QCOMPARE(log.vecEvents[0].stDevice.nAccessStatus, 0u);
        for (int cycle = 0; cycle < 2; ++cycle) {
            log.Clear();
            QVERIFY(RunCycle(mng, log));
            QCOMPARE(log.Summary(), QString("New:0,Delete:0"));
        }
        QCOMPARE(LogBodies("QEnumMngThread::GetDeviceIDIndex").size(), 1);
        QCOMPARE(LogBodies("QEnumMngThread::EnumDevices").size(), 3);   // no new-device line
    }
};

DEM_TEST_MAIN(TestCameraPass)
#include "tst_camera_pass.moc"
