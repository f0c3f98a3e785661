// Telling cameras apart and numbering them: which records stand for the same camera, the
// key a camera is numbered under, and IDs that stay with their key.
#include <QtTest/QtTest>

#include <cstring>

#include "CameraTestSupport.h"
#include "TestApplication.h"
#include "WorkerAccess.h"

// Calls the worker's comparison and numbering directly on hand-made SDK records, without running a
// cycle. The two are tested apart because they use different rules: comparison ignores a GigE
// serial, while the numbering key includes it. Most tests are data-driven, which is why the SDK
// record is declared as a metatype and can be a column. Each data row builds a fresh worker, so
// numbering starts at 0 and no row depends on another. The log lines are checked along with the
// IDs, since they show when a new number was handed out.
Q_DECLARE_METATYPE(MV_CC_DEVICE_INFO)

using namespace FakeCameraSdk;

namespace {

// The transport is stored twice, in the record and inside the SDK part, and both must agree; the
// remaining fields keep their defaults.
StructDeviceInfo Record(const MV_CC_DEVICE_INFO& stInfo)
{
    StructDeviceInfo stDevice;
    stDevice.nTLayerType = stInfo.nTLayerType;
    stDevice.stDevInfo = stInfo;
    return stDevice;
}

// Built as USB3 first, so the text lies at the USB3 serial place, then given another transport
// number. That makes records whose serial is readable but whose transport has no rule of its own.
MV_CC_DEVICE_INFO OfType(unsigned int nType, const char* szUsbSerial)
{
    MV_CC_DEVICE_INFO stInfo = Usb(szUsbSerial);
    stInfo.nTLayerType = nType;
    return stInfo;
}

// A USB3 record whose serial fills its 64 bytes, followed by the given user-defined name.
MV_CC_DEVICE_INFO UsbFullSerial(const char* szUserName)
{
    MV_CC_DEVICE_INFO stInfo = Usb("", 1, 0x300, 1, szUserName);
    // No terminator is left in the field, so a comparison that ran past it would reach the names,
    // which differ between the two records of the row.
    std::memset(stInfo.SpecialInfo.stUsb3Info.chSerialNumber, 'S', sizeof(stInfo.SpecialInfo.stUsb3Info.chSerialNumber));
    return stInfo;
}

} // namespace

class TestDeviceIdentity : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    void sameDevice_data()
    {
        QTest::addColumn<MV_CC_DEVICE_INFO>("a");
        QTest::addColumn<MV_CC_DEVICE_INFO>("b");
        QTest::addColumn<bool>("same");

        const unsigned int nCam = Ip("203.0.113.10"), nHost = Ip("203.0.113.1");
        // The GigE rows start from one camera and vary it: MAC high, MAC low and host address each
        // decide alone, while this row changes the other given fields and still expects a match.
        QTest::newRow("GigE: address, names and serial play no part")
            << GigE(nCam, 0x11, 0x2233, nHost, "SER-A", "left") << GigE(Ip("203.0.113.99"), 0x11, 0x2233, nHost, "SER-B", "right", 0xFFFF0000u) << true;
        QTest::newRow("GigE: MAC high differs") << GigE(nCam, 0x11, 0x2233, nHost) << GigE(nCam, 0x12, 0x2233, nHost) << false;
        QTest::newRow("GigE: MAC low differs") << GigE(nCam, 0x11, 0x2233, nHost) << GigE(nCam, 0x11, 0x2234, nHost) << false;
        QTest::newRow("GigE: found through another host interface") << GigE(nCam, 0x11, 0x2233, nHost) << GigE(nCam, 0x11, 0x2233, Ip("198.51.100.1")) << false;
        QTest::newRow("USB3: same serial, other fields differ") << Usb("U-1", 1, 0x300, 1, "a") << Usb("U-1", 2, 0x210, 1, "b") << true;
        QTest::newRow("USB3: serial differs") << Usb("U-1") << Usb("U-2") << false;
        // The device number decides when both serials are empty: 0x102 against 0x103 differs,
        // 0x102 twice matches. With equal non-empty serials it is ignored, as the row with numbers
        // 1 and 2 shows.
        QTest::newRow("USB3: both serials empty, other device numbers") << Usb("", 0x102) << Usb("", 0x103) << false;
        QTest::newRow("USB3: both serials empty, one device number") << Usb("", 0x102) << Usb("", 0x102) << true;
        QTest::newRow("USB3: unterminated serials compare only their 64 bytes") << UsbFullSerial("x") << UsbFullSerial("y") << true;
        QTest::newRow("USB3 and GigE with the same serial text") << Usb("K1") << GigE(nCam, 0, 0, nHost, "K1") << false;
        QTest::newRow("transport 2, identical records") << OfType(2, "T-1") << OfType(2, "T-1") << false;
        QTest::newRow("all-zero records (transport 0)") << MV_CC_DEVICE_INFO() << MV_CC_DEVICE_INFO() << false;
    }

    void sameDevice()
    {
        QFETCH(MV_CC_DEVICE_INFO, a);
        QFETCH(MV_CC_DEVICE_INFO, b);
        QFETCH(bool, same);
        QEnumMngThread worker(nullptr);
        StructDeviceInfo stA = Record(a), stB = Record(b);
        // Fields outside the SDK record never decide.
        stB.nDeviceID = 7;
        stB.nAccessStatus = 2;
        stB.bRemoteDevice = true;
        stB.stHostNetInfo.bHostNetFound = true;
        QCOMPARE(QEnumMngThreadTestAccess::IsSame(worker, stA, stB), same);
        // Asked in both orders, because the answer must not depend on which record is the stored
        // one and which the new one.
        QCOMPARE(QEnumMngThreadTestAccess::IsSame(worker, stB, stA), same);
    }

    void shownKey_data()
    {
        QTest::addColumn<MV_CC_DEVICE_INFO>("info");
        QTest::addColumn<QString>("shown");

        // K1, 12, 345 and 678 are joined without separators to K112345678. The camera's address is
        // not part of the text.
        QTest::newRow("GigE: serial then MAC high, MAC low, host address") << GigE(Ip("203.0.113.10"), 12, 345, 678, "K1") << "K112345678";
        QTest::newRow("USB3: serial only") << Usb("K1") << "K1";
        // Three zeros for MAC high, MAC low and host address. The all-zero record below has
        // transport 0, gets no numbers and so shows empty text.
        QTest::newRow("GigE: empty serial, zero numbers") << GigE(0, 0, 0, 0) << "000";
        QTest::newRow("all-zero record: empty text") << MV_CC_DEVICE_INFO() << "";
        // 0xFFFFFFFF is 4294967295 and 0x80000000 is 2147483648; signed formatting would put minus
        // signs into the text.
        QTest::newRow("GigE: numbers unsigned") << GigE(1, 0xFFFFFFFFu, 0x80000000u, 7, "S") << "S429496729521474836487";
        QTest::newRow("transport 2: text at the USB3 serial place") << OfType(2, "T-9") << "T-9";
        MV_CC_DEVICE_INFO stFull = GigE(Ip("203.0.113.10"), 1, 2, 3, "", "NAME");
        // The 16 bytes leave no room for a terminator, and the name NAME must not appear behind
        // them in the shown text.
        std::memset(stFull.SpecialInfo.stGigEInfo.chSerialNumber, 'G', 16);
        QTest::newRow("GigE: unterminated serial read to its 16 bytes") << stFull << QString(16, 'G') + "123";
        MV_CC_DEVICE_INFO stUtf8 = Usb("Kamera-\xC3\xA4");
        QTest::newRow("USB3: serial decoded as UTF-8") << stUtf8 << QString::fromUtf8("Kamera-\xC3\xA4");
    }

    // The first request for a camera gives ID 0 and one log line showing serial and
    // numbers run together; asking again gives the same ID without a line.
    void shownKey()
    {
        QFETCH(MV_CC_DEVICE_INFO, info);
        QFETCH(QString, shown);
        QEnumMngThread worker(nullptr);
        QCOMPARE(QEnumMngThreadTestAccess::IDIndex(worker, info), 0);
        QCOMPARE(QEnumMngThreadTestAccess::IDIndex(worker, info), 0);
        QCOMPARE(QEnumMngThreadTestAccess::SerialMap(worker).size(), 1);
        // The expected text is passed through the local 8-bit encoding and read back as UTF-8.
        // ASCII texts come out unchanged; the row with a non-ASCII letter depends on the locale
        // here.
        QCOMPARE(LogBodies("QEnumMngThread::GetDeviceIDIndex"),
                 QStringList{QString("SerialNum: %1    to   ID: 0").arg(QString::fromStdString(shown.toLocal8Bit().toStdString()))});
    }

    // Pairs of records that stand for different cameras although their shown texts may
    // be equal: each gets an ID of its own and a log line of its own.
    void differentCamerasDifferentIds_data()
    {
        QTest::addColumn<MV_CC_DEVICE_INFO>("a");
        QTest::addColumn<MV_CC_DEVICE_INFO>("b");

        const unsigned int nHost = Ip("192.0.2.1");
        // 02:5E:00:01:00:01 and 00:06:00:01:00:01: high halves 0x025E = 606 and 0x0006 = 6.
        QTest::newRow("serial and MAC high run together")
            << GigE(Ip("192.0.2.11"), 0x025E, 0x00010001, nHost, "SIM0001") << GigE(Ip("192.0.2.12"), 0x0006, 0x00010001, nHost, "SIM000160");
        QTest::newRow("MAC halves split otherwise") << GigE(Ip("192.0.2.11"), 1, 23, nHost, "S") << GigE(Ip("192.0.2.12"), 12, 3, nHost, "S");
        // 1, 12, 345 and 1, 123, 45 both run together to 112345.
        QTest::newRow("MAC low and host address split otherwise") << GigE(Ip("192.0.2.11"), 1, 12, 345, "S") << GigE(Ip("192.0.2.12"), 1, 123, 45, "S");
        QTest::newRow("GigE and USB3 whose serial holds the GigE text") << GigE(Ip("192.0.2.11"), 12, 345, 678, "K1") << Usb("K112345678");
        // Both show K1, so the transport has to be part of the key.
        QTest::newRow("USB3 and transport 2 with one serial") << Usb("K1") << OfType(2, "K1");
        // Neither byte is valid UTF-8 and both decode to the same replacement character, so the
        // key has to keep the serial's bytes as they are.
        QTest::newRow("USB3 serials that differ only in bytes that are not UTF-8") << Usb("U-\xFF") << Usb("U-\xFE");
        QTest::newRow("same serial, other MAC") << GigE(Ip("192.0.2.11"), 1, 23, nHost, "S") << GigE(Ip("192.0.2.11"), 1, 24, nHost, "S");
        QTest::newRow("same camera through another host interface") << GigE(Ip("192.0.2.11"), 1, 23, nHost, "S") << GigE(Ip("192.0.2.11"), 1, 23, Ip("198.51.100.1"), "S");
        QTest::newRow("USB3 serial and a GigE record's serial") << Usb("S") << GigE(Ip("192.0.2.11"), 0, 0, 0, "S");
    }

    void differentCamerasDifferentIds()
    {
        QFETCH(MV_CC_DEVICE_INFO, a);
        QFETCH(MV_CC_DEVICE_INFO, b);
        QEnumMngThread worker(nullptr);
        QCOMPARE(QEnumMngThreadTestAccess::IDIndex(worker, a), 0);
        QCOMPARE(QEnumMngThreadTestAccess::IDIndex(worker, b), 1);
        // The second round proves that numbering b left a's entry alone and that neither request
        // creates a further key.
        QCOMPARE(QEnumMngThreadTestAccess::IDIndex(worker, a), 0);
        QCOMPARE(QEnumMngThreadTestAccess::IDIndex(worker, b), 1);
        const QStringList vecLines = LogBodies("QEnumMngThread::GetDeviceIDIndex");
        QCOMPARE(vecLines.size(), 2);
        // Just the line ends are compared, because the shown texts of a pair may be identical.
        QVERIFY(vecLines[0].endsWith("    to   ID: 0"));
        QVERIFY(vecLines[1].endsWith("    to   ID: 1"));
    }

    // IDs follow the order in which cameras are first met and come back unchanged;
    // address, names and the order of asking do not matter.
    void idsFollowFirstMeeting()
    {
        QEnumMngThread worker(nullptr);
        const unsigned int nHost = Ip("203.0.113.1");
        const MV_CC_DEVICE_INFO a = GigE(Ip("203.0.113.10"), 1, 23, nHost, "S");
        const MV_CC_DEVICE_INFO aMovedAndRenamed = GigE(Ip("203.0.113.99"), 1, 23, nHost, "S", "renamed");
        const MV_CC_DEVICE_INFO sameSerialOtherMac = GigE(Ip("203.0.113.12"), 1, 24, nHost, "S");
        const MV_CC_DEVICE_INFO otherInterface = GigE(Ip("203.0.113.10"), 1, 23, Ip("198.51.100.1"), "S");
        const MV_CC_DEVICE_INFO usb = Usb("S");

        QCOMPARE(QEnumMngThreadTestAccess::IDIndex(worker, a), 0);
        QCOMPARE(QEnumMngThreadTestAccess::IDIndex(worker, aMovedAndRenamed), 0);
        QCOMPARE(QEnumMngThreadTestAccess::IDIndex(worker, sameSerialOtherMac), 1);
        QCOMPARE(QEnumMngThreadTestAccess::IDIndex(worker, otherInterface), 2);
        QCOMPARE(QEnumMngThreadTestAccess::IDIndex(worker, usb), 3);
        QCOMPARE(QEnumMngThreadTestAccess::IDIndex(worker, a), 0);
        QCOMPARE(QEnumMngThreadTestAccess::IDIndex(worker, usb), 3);
        // Seven requests leave four keys: the moved and renamed record shares a's, and the
        // repeated ones add nothing.
        QCOMPARE(QEnumMngThreadTestAccess::SerialMap(worker).size(), 4);
        // IDs 0 and 2 both begin with S123 and differ in the host address behind it, which is what
        // keeps the two interfaces apart.
        const QStringList expected{
            QString("SerialNum: S123%1    to   ID: 0").arg(nHost),
            QString("SerialNum: S124%1    to   ID: 1").arg(nHost),
            QString("SerialNum: S123%1    to   ID: 2").arg(Ip("198.51.100.1")),
            QString("SerialNum: S    to   ID: 3"),
        };
        QCOMPARE(LogBodies("QEnumMngThread::GetDeviceIDIndex"), expected);
    }
};

DEM_TEST_MAIN(TestDeviceIdentity)
#include "tst_device_identity.moc"
