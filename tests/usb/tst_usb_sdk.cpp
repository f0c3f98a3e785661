// Our SDK's USB3 Vision side through its functions, against cameras made with umockdev
// behind the real libusb: what a listing holds (strings from the bootstrap registers or,
// when those cannot be read, from the string descriptors), what the access test answers,
// the transport mask, cameras plugged in and out between calls, bounded waits for cameras
// that answer badly or not at all, and every open and claim given back.
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <cerrno>
#include <cstring>

#include "CameraSdk.h"
#include "CapturingLogSink.h"
#include "FakeUsbCamera.h"
#include "MvErrorCodes.h"
#include "TestApplication.h"
#include "UsbTestSupport.h"

using namespace usbtest;

namespace {

struct Plugged
{
    CameraConfig config;
    CameraSwitches sw;
};
using Bus = QVector<Plugged>;

// The strings a listed camera must carry.
struct Expect
{
    QByteArray serial, vendor, model, family, version, info, user, guid;
};
using Expects = QVector<Expect>;

CameraSwitches Answering(Answer answer)
{
    CameraSwitches sw;
    sw.answer = answer;
    return sw;
}

// Strings from the registers of Camera(serial), or from its string descriptors.
Expect FromRegisters(const char* serial)
{
    return {serial, "Maker", "Model U", "Family", "1.0", "Info", "left", "GUID-0001"};
}
Expect FromDescriptors(const char* serial)
{
    return {QByteArray("usb-") + serial, "usb-Maker", "usb-Model", "", "", "", "usb-left", "GUID-0001"};
}

} // namespace

Q_DECLARE_METATYPE(Bus)
Q_DECLARE_METATYPE(Expects)
Q_DECLARE_METATYPE(usbtest::CameraSwitches)

class TestUsbSdk : public QObject
{
    Q_OBJECT

    std::unique_ptr<UsbTestbed> m_pBed;
    QVector<int> m_cameras;

    void PlugAll(const Bus& bus)
    {
        for (const Plugged& p : bus)
            m_cameras.append(m_pBed->Plug(p.config, p.sw));
    }

    // Plugs camera A1 and lists it; its record in *pInfo.
    bool ListOneCamera(MV_CC_DEVICE_INFO* pInfo)
    {
        m_cameras.append(m_pBed->Plug(Camera("A1"), {}));
        MV_CC_DEVICE_INFO_LIST list;
        if (MV_CC_EnumDevices(MV_USB_DEVICE, &list) != MV_OK || list.nDeviceNum != 1)
            return false;
        *pInfo = *list.pDeviceInfo[0];
        return true;
    }

    void CheckAllGivenBack()
    {
        for (int nCamera : m_cameras) {
            CameraCounts c;
            QVERIFY2(AllGivenBack(*m_pBed, nCamera, &c),
                     qPrintable(QString("camera %1: %2 opens, %3 closes, %4 claims, %5 releases")
                                    .arg(nCamera).arg(c.nOpens).arg(c.nCloses).arg(c.nClaims).arg(c.nReleases)));
            QCOMPARE(c.nDetaches, 0);
            // The string descriptors are read without the claim: another application may
            // take the camera as soon as its registers are read.
            bool bClaimed = false;
            for (char step : c.strOrder) {
                QVERIFY2(!(bClaimed && step == 'S'),
                         qPrintable(QString("camera %1: a string descriptor asked for while claimed (%2)")
                                        .arg(nCamera).arg(QString::fromStdString(c.strOrder))));
                bClaimed = step == 'C' || (bClaimed && step != 'R');
            }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(InPrivateNetwork(), "USB tests run in a private network namespace (run-usb-test.sh)");
    }

    void init()
    {
        m_pBed.reset(new UsbTestbed);
        m_cameras.clear();
        CapturingLogSink::Clear();
    }

    void cleanup()
    {
        m_pBed.reset();
    }

    void listing_data()
    {
        QTest::addColumn<Bus>("bus");
        QTest::addColumn<Expects>("expected"); // in plug order
        QTest::addColumn<int>("maxMs");      // for each listing
        // Listings one after another, 300 ms apart, the expected strings those of the
        // last: a camera that answers later than a listing's brief claim has its register
        // reads go on in the next ones.
        QTest::addColumn<int>("listings");

        QTest::newRow("one camera") << Bus{{Camera("U3V0001"), {}}} << Expects{FromRegisters("U3V0001")} << 1500 << 1;
        QTest::newRow("three cameras, different serials")
            << Bus{{Camera("A1", 0x200), {}}, {Camera("B2", 0x210), {}}, {Camera("C3"), {}}}
            << Expects{FromRegisters("A1"), FromRegisters("B2"), FromRegisters("C3")} << 2000 << 1;
        QTest::newRow("two cameras, same serial")
            << Bus{{Camera("SAME"), {}}, {Camera("SAME"), {}}} << Expects{FromRegisters("SAME"), FromRegisters("SAME")}
            << 2000 << 1;
        CameraConfig notCamera = Camera("KBD");
        notCamera.bCamera = false;
        QTest::newRow("a keyboard beside a camera")
            << Bus{{notCamera, {}}, {Camera("C1"), {}}} << Expects{FromRegisters("C1")} << 1500 << 1;
        QTest::newRow("held by another process")
            << Bus{{Camera("H1"), [] { CameraSwitches s; s.bBusy = true; return s; }()}}
            << Expects{FromDescriptors("H1")} << 1500 << 1;
        QTest::newRow("held by a kernel driver")
            << Bus{{Camera("K1"), [] { CameraSwitches s; s.bKernelDriver = true; return s; }()}}
            << Expects{FromDescriptors("K1")} << 1500 << 1;
        QTest::newRow("registers fail: error status")
            << Bus{{Camera("E1"), Answering(Answer::ErrorStatus)}} << Expects{FromDescriptors("E1")} << 1500 << 1;
        QTest::newRow("registers fail: silence")
            << Bus{{Camera("S1"), Answering(Answer::Silent)}} << Expects{FromDescriptors("S1")} << 2000 << 1;
        const QList<QPair<const char*, Answer>> malformed = {
            {"short", Answer::Short},          {"wrong prefix", Answer::WrongPrefix},
            {"wrong id", Answer::WrongId},     {"wrong command", Answer::WrongCommand},
            {"length beyond", Answer::LengthBeyond}, {"oversized", Answer::Oversized}};
        for (const auto& m : malformed)
            QTest::newRow(qPrintable(QString("registers fail: %1 acknowledges").arg(m.first)))
                << Bus{{Camera("M1"), Answering(m.second)}} << Expects{FromDescriptors("M1")} << 2000 << 1;
        QTest::newRow("pending acknowledges, then the answer")
            << Bus{{Camera("P1"), Answering(Answer::Pending)}} << Expects{FromRegisters("P1")} << 4000 << 3;
        CameraSwitches beyondCap = Answering(Answer::Pending);
        beyondCap.nPendingMs = 60000; // asks for a minute; the wait is capped
        beyondCap.nAnswerDelayMs = 3500;
        QTest::newRow("pending beyond the cap")
            << Bus{{Camera("P2"), beyondCap}} << Expects{FromDescriptors("P2")} << 4500 << 1;
        CameraSwitches endless = Answering(Answer::Pending);
        endless.nPendingCount = 1000; // one every 60 ms, each asking for 300 ms more
        endless.nPendingMs = 300;
        endless.nAnswerDelayMs = 60000;
        QTest::newRow("pending acknowledges without end")
            << Bus{{Camera("P3"), endless}} << Expects{FromDescriptors("P3")} << 7000 << 1;
        // Read side by side: one after another, eight silent cameras would take 8 waits.
        Bus silentEight;
        Expects silentExpected;
        static const char* const kSilent[] = {"Q0", "Q1", "Q2", "Q3", "Q4", "Q5", "Q6", "Q7"};
        for (const char* serial : kSilent) {
            silentEight.append({Camera(serial), Answering(Answer::Silent)});
            silentExpected.append(FromDescriptors(serial));
        }
        QTest::newRow("eight silent cameras") << silentEight << silentExpected << 3000 << 1;
        // Each read answered only after 4.8 s of pending acknowledges: the camera's budget
        // ends its register reads, the string descriptors stand in.
        CameraSwitches lateEveryRead = Answering(Answer::Pending);
        lateEveryRead.nPendingCount = 80;
        lateEveryRead.nPendingMs = 300;
        lateEveryRead.nAnswerDelayMs = 4800;
        QTest::newRow("every read answered after 4.8 s of pending acknowledges")
            << Bus{{Camera("L1"), lateEveryRead}} << Expects{FromDescriptors("L1")} << 2500 << 1;
        // The whole listing is bounded, however many cameras keep it waiting.
        Bus endlessMany;
        Expects endlessExpected;
        for (int i = 0; i < 32; ++i) {
            const QByteArray serial = "W" + QByteArray::number(i);
            endlessMany.append({Camera(serial.constData()), endless});
            // Read last, once the listing's time is up, a camera has its serial from sysfs.
            endlessExpected.append({"usb-" + serial, "*", "*", "", "", "", "*", "*"});
        }
        QTest::newRow("32 cameras with endless pending acknowledges") << endlessMany << endlessExpected << 3000 << 1;
        // A pending acknowledge sets a new time-out from its arrival, never shorter than
        // the floor of every wait.
        CameraSwitches pendingZero = Answering(Answer::Pending);
        pendingZero.nPendingMs = 0;
        pendingZero.nAnswerDelayMs = 40;
        QTest::newRow("a pending of 0 ms, then the answer")
            << Bus{{Camera("Z1"), pendingZero}} << Expects{FromRegisters("Z1")} << 2000 << 3;
        CameraConfig patient = Camera("Z2");
        patient.nMaxResponseMs = 1000;
        CameraSwitches pendingShort = pendingZero;
        pendingShort.nPendingMs = 20;
        QTest::newRow("a pending of 20 ms on a camera that may take 1000 ms")
            << Bus{{patient, pendingShort}} << Expects{FromRegisters("Z2")} << 2000 << 3;
        CameraConfig slowConfig = Camera("D1");
        slowConfig.nMaxResponseMs = 1000;
        CameraSwitches slow = Answering(Answer::Delayed);
        slow.nAnswerDelayMs = 250; // within the first read's 500 ms, beyond 100 ms
        QTest::newRow("slow answers within the maximum response time")
            << Bus{{slowConfig, slow}} << Expects{FromRegisters("D1")} << 6000 << 3;
        CameraConfig fastConfig = Camera("D2");
        fastConfig.nMaxResponseMs = 100;
        QTest::newRow("answers slower than the maximum response time")
            << Bus{{fastConfig, slow}} << Expects{FromDescriptors("D2")} << 2500 << 1;
        CameraConfig quick = Camera("D3");
        quick.nMaxResponseMs = 10; // below the floor of every wait
        CameraSwitches answersIn50 = Answering(Answer::Delayed);
        answersIn50.nAnswerDelayMs = 50;
        QTest::newRow("stated response time below the floor")
            << Bus{{quick, answersIn50}} << Expects{FromRegisters("D3")} << 2000 << 3;
        // The serial comes from the next source when one gives none.
        CameraSwitches busy;
        busy.bBusy = true;
        CameraConfig noInfoSerial = Camera("F1");
        noInfoSerial.nInfoSerialIndex = 9; // a string the camera does not have
        QTest::newRow("held, device-info serial string missing: the device descriptor's")
            << Bus{{noInfoSerial, busy}} << Expects{FromDescriptors("F1")} << 1500 << 1;
        CameraConfig noSerialStrings = Camera("F2");
        noSerialStrings.missingStrings = {3};
        QTest::newRow("held, no serial string at all: sysfs")
            << Bus{{noSerialStrings, busy}} << Expects{FromDescriptors("F2")} << 1500 << 1;
        CameraConfig emptyRegister = Camera("");
        emptyRegister.strUsbSerial = "usb-F3";
        QTest::newRow("empty serial register: the string descriptor's")
            << Bus{{emptyRegister, {}}}
            << Expects{{"usb-F3", "Maker", "Model U", "Family", "1.0", "Info", "left", "GUID-0001"}} << 1500 << 1;
        // Devices that are not USB3 Vision cameras, beside one that is.
        CameraConfig otherClass = Camera("O1");
        otherClass.nControlClass = 0xFF; // vendor-specific class, subclass 5
        QTest::newRow("interface class 0xFF with subclass 5")
            << Bus{{otherClass, {}}, {Camera("C1"), {}}} << Expects{FromRegisters("C1")} << 1500 << 1;
        CameraConfig interruptIn = Camera("O2");
        interruptIn.nCtrlInType = 3;
        QTest::newRow("control IN endpoint of interrupt type")
            << Bus{{interruptIn, {}}, {Camera("C1"), {}}} << Expects{FromRegisters("C1")} << 1500 << 1;
        CameraConfig noOut = Camera("O3");
        noOut.bCtrlOutEndpoint = false;
        QTest::newRow("control interface without an OUT endpoint")
            << Bus{{noOut, {}}, {Camera("C1"), {}}} << Expects{FromRegisters("C1")} << 1500 << 1;
        CameraSwitches refused;
        refused.nClaimErrno = EPERM;
        QTest::newRow("claim refused, not busy")
            << Bus{{Camera("R1"), refused}} << Expects{FromDescriptors("R1")} << 1500 << 1;
        CameraConfig bare = Camera("N1");
        bare.bDeviceInfoDescriptor = false;
        QTest::newRow("no device-info descriptor, registers fail")
            << Bus{{bare, Answering(Answer::ErrorStatus)}}
            << Expects{{"usb-N1", "usb-Maker", "usb-Model", "", "", "", "", ""}} << 1500 << 1;
        // Without a serial in sysfs the serial can only come from a string descriptor:
        // the device descriptor's when the device-info one gives none.
        CameraConfig bareNoSysfs = Camera("N2");
        bareNoSysfs.bDeviceInfoDescriptor = false;
        bareNoSysfs.bSysfsSerial = false;
        QTest::newRow("held, no device-info descriptor, no sysfs serial: the device descriptor's")
            << Bus{{bareNoSysfs, busy}} << Expects{{"usb-N2", "usb-Maker", "usb-Model", "", "", "", "", ""}} << 1500 << 1;
        CameraConfig noInfoSerialNoSysfs = Camera("F4");
        noInfoSerialNoSysfs.nInfoSerialIndex = 9;
        noInfoSerialNoSysfs.bSysfsSerial = false;
        QTest::newRow("held, device-info serial string missing, no sysfs serial: the device descriptor's")
            << Bus{{noInfoSerialNoSysfs, busy}} << Expects{FromDescriptors("F4")} << 1500 << 1;
        // The version register (0xC4 to 0x103) spans both blocks. With the second block
        // and the register itself refused, and no version string descriptor, the field
        // stays empty: never the first block's part plus bytes never read.
        CameraConfig longVersion = Camera("V1");
        longVersion.strVersion = std::string(60, 'v');
        CameraSwitches secondBlockRefused;
        secondBlockRefused.refusedReads = {0x04 + 224, 0xC4};
        QTest::newRow("second block and version register refused")
            << Bus{{longVersion, secondBlockRefused}}
            << Expects{{"V1", "Maker", "Model U", "Family", "", "Info", "left", "GUID-0001"}} << 1500 << 3;
        // A camera that takes no read longer than 64 bytes: every string from its register.
        CameraSwitches smallReads;
        smallReads.nMaxReadSize = 64;
        QTest::newRow("reads over 64 bytes refused: register by register")
            << Bus{{Camera("B64"), smallReads}} << Expects{FromRegisters("B64")} << 1500 << 3;
        QTest::newRow("no permission")
            << Bus{{Camera("X1"), [] { CameraSwitches s; s.bNoPermission = true; return s; }()}}
            << Expects{{"usb-X1", "usb-Maker", "usb-Model", "", "", "", "", ""}} << 1500 << 1; // from sysfs
    }

    void listing()
    {
        QFETCH(Bus, bus);
        QFETCH(Expects, expected);
        QFETCH(int, maxMs);
        QFETCH(int, listings);
        PlugAll(bus);
        MV_CC_DEVICE_INFO_LIST list;
        for (int nListing = 1; nListing <= listings; ++nListing) {
            if (nListing > 1)
                QThread::msleep(300);
            std::memset(&list, 0xA5, sizeof list);
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK);
            const qint64 nMs = timer.elapsed();
            QVERIFY2(nMs <= maxMs, qPrintable(QString("listing took %1 ms").arg(nMs)));
        }
        QCOMPARE(int(list.nDeviceNum), expected.size());
        for (unsigned int i = list.nDeviceNum; i < MV_MAX_DEVICE_NUM; ++i)
            QVERIFY(list.pDeviceInfo[i] == nullptr);
        auto isCamera = [](const CameraConfig& c) {
            return c.bCamera && c.nControlClass == 0xEF && c.nCtrlInType == 2 && c.bCtrlOutEndpoint;
        };
        // Ordered by device number (bus addresses may wrap round between plugs).
        for (unsigned int i = 1; i < list.nDeviceNum; ++i)
            QVERIFY(list.pDeviceInfo[i - 1]->SpecialInfo.stUsb3Info.nDeviceNumber <
                    list.pDeviceInfo[i]->SpecialInfo.stUsb3Info.nDeviceNumber);
        int nCamera = 0;
        for (int i = 0; i < expected.size(); ++i, ++nCamera) {
            while (!isCamera(bus[nCamera].config))
                ++nCamera;
            const Plugged& p = bus[nCamera];
            const unsigned int nNumber = 0x100u | unsigned(m_pBed->Address(m_cameras[nCamera]));
            const MV_CC_DEVICE_INFO* pInfo = nullptr;
            for (unsigned int j = 0; j < list.nDeviceNum; ++j)
                if (list.pDeviceInfo[j]->SpecialInfo.stUsb3Info.nDeviceNumber == nNumber)
                    pInfo = list.pDeviceInfo[j];
            QVERIFY2(pInfo != nullptr, "the camera is listed under its device number");
            const MV_CC_DEVICE_INFO& info = *pInfo;
            const MV_USB3_DEVICE_INFO& usb = info.SpecialInfo.stUsb3Info;
            const Expect& e = expected[i];
            QCOMPARE(info.nTLayerType, MV_USB_DEVICE);
            QCOMPARE(int(usb.nCtrlInEndPoint), 0x81);
            QCOMPARE(int(usb.nCtrlOutEndPoint), 0x01);
            QCOMPARE(int(usb.nEventEndPoint), 0x82);
            QCOMPARE(int(usb.nStreamEndPoint), 0x83);
            QCOMPARE(usb.nIdVendor, p.config.nVendor);
            QCOMPARE(usb.nIdProduct, p.config.nProduct);
            QCOMPARE(usb.nBcdUsb, unsigned(p.config.nBcdUsb));
            // "*": not checked (a text read after the listing's time was up may be missing).
#define COMPARE_TEXT(field, expected) if ((expected) != "*") QCOMPARE(Text(usb.field), expected)
            COMPARE_TEXT(chSerialNumber, e.serial);
            COMPARE_TEXT(chVendorName, e.vendor);
            COMPARE_TEXT(chModelName, e.model);
            COMPARE_TEXT(chFamilyName, e.family);
            COMPARE_TEXT(chDeviceVersion, e.version);
            COMPARE_TEXT(chManufacturerName, e.info);
            COMPARE_TEXT(chUserDefinedName, e.user);
            COMPARE_TEXT(chDeviceGUID, e.guid);
#undef COMPARE_TEXT
        }
        CheckAllGivenBack();
        // The one line for a camera closed to us names the rule that opens it.
        int nLines = 0;
        for (const std::string& line : CapturingLogSink::Texts())
            nLines += line.find("no permission") != std::string::npos &&
                      line.find("tools/udev/69-usb3vision.rules") != std::string::npos;
        QCOMPARE(nLines, QTest::currentDataTag() == QByteArray("no permission") ? 1 : 0);
    }

    // However a camera answers, a listing holds its control interface only briefly (the
    // program that owns the camera is refused no longer than that); a camera too slow for
    // one claim gets its register fields over the next listings, the first from its
    // descriptors. Listings are spaced so that the camera has had time to answer.
    void claimHeldBriefly_data()
    {
        QTest::addColumn<CameraSwitches>("switches");
        QTest::addColumn<QByteArray>("first"); // the first listing's serial; "*": either
        QTest::addColumn<bool>("registers");    // fields from the registers after three listings
        auto late = [](uint32_t nMs) {
            CameraSwitches sw = Answering(Answer::Delayed);
            sw.nAnswerDelayMs = nMs;
            return sw;
        };
        CameraSwitches endless = Answering(Answer::Pending);
        endless.nPendingCount = 1000;
        endless.nPendingMs = 300;
        endless.nAnswerDelayMs = 60000;
        QTest::newRow("answers at once") << CameraSwitches() << QByteArray("B1") << true;
        QTest::newRow("10 ms late") << late(10) << QByteArray("*") << true;
        QTest::newRow("50 ms late") << late(50) << QByteArray("usb-B1") << true;
        QTest::newRow("200 ms late") << late(200) << QByteArray("usb-B1") << true;
        QTest::newRow("silent") << Answering(Answer::Silent) << QByteArray("usb-B1") << false;
        QTest::newRow("pending without end") << endless << QByteArray("usb-B1") << false;
    }

    void claimHeldBriefly()
    {
        QFETCH(CameraSwitches, switches);
        QFETCH(QByteArray, first);
        QFETCH(bool, registers);
        CameraConfig config = Camera("B1");
        config.nMaxResponseMs = 1000; // the camera says it may take that long
        m_cameras.append(m_pBed->Plug(config, switches));
        // The bound is 25 ms; four times that leaves room for a loaded machine's
        // scheduling, well below what a hold across the camera's answers costs.
        const double kHoldLimitMs = 100;
        MV_CC_DEVICE_INFO_LIST list;
        for (int nListing = 1; nListing <= 3; ++nListing) {
            QCOMPARE(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK);
            QCOMPARE(list.nDeviceNum, 1u);
            const CameraCounts c = m_pBed->Counts(m_cameras[0]);
            QVERIFY2(c.dLongestHoldMs <= kHoldLimitMs,
                     qPrintable(QString("listing %1 held the claim %2 ms").arg(nListing).arg(c.dLongestHoldMs)));
            const QByteArray serial = Text(list.pDeviceInfo[0]->SpecialInfo.stUsb3Info.chSerialNumber);
            if (nListing == 1 && first != "*")
                QCOMPARE(serial, first);
            QThread::msleep(switches.answer == Answer::Delayed ? switches.nAnswerDelayMs + 50 : 50);
        }
        const MV_USB3_DEVICE_INFO& usb = list.pDeviceInfo[0]->SpecialInfo.stUsb3Info;
        const Expect e = registers ? FromRegisters("B1") : FromDescriptors("B1");
        QCOMPARE(Text(usb.chSerialNumber), e.serial);
        QCOMPARE(Text(usb.chVendorName), e.vendor);
        QCOMPARE(Text(usb.chFamilyName), e.family);
        QCOMPARE(Text(usb.chDeviceVersion), e.version);
        QCOMPARE(Text(usb.chUserDefinedName), e.user);
        CheckAllGivenBack();
    }

    // Cameras of one model closed to us, from a vendor whose ID has its top bit set: each
    // gets its own line (the once-per-camera memory tells them apart by device number).
    // Eight of them are read by eight threads at once, all reporting together.
    void noPermissionToldOncePerCamera_data()
    {
        QTest::addColumn<int>("cameras");
        QTest::newRow("two") << 2;
        QTest::newRow("eight, read at once") << 8;
    }

    void noPermissionToldOncePerCamera()
    {
        QFETCH(int, cameras);
        CameraSwitches denied;
        denied.bNoPermission = true;
        for (int i = 0; i < cameras; ++i) {
            CameraConfig config = Camera(qPrintable(QString("V%1").arg(i)));
            config.nVendor = 0x8086;
            config.nProduct = uint16_t(0x0100 + cameras); // other cameras than the other row's
            m_cameras.append(m_pBed->Plug(config, denied));
        }
        MV_CC_DEVICE_INFO_LIST list;
        QCOMPARE(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK);
        QCOMPARE(int(list.nDeviceNum), cameras);
        QCOMPARE(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK); // told once per process
        const std::string strId = QString("8086:%1").arg(0x0100 + cameras, 4, 16, QChar('0')).toStdString();
        int nLines = 0;
        for (const std::string& line : CapturingLogSink::Texts())
            nLines += line.find(strId) != std::string::npos && line.find("no permission") != std::string::npos;
        QCOMPARE(nLines, cameras);
    }

    // A camera that goes away while it is read is not listed with what was read before it
    // went: at every cut point from its first request to its last, it is either left out
    // or (gone only after its last read) listed whole.
    void unpluggedDuringTheListing()
    {
        int nLeftOut = 0;
        for (int nCut = 1;; ++nCut) {
            CameraSwitches cut;
            cut.nGoneAtIoctl = nCut;
            const int nCamera = m_pBed->Plug(Camera("G1"), cut);
            MV_CC_DEVICE_INFO_LIST list;
            QCOMPARE(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK);
            const CameraCounts c = m_pBed->Counts(nCamera);
            m_pBed->Unplug(nCamera);
            QVERIFY(list.nDeviceNum <= 1);
            if (list.nDeviceNum == 1) {
                const MV_USB3_DEVICE_INFO& usb = list.pDeviceInfo[0]->SpecialInfo.stUsb3Info;
                const QByteArray shown = Text(usb.chSerialNumber) + "/" + Text(usb.chUserDefinedName) + "/" +
                                         Text(usb.chDeviceGUID);
                QVERIFY2(shown == "G1/left/GUID-0001",
                         qPrintable(QString("cut at request %1: listed as %2").arg(nCut).arg(QString(shown))));
            } else {
                ++nLeftOut;
            }
            if (c.nIoctls < nCut)
                break; // the listing ended before the cut
            QVERIFY(nCut < 200);
        }
        QVERIFY2(nLeftOut > 5, "the sweep cut the reads");
    }

    // A free camera in a library-like cycle (a listing, then the access test): one open,
    // one claim, and the string registers read in two commands.
    void oneOpenAndClaimPerCycle()
    {
        MV_CC_DEVICE_INFO info;
        QVERIFY(ListOneCamera(&info));
        QVERIFY(MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control));
        QVERIFY(AllGivenBack(*m_pBed, m_cameras[0]));
        const CameraCounts c = m_pBed->Counts(m_cameras[0]);
        QCOMPARE(c.nOpens, 1);
        QCOMPARE(c.nClaims, 1);
        QCOMPARE(c.nCommands, 2);
    }

    // Texts that fill their fields, or would overflow them, stay within them.
    void longTextsStayInTheirFields()
    {
        CameraConfig config = Camera("");
        config.strSerial = std::string(64, 'S');       // fills the field, no terminator
        config.strUserName = std::string(64, 'U');
        config.strUsbModel = std::string(120, 'm');    // longer than any field
        m_cameras.append(m_pBed->Plug(config, {}));
        CameraConfig other = Camera("X");
        other.strUsbSerial = std::string(126, 'q');
        m_cameras.append(m_pBed->Plug(other, Answering(Answer::ErrorStatus)));
        MV_CC_DEVICE_INFO_LIST list;
        QCOMPARE(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK);
        QCOMPARE(list.nDeviceNum, 2u);
        // By device number: the order of the two may turn when the bus addresses wrap round.
        const bool bFirstIsA = (list.pDeviceInfo[0]->SpecialInfo.stUsb3Info.nDeviceNumber & 0xFF) ==
                               unsigned(m_pBed->Address(m_cameras[0]));
        const MV_USB3_DEVICE_INFO& a = list.pDeviceInfo[bFirstIsA ? 0 : 1]->SpecialInfo.stUsb3Info;
        QCOMPARE(Text(a.chSerialNumber), QByteArray(64, 'S'));
        QCOMPARE(Text(a.chUserDefinedName), QByteArray(64, 'U'));
        QCOMPARE(a.nBcdUsb, 0x300u); // the field after the last text is untouched
        const MV_USB3_DEVICE_INFO& b = list.pDeviceInfo[bFirstIsA ? 1 : 0]->SpecialInfo.stUsb3Info;
        QCOMPARE(Text(b.chSerialNumber), QByteArray(64, 'q'));
        QCOMPARE(Text(b.chModelName), QByteArray("usb-Model"));
    }

    void noEventOrStreamInterface()
    {
        CameraConfig config = Camera("C1");
        config.bEventInterface = false;
        config.bStreamInterface = false;
        m_cameras.append(m_pBed->Plug(config, {}));
        MV_CC_DEVICE_INFO_LIST list;
        QCOMPARE(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK);
        QCOMPARE(list.nDeviceNum, 1u);
        const MV_USB3_DEVICE_INFO& usb = list.pDeviceInfo[0]->SpecialInfo.stUsb3Info;
        QCOMPARE(int(usb.nCtrlInEndPoint), 0x81);
        QCOMPARE(int(usb.nEventEndPoint), 0);
        QCOMPARE(int(usb.nStreamEndPoint), 0);
    }

    // Right after a listing the access test answers from the listing's own claim; once
    // that is older than a second it opens and claims the camera itself.
    void accessible_data()
    {
        QTest::addColumn<CameraSwitches>("switches");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<bool>("afterListing"); // false: more than a second later
        QTest::addColumn<bool>("expected");
        const CameraSwitches free;
        CameraSwitches busy, driver, denied, refused;
        busy.bBusy = true;
        driver.bKernelDriver = true;
        denied.bNoPermission = true;
        refused.nClaimErrno = EPERM;
        for (bool bAfter : {true, false}) {
            const QString when = bAfter ? "right after the listing" : "a second later";
            auto row = [&](const char* name) { return QString("%1, %2").arg(name, when).toUtf8(); };
            QTest::newRow(row("free, control").constData()) << free << MV_ACCESS_Control << bAfter << true;
            QTest::newRow(row("held by another process").constData()) << busy << MV_ACCESS_Control << bAfter << false;
            QTest::newRow(row("held by a kernel driver").constData()) << driver << MV_ACCESS_Control << bAfter << false;
            QTest::newRow(row("no permission").constData()) << denied << MV_ACCESS_Control << bAfter << false;
            QTest::newRow(row("claim refused, not busy").constData()) << refused << MV_ACCESS_Control << bAfter << false;
        }
        QTest::newRow("free, monitor") << free << MV_ACCESS_Monitor << true << false;
        QTest::newRow("registers silent, interface free") << Answering(Answer::Silent) << MV_ACCESS_Control << true
                                                          << true;
    }

    void accessible()
    {
        QFETCH(CameraSwitches, switches);
        QFETCH(uint, mode);
        QFETCH(bool, afterListing);
        QFETCH(bool, expected);
        m_cameras.append(m_pBed->Plug(Camera("A1"), switches));
        MV_CC_DEVICE_INFO_LIST list;
        QCOMPARE(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK);
        QCOMPARE(list.nDeviceNum, 1u);
        MV_CC_DEVICE_INFO info = *list.pDeviceInfo[0];
        QVERIFY(AllGivenBack(*m_pBed, m_cameras[0]));
        if (!afterListing)
            QThread::msleep(1100);
        const MV_CC_DEVICE_INFO before = info;
        const CameraCounts listed = m_pBed->Counts(m_cameras[0]);
        QCOMPARE(MV_CC_IsDeviceAccessible(&info, mode), expected);
        QCOMPARE(std::memcmp(&info, &before, sizeof info), 0);
        CheckAllGivenBack();
        const CameraCounts tested = m_pBed->Counts(m_cameras[0]);
        QCOMPARE(tested.nCommands, listed.nCommands); // the access test sends no command
        if (afterListing)
            QCOMPARE(tested.nOpens, listed.nOpens);
    }

    // A camera taken by another program after the listing is seen taken once the
    // listing's claim result is no longer fresh.
    void takenAfterTheListing()
    {
        MV_CC_DEVICE_INFO info;
        QVERIFY(ListOneCamera(&info));
        CameraSwitches taken;
        taken.bBusy = true;
        m_pBed->SetSwitches(m_cameras[0], taken);
        QThread::msleep(1100);
        QVERIFY(!MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control));
        m_pBed->SetSwitches(m_cameras[0], {});
        QVERIFY(MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control));
        CheckAllGivenBack();
    }

    void accessibleNeedsTheSameDevice_data()
    {
        QTest::addColumn<int>("change"); // 0 none, 1 other vendor, 2 device number 0, 3 unplugged
        QTest::addColumn<bool>("expected");
        QTest::newRow("as listed") << 0 << true;
        QTest::newRow("other vendor ID") << 1 << false;
        QTest::newRow("device number 0") << 2 << false;
        QTest::newRow("unplugged since") << 3 << false;
    }

    void accessibleNeedsTheSameDevice()
    {
        QFETCH(int, change);
        QFETCH(bool, expected);
        MV_CC_DEVICE_INFO info;
        QVERIFY(ListOneCamera(&info));
        if (change == 1)
            info.SpecialInfo.stUsb3Info.nIdVendor ^= 1;
        if (change == 2)
            info.SpecialInfo.stUsb3Info.nDeviceNumber = 0;
        if (change == 3)
            m_pBed->Unplug(m_cameras.takeFirst());
        QCOMPARE(MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control), expected);
        CheckAllGivenBack();
    }

    // Only the listing and the access test serve USB records; a handle is refused.
    void handleFunctionsRefuseUsbRecords()
    {
        MV_CC_DEVICE_INFO info;
        QVERIFY(ListOneCamera(&info));
        void* pHandle = nullptr;
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&pHandle, &info), int(MV_ERR_NOT_SUPPORTED));
        QVERIFY(pHandle == nullptr);
    }

    void transportMask_data()
    {
        QTest::addColumn<uint>("mask");
        QTest::addColumn<int>("expected");
        QTest::newRow("GigE only") << MV_GIGE_DEVICE << 0;
        QTest::newRow("USB only") << MV_USB_DEVICE << 2;
        QTest::newRow("both") << (MV_GIGE_DEVICE | MV_USB_DEVICE) << 2;
        QTest::newRow("neither") << 0u << 0;
        QTest::newRow("USB and an unknown bit") << (MV_USB_DEVICE | 0x10u) << 2;
    }

    void transportMask()
    {
        QFETCH(uint, mask);
        QFETCH(int, expected);
        m_cameras.append(m_pBed->Plug(Camera("A1"), {}));
        m_cameras.append(m_pBed->Plug(Camera("B1"), {}));
        MV_CC_DEVICE_INFO_LIST list;
        QCOMPARE(MV_CC_EnumDevices(mask, &list), MV_OK);
        QCOMPARE(int(list.nDeviceNum), expected);
        QCOMPARE(CountOfType(list, MV_USB_DEVICE), expected);
        // Without the USB bit no USB device is even opened.
        if (!(mask & MV_USB_DEVICE))
            QCOMPARE(m_pBed->Counts(m_cameras[0]).nOpens, 0);
    }

    // Each listing sees the bus as it is: a camera unplugged is gone, one plugged in
    // (again, at a new address) is there.
    void plugAndUnplugBetweenListings()
    {
        const int a = m_pBed->Plug(Camera("A1"), {});
        const int b = m_pBed->Plug(Camera("B1"), {});
        MV_CC_DEVICE_INFO_LIST list;
        QCOMPARE(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK);
        QCOMPARE(list.nDeviceNum, 2u);
        m_pBed->Unplug(b);
        QCOMPARE(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK);
        QCOMPARE(list.nDeviceNum, 1u);
        QVERIFY(FindBySerial(list, "A1") != nullptr);
        const int b2 = m_pBed->Plug(Camera("B1"), {});
        QCOMPARE(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK);
        QCOMPARE(list.nDeviceNum, 2u);
        const MV_CC_DEVICE_INFO* pBack = FindBySerial(list, "B1");
        QVERIFY(pBack != nullptr);
        QCOMPARE(pBack->SpecialInfo.stUsb3Info.nDeviceNumber, 0x100u | unsigned(m_pBed->Address(b2)));
        m_cameras = {a, b2};
        CheckAllGivenBack();
    }

    // Listings and access tests from several threads at once stay correct.
    void concurrentCalls()
    {
        for (const char* serial : {"A1", "B1", "C1"})
            m_cameras.append(m_pBed->Plug(Camera(serial), {}));
        MV_CC_DEVICE_INFO_LIST list;
        QCOMPARE(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK);
        QCOMPARE(list.nDeviceNum, 3u);
        const MV_CC_DEVICE_INFO first = *list.pDeviceInfo[0];
        std::atomic<int> nWrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 5; ++i) {
                    if (t % 2 == 0) {
                        MV_CC_DEVICE_INFO_LIST own;
                        if (MV_CC_EnumDevices(MV_USB_DEVICE, &own) != MV_OK)
                            ++nWrong;
                    } else {
                        MV_CC_DEVICE_INFO copy = first;
                        // A concurrent listing may hold the interface for a moment.
                        MV_CC_IsDeviceAccessible(&copy, MV_ACCESS_Control);
                    }
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(nWrong.load(), 0);
        CheckAllGivenBack();
    }
};

USB_TEST_MAIN(TestUsbSdk)
#include "tst_usb_sdk.moc"
