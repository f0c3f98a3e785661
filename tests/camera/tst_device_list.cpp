// Building device records from the SDK's list: what is logged, what is left out, what is
// merged, the host interface of a GigE camera, and lists that do not keep to their bounds.
#include <QtTest/QtTest>

#include <cstring>

#include "CameraTestSupport.h"
#include "RecordCompare.h"
#include "TestApplication.h"
#include "WorkerAccess.h"

// Feeds scripted SDK lists to the worker and checks the records and log lines that come out. Most
// tests run a full cycle through the manager and read the result from its signals, so a record
// counts as built when it is reported as new. The host interface test instead sets the network
// list and calls enumeration and record building itself, in that order, as building reads the list
// that enumeration fetched. Entries are compared byte for byte with their source, which would
// reveal a field lost or altered on the way.
Q_DECLARE_METATYPE(MV_CC_DEVICE_INFO)

using namespace FakeCameraSdk;

namespace {

const unsigned int kHost = Ip("203.0.113.1");

// The name odd makes these entries easy to find in the log, where they appear in the USB3 form
// because the union is filled as USB3.
MV_CC_DEVICE_INFO OfType(unsigned int nType, const char* szUsbSerial)
{
    MV_CC_DEVICE_INFO stInfo = Usb(szUsbSerial, 1, 0x300, 1, "odd");
    stInfo.nTLayerType = nType;
    return stInfo;
}

StructNetWork NetWork(const QString& strMac, const QString& strDescription, QVector<StructAddressEntry> vecAddress)
{
    StructNetWork stNetWork;
    stNetWork.strMacAddress = strMac;
    stNetWork.strDescription = strDescription;
    // The name differs from the description by its suffix, so a mix-up of the two fields shows up
    // in the comparison.
    stNetWork.strNetWorkName = strDescription + QStringLiteral("-if");
    stNetWork.vecAddress = vecAddress;
    return stNetWork;
}

StructAddressEntry Address(const char* szIp, const char* szMask)
{
    StructAddressEntry stEntry;
    stEntry.nIp = Ip(szIp);
    stEntry.nNetmask = Ip(szMask);
    stEntry.nBroadcast = (stEntry.nIp & stEntry.nNetmask) | ~stEntry.nNetmask;
    return stEntry;
}

} // namespace

class TestDeviceList : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    // Each record holds its SDK entry unchanged and is reported in the SDK's order; each
    // entry is logged in the form of its transport.
    void recordsAndLogLinesFollowTheList()
    {
        // The log prints the MAC halves in decimal: 0x0102 is 258 and 0x03040506 is 50595078.
        const MV_CC_DEVICE_INFO gige = GigE(Ip("203.0.113.10"), 0x0102, 0x03040506, kHost, "G-1", "gige-cam");
        const MV_CC_DEVICE_INFO usb = Usb("U-1", 4, 0x300, 1, "usb-cam");
        SetEnumResult(0, {gige, usb});
        QDeviceEnumMng mng;
        DeviceSignalLog log(&mng);
        QVERIFY(RunCycle(mng, log));

        // A wrong size ends the test here, before the indexed accesses below could go out of
        // range.
        QCOMPARE(log.vecEvents.size(), 2);
        QCOMPARE(log.vecEvents[0].strSignal, QString("New"));
        QCOMPARE(log.vecEvents[0].stDevice.nTLayerType, unsigned(MV_GIGE_DEVICE));
        QVERIFY(std::memcmp(&log.vecEvents[0].stDevice.stDevInfo, &gige, sizeof(gige)) == 0);
        QCOMPARE(log.vecEvents[1].stDevice.nTLayerType, unsigned(MV_USB_DEVICE));
        QVERIFY(std::memcmp(&log.vecEvents[1].stDevice.stDevInfo, &usb, sizeof(usb)) == 0);
        // A USB camera is not reached through a network interface, so its host group must equal a
        // default-built one.
        QCOMPARE(FirstDifference(log.vecEvents[1].stDevice.stHostNetInfo, StructHostNetInfo()), QString());
        QVERIFY(!log.vecEvents[1].stDevice.bRemoteDevice);

        const QStringList expected{
            QString("[GIgE]gige-cam(nMacAddrHigh[258] nMacAddrLow [50595078] nNetPort[%1]),").arg(kHost),
            "[U3V]usb-cam(chSerialNumber[U-1])",
        };
        QCOMPARE(LogBodies("QEnumMngThread::GenerateDevicesInfo"), expected);
    }

    void leftOutAndMerged_data()
    {
        QTest::addColumn<QVector<MV_CC_DEVICE_INFO>>("entries");
        QTest::addColumn<QVector<int>>("kept");       // indices of the entries that give a record
        QTest::addColumn<QStringList>("logged");      // the entries' log lines, without their heads

        QTest::newRow("empty list") << QVector<MV_CC_DEVICE_INFO>{} << QVector<int>{} << QStringList{};
        // The fourth argument is the control-in endpoint. With 0 the entry is still logged but
        // gives no record, so logged has two lines and kept has just index 1.
        QTest::newRow("USB3 without control-in endpoint: logged, not built")
            << QVector<MV_CC_DEVICE_INFO>{Usb("U-0", 1, 0x300, 0, "ep0"), Usb("U-1", 1, 0x300, 1, "ok")} << QVector<int>{1}
            << QStringList{"[U3V]ep0(chSerialNumber[U-0])", "[U3V]ok(chSerialNumber[U-1])"};
        // The entries differ in address and name, yet transport, MAC and host address agree, so
        // the second is dropped after being logged.
        QTest::newRow("GigE listed twice: first entry kept")
            << QVector<MV_CC_DEVICE_INFO>{GigE(Ip("203.0.113.10"), 1, 2, kHost, "", "first"), GigE(Ip("203.0.113.11"), 1, 2, kHost, "", "second")}
            << QVector<int>{0}
            << QStringList{QString("[GIgE]first(nMacAddrHigh[1] nMacAddrLow [2] nNetPort[%1]),").arg(kHost),
                           QString("[GIgE]second(nMacAddrHigh[1] nMacAddrLow [2] nNetPort[%1]),").arg(kHost)};
        // The host address is part of a GigE camera's identity, so one MAC pair seen from two
        // interfaces stays two records.
        QTest::newRow("GigE through two host interfaces: two records")
            << QVector<MV_CC_DEVICE_INFO>{GigE(Ip("203.0.113.10"), 1, 2, kHost), GigE(Ip("203.0.113.10"), 1, 2, Ip("198.51.100.1"))}
            << QVector<int>{0, 1}
            << QStringList{QString("[GIgE](nMacAddrHigh[1] nMacAddrLow [2] nNetPort[%1]),").arg(kHost),
                           QString("[GIgE](nMacAddrHigh[1] nMacAddrLow [2] nNetPort[%1]),").arg(Ip("198.51.100.1"))};
        // Merging within one list is stricter than matching between cycles: the serial is the same
        // but the device numbers are 1 and 2, so both stay. Two devices that carry one serial are
        // thus not lost.
        QTest::newRow("USB3 serial on two devices: both kept")
            << QVector<MV_CC_DEVICE_INFO>{Usb("U-1", 1, 0x300, 1, "a"), Usb("U-2", 3), Usb("U-1", 2, 0x300, 1, "b")} << QVector<int>{0, 1, 2}
            << QStringList{"[U3V]a(chSerialNumber[U-1])", "[U3V](chSerialNumber[U-2])", "[U3V]b(chSerialNumber[U-1])"};
        // Serial and device number both agree here, so the later entry goes. U-2 stands between
        // the two, which shows that more than the directly preceding entry is searched.
        QTest::newRow("USB3 device listed twice: first entry kept")
            << QVector<MV_CC_DEVICE_INFO>{Usb("U-1", 1, 0x300, 1, "a"), Usb("U-2", 3), Usb("U-1", 1, 0x300, 1, "b")} << QVector<int>{0, 1}
            << QStringList{"[U3V]a(chSerialNumber[U-1])", "[U3V](chSerialNumber[U-2])", "[U3V]b(chSerialNumber[U-1])"};
        QTest::newRow("other transport: logged as USB3, never merged")
            << QVector<MV_CC_DEVICE_INFO>{OfType(2, "T-1"), OfType(2, "T-1")} << QVector<int>{0, 1}
            << QStringList{"[U3V]odd(chSerialNumber[T-1])", "[U3V]odd(chSerialNumber[T-1])"};
    }

    void leftOutAndMerged()
    {
        QFETCH(QVector<MV_CC_DEVICE_INFO>, entries);
        QFETCH(QVector<int>, kept);
        QFETCH(QStringList, logged);
        // The count equals the number of entries and no slot is marked empty, so a missing record
        // can come just from the filtering and merging under test.
        SetEnumRaw(0, static_cast<unsigned int>(entries.size()), std::vector<MV_CC_DEVICE_INFO>(entries.begin(), entries.end()), {});
        QDeviceEnumMng mng;
        DeviceSignalLog log(&mng);
        QVERIFY(RunCycle(mng, log));

        QCOMPARE(log.vecEvents.size(), kept.size());
        for (int i = 0; i < kept.size(); ++i) {
            const StructDeviceInfo& stDevice = log.vecEvents[i].stDevice;
            QCOMPARE(log.vecEvents[i].strSignal, QString("New"));
            // kept maps the i-th reported record back to its list entry, which checks the order
            // and which of two duplicates survived. On failure the index is printed.
            QVERIFY2(std::memcmp(&stDevice.stDevInfo, &entries[kept[i]], sizeof(MV_CC_DEVICE_INFO)) == 0, qPrintable(QString::number(i)));
            QCOMPARE(stDevice.nTLayerType, entries[kept[i]].nTLayerType);
            if (stDevice.nTLayerType != MV_GIGE_DEVICE)
                QCOMPARE(FirstDifference(stDevice.stHostNetInfo, StructHostNetInfo()), QString());
        }
        QCOMPARE(LogBodies("QEnumMngThread::GenerateDevicesInfo"), logged);
    }

    void hostInterface_data()
    {
        QTest::addColumn<QVector<StructNetWork>>("networks");
        QTest::addColumn<int>("network");   // index of the network record expected, -1 for none
        QTest::addColumn<int>("address");   // index of the address entry in it

        // The two entries differ in mask as well as address, so taking the address from one and
        // the mask or broadcast from the other would be noticed.
        const StructAddressEntry other = Address("198.51.100.7", "255.255.255.0");
        const StructAddressEntry host = Address("203.0.113.1", "255.255.0.0");
        QTest::newRow("no interface") << QVector<StructNetWork>{} << -1 << 0;
        QTest::newRow("no matching address") << QVector<StructNetWork>{NetWork("aa", "first", {other})} << -1 << 0;
        // The match lies at index 1 in both lists, so a search that stops at the first interface,
        // or at the first address of each, fails.
        QTest::newRow("second address of second interface")
            << QVector<StructNetWork>{NetWork("aa", "first", {other}), NetWork("bb", "second", {other, host})} << 1 << 1;
        // The interfaces differ in MAC, description and name while the address is the same, so the
        // result tells which one was taken.
        QTest::newRow("two interfaces hold it: first wins")
            << QVector<StructNetWork>{NetWork("aa", "first", {host}), NetWork("bb", "second", {host})} << 0 << 0;
    }

    // The group comes whole from the first address entry equal to the camera's host
    // address, with the name of the interface that holds it.
    void hostInterface()
    {
        QFETCH(QVector<StructNetWork>, networks);
        QFETCH(int, network);
        QFETCH(int, address);
        QEnumMngThread worker(nullptr);
        // Has to come before Generate, which looks up the camera's host address in this list.
        QEnumMngThreadTestAccess::SetNetWorks(worker, networks);
        SetEnumResult(0, {GigE(Ip("203.0.113.10"), 1, 2, kHost), Usb("U-1")});
        QCOMPARE(QEnumMngThreadTestAccess::Enumerate(worker, MV_GIGE_DEVICE | MV_USB_DEVICE), 0);
        const QVector<StructDeviceInfo> vecDevices = QEnumMngThreadTestAccess::Generate(worker);
        QCOMPARE(vecDevices.size(), 2);

        StructHostNetInfo expected;
        if (network >= 0) {
            const StructNetWork& stNetWork = networks[network];
            expected.bHostNetFound = true;
            expected.strHostNetName = stNetWork.strNetWorkName;
            expected.strHostDescription = stNetWork.strDescription;
            expected.strHostMacAddress = stNetWork.strMacAddress;
            expected.nHostIp = stNetWork.vecAddress[address].nIp;
            expected.nHostMask = stNetWork.vecAddress[address].nNetmask;
            expected.nHostBroadcast = stNetWork.vecAddress[address].nBroadcast;
        }
        QCOMPARE(FirstDifference(vecDevices[0].stHostNetInfo, expected), QString());
        // QString treats null and empty as equal, so the comparison below could not tell them
        // apart; this line requires an empty but non-null name when no interface matches.
        QVERIFY(!vecDevices[0].stHostNetInfo.strHostNetName.isNull());
        QCOMPARE(vecDevices[0].stHostNetInfo.strHostNetName, network >= 0 ? networks[network].strNetWorkName : QString(""));
        QCOMPARE(FirstDifference(vecDevices[1].stHostNetInfo, StructHostNetInfo()), QString());
        // Numbering and the access check are not part of building: the ID is still -1 and the
        // access status 0 at this point.
        QCOMPARE(vecDevices[0].nDeviceID, -1);
        QCOMPARE(vecDevices[0].nAccessStatus, 0u);
    }

    // A count beyond the list's 256 pointers is read as 256, and empty slots are skipped.
    void countBeyondTheListAndEmptySlots_data()
    {
        QTest::addColumn<unsigned int>("count");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QVector<int>>("nullSlots");
        QTest::addColumn<int>("built");
        QTest::addColumn<int>("loggedCount");

        // The logged number is the limited count, 256, not the 300 that the SDK reported.
        QTest::newRow("count 300, 256 entries") << 300u << 256 << QVector<int>{} << 256 << 256;
        // Slots 0 and 2 give records. The log still says 256, because the count is limited but not
        // lowered for empty slots.
        QTest::newRow("count 0xFFFFFFFF, three slots, middle empty") << 0xFFFFFFFFu << 3 << QVector<int>{1} << 2 << 256;
        QTest::newRow("count 3, first empty") << 3u << 3 << QVector<int>{0} << 2 << 3;
    }

    void countBeyondTheListAndEmptySlots()
    {
        QFETCH(unsigned int, count);
        QFETCH(int, entries);
        QFETCH(QVector<int>, nullSlots);
        QFETCH(int, built);
        QFETCH(int, loggedCount);
        std::vector<MV_CC_DEVICE_INFO> vecEntries;
        std::vector<bool> vecNull(entries, false);
        // Each entry needs a serial of its own; equal ones with the same default device number
        // would be merged and the built count would fall short.
        for (int i = 0; i < entries; ++i)
            vecEntries.push_back(Usb(qPrintable(QString("U-%1").arg(i))));
        for (int i : nullSlots)
            vecNull[i] = true;
        SetEnumRaw(0, count, vecEntries, vecNull);
        QDeviceEnumMng mng;
        DeviceSignalLog log(&mng);
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.vecEvents.size(), built);
        // An empty slot gives neither a record nor a log line.
        QCOMPARE(LogBodies("QEnumMngThread::GenerateDevicesInfo").size(), built);
        // value(0) yields an empty string when nothing was logged, so a missing line fails the
        // comparison instead of indexing out of range.
        QCOMPARE(LogBodies("QEnumMngThread::EnumDevices").value(0), QString("MV_CC_EnumDevices Number: %1").arg(loggedCount));
    }

    // Character fields that fill their whole width are read to their width and no further.
    void unterminatedTextsStayInTheirFields()
    {
        MV_CC_DEVICE_INFO gige = GigE(Ip("203.0.113.10"), 1, 2, kHost);
        std::memset(gige.SpecialInfo.stGigEInfo.chUserDefinedName, 'N', 16);   // nNetExport follows
        // The low byte of 0x310 is not zero, so a read running past the user-defined name would
        // not be stopped right away by the field behind it.
        MV_CC_DEVICE_INFO usb = Usb("", 1, 0x310, 1, "");
        std::memset(usb.SpecialInfo.stUsb3Info.chSerialNumber, 'S', 64);       // the user name follows
        std::memset(usb.SpecialInfo.stUsb3Info.chUserDefinedName, 'U', 64);    // nBcdUsb follows
        SetEnumResult(0, {gige, usb});
        QDeviceEnumMng mng;
        DeviceSignalLog log(&mng);
        QVERIFY(RunCycle(mng, log));
        QCOMPARE(log.vecEvents.size(), 2);
        // Exactly 16 and 64 characters are expected. A serial read beyond its field would go on
        // into the U characters, as no terminator lies between the two.
        const QStringList expected{
            QString("[GIgE]%1(nMacAddrHigh[1] nMacAddrLow [2] nNetPort[%2]),").arg(QString(16, 'N')).arg(kHost),
            QString("[U3V]%1(chSerialNumber[%2])").arg(QString(64, 'U'), QString(64, 'S')),
        };
        QCOMPARE(LogBodies("QEnumMngThread::GenerateDevicesInfo"), expected);
        // Index 1 is the line after the device count. It reads the GigE name a second time, in
        // another place than the list lines above, so that place has to keep to the 16 bytes too.
        QCOMPARE(LogBodies("QEnumMngThread::EnumDevices").value(1),
                 QString("NewDevice[%1]:nMacAddrHigh [1] nMacAddrLow [2] nNetExport[%2]").arg(QString(16, 'N')).arg(kHost));
    }
};

DEM_TEST_MAIN(TestDeviceList)
#include "tst_device_list.moc"
