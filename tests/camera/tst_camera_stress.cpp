// Cycles running while the application adds and deletes devices, also from a slot of
// SigNewDevice: no deadlock, every camera keeps one ID, no two cameras share one, and no
// SDK handle is left. Run under ThreadSanitizer it also proves the lists are guarded.
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtTest/QtTest>

#include <random>

#include "CameraTestSupport.h"
#include "TestApplication.h"
#include "WorkerAccess.h"

using namespace FakeCameraSdk;

namespace {

// One manager runs forty cycles over a fixed list while a zero-interval timer fires random adds
// and deletes at it, and a slot of SigNewDevice adds more from inside the notification. Each cycle
// end asks for the next until the count is reached, so commands and cycles overlap. Records that
// arrive by signal or come back from a successful add go through one lambda, which keeps
// serial-to-ID and ID-to-serial maps. Contradictions are gathered as text and judged after the
// run, because a failed QtTest check inside a lambda would leave just that lambda. At the end the
// maps are compared with the worker's own.
const unsigned int kHost = Ip("203.0.113.1");
constexpr int kRemoteCameras = 8;
constexpr int kCycles = 40;

QString RemoteIp(int nIndex) { return QString("203.0.113.%1").arg(100 + nIndex); }

MV_CC_DEVICE_INFO RemoteInfo(int nIndex)
{
    return GigE(Ip(qPrintable(RemoteIp(nIndex))), 0x77, 100 + nIndex, kHost, qPrintable(QString("R-%1").arg(nIndex)));
}

// Holds just the transport and the address; the serial that note() needs is there after
// AddRemoteDevice has filled the record in.
StructDeviceInfo ByAddress(int nIndex)
{
    StructDeviceInfo stDevice;
    stDevice.stDevInfo.nTLayerType = MV_GIGE_DEVICE;
    stDevice.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp = Ip(qPrintable(RemoteIp(nIndex)));
    return stDevice;
}

QString SerialOf(const StructDeviceInfo& stDevice)
{
    const MV_CC_DEVICE_INFO& stInfo = stDevice.stDevInfo;
    // The limit of 16 below is the width of the GigE serial and lies within the 64 bytes of the
    // USB3 one, so a full field without terminator is not overrun.
    const unsigned char* pSerial = stInfo.nTLayerType == MV_GIGE_DEVICE ? stInfo.SpecialInfo.stGigEInfo.chSerialNumber
                                                                        : stInfo.SpecialInfo.stUsb3Info.chSerialNumber;
    return QString::fromLatin1(reinterpret_cast<const char*>(pSerial), int(qstrnlen(reinterpret_cast<const char*>(pSerial), 16)));
}

} // namespace

class TestCameraStress : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    void cyclesWithAddAndDeleteFromTheApplication()
    {
        // R-0 and R-1 are listed here and can also be added by address, so they may be known both
        // ways at once and must still keep one ID.
        std::vector<MV_CC_DEVICE_INFO> vecListed{Usb("U-1"), Usb("U-2"), GigE(Ip("203.0.113.10"), 0x11, 1, kHost, "G-1"),
                                                 GigE(Ip("203.0.113.11"), 0x11, 2, kHost, "G-2"), RemoteInfo(0), RemoteInfo(1)};
        SetEnumResult(0, vecListed);
        SetEnumDelayMs(1);
        for (int i = 0; i < kRemoteCameras; ++i) {
            FakeCamera camera;
            camera.bHasInfo = true;
            camera.stInfo = RemoteInfo(i);
            camera.nGetInfoCode = (i == kRemoteCameras - 1) ? -1 : 0;   // one that is never reachable
            SetCamera(qPrintable(RemoteIp(i)), camera);
        }

        QDeviceEnumMng mng;
        QMap<QString, int> mapIDOfSerial;
        QMap<int, QString> mapSerialOfID;
        QStringList vecProblems;
        // Checks both directions: a serial that changes its ID, and an ID that moves to another
        // serial. One map alone would miss the other case.
        auto note = [&](const StructDeviceInfo& stDevice) {
            const QString strSerial = SerialOf(stDevice);
            if (mapIDOfSerial.contains(strSerial) && mapIDOfSerial[strSerial] != stDevice.nDeviceID)
                vecProblems << QString("%1 had ID %2, now %3").arg(strSerial).arg(mapIDOfSerial[strSerial]).arg(stDevice.nDeviceID);
            if (mapSerialOfID.contains(stDevice.nDeviceID) && mapSerialOfID[stDevice.nDeviceID] != strSerial)
                vecProblems << QString("ID %1 given to %2 and %3").arg(stDevice.nDeviceID).arg(mapSerialOfID[stDevice.nDeviceID], strSerial);
            mapIDOfSerial[strSerial] = stDevice.nDeviceID;
            mapSerialOfID[stDevice.nDeviceID] = strSerial;
        };
        auto onRecord = [&](QVariant dataVar) { note(dataVar.value<StructDeviceInfo>()); };
        connect(&mng, &QDeviceEnumMng::SigUpdateDeviceInfo, this, onRecord);
        connect(&mng, &QDeviceEnumMng::SigDeleteDevice, this, onRecord);

        std::mt19937 random(20261222);
        QMap<int, long> mapIDOfAddress;
        auto addOne = [&](int nIndex) {
            StructDeviceInfo stDevice = ByAddress(nIndex);
            const long nID = mng.AddRemoteDevice(stDevice);
            if (nIndex == kRemoteCameras - 1) {
                if (nID != -1)
                    vecProblems << "unreachable camera added";
                return;
            }
            if (nID < 0) {
                vecProblems << QString("camera %1 not added").arg(nIndex);
                return;
            }
            if (mapIDOfAddress.contains(nIndex) && mapIDOfAddress[nIndex] != nID)
                vecProblems << QString("camera %1 had ID %2, now %3").arg(nIndex).arg(mapIDOfAddress[nIndex]).arg(nID);
            mapIDOfAddress[nIndex] = nID;
            // A record that was added holds the ID; one already known is left as it was.
            if (stDevice.bRemoteDevice) {
                if (stDevice.nDeviceID != nID)
                    vecProblems << QString("camera %1: returned %2, record holds %3").arg(nIndex).arg(nID).arg(stDevice.nDeviceID);
                note(stDevice);
            } else if (stDevice.nDeviceID != -1) {
                vecProblems << QString("camera %1: known, yet its record was written").arg(nIndex);
            }
        };

        // New devices, from cycles or from AddRemoteDevice itself, sometimes add another.
        int nNested = 0;
        connect(&mng, &QDeviceEnumMng::SigNewDevice, this, [&](QVariant dataVar) {
            note(dataVar.value<StructDeviceInfo>());
            // AddRemoteDevice can emit SigNewDevice itself and so enter this slot again before the
            // outer call has returned. A non-recursive lock held across that emit would hang here;
            // the limit of 200 bounds the nesting.
            if (nNested < 200 && (random() % 3) == 0) {
                ++nNested;
                addOne(int(random() % kRemoteCameras));
            }
        });

        int nEnds = 0;
        connect(&mng, &QDeviceEnumMng::SigEndEnumThread, this, [&] {
            // The first Refresh below plus one after each of the first 39 ends makes 40 cycles;
            // the fortieth end starts none.
            if (++nEnds < kCycles)
                mng.Refresh();
        });

        QEnumMngThread* worker = QEnumMngThreadTestAccess::Worker(mng);
        QTimer commands;
        commands.setInterval(0);
        int nCommands = 0, nDuringCycle = 0;
        connect(&commands, &QTimer::timeout, this, [&] {
            ++nCommands;
            if (worker->IsEnumerating())
                ++nDuringCycle;
            if (random() % 2)
                addOne(int(random() % kRemoteCameras));
            else
                mng.deleteDevice(long(random() % 12));
        });
        commands.start();
        mng.Refresh();

        QElapsedTimer timer;
        timer.start();
        while (nEnds < kCycles && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        commands.stop();
        QCOMPARE(nEnds, kCycles);
        QVERIFY2(vecProblems.isEmpty(), qPrintable(vecProblems.mid(0, 5).join('\n')));
        QVERIFY(nCommands > kCycles);
        // Without an overlap the run would prove nothing about concurrent access, so that counts
        // as a failure too.
        QVERIFY2(nDuringCycle > 0, "no command overlapped a cycle");

        // Every camera that got an ID got exactly one, in the worker's map as well.
        const QMap<QString, int> mapKeys = QEnumMngThreadTestAccess::SerialMap(*worker);
        QCOMPARE(mapKeys.size(), mapIDOfSerial.size());
        QList<int> vecIDs = mapKeys.values();
        std::sort(vecIDs.begin(), vecIDs.end());
        // Sorted, the IDs must read 0, 1, 2 and so on: a gap means a number was used up for
        // nothing, a repeat means two keys share one.
        for (int i = 0; i < vecIDs.size(); ++i)
            QCOMPARE(vecIDs[i], i);
        for (const StructDeviceInfo& stRemote : QEnumMngThreadTestAccess::RemoteDevices(*worker)) {
            QVERIFY(stRemote.bRemoteDevice);
            // The fallback -5 matches no ID, so an added camera that was never noted fails here.
            QCOMPARE(mapIDOfSerial.value(SerialOf(stRemote), -5), stRemote.nDeviceID);
        }
    }
};

DEM_TEST_MAIN(TestCameraStress)
#include "tst_camera_stress.moc"
