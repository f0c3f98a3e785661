// The network pass on real kernel interfaces: every test builds its links in a private
// network namespace and runs real cycles of the manager there.
#include <QtNetwork/QHostAddress>
#include <QtTest/QtTest>

#include "CapturingLogSink.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "DeviceEnumMng/network/NetWorkName.h"
#include "FakeCameraSdk.h"
#include "NetworkCycle.h"
#include "PrivateNetNs.h"
#include "RecordCompare.h"

using FakeCameraSdk::Ip;
using namespace NetworkCycle;

// Each test gives links addresses with ip commands, runs one or more cycles of a QDeviceEnumMng
// and compares the signals and records the cycle collected with exact expected lists, so an extra
// or missing interface fails as surely as a wrong one. A new manager per test makes IDs start at
// 1, while reusing it across cycles lets the later ones report updates and deletions against the
// earlier ones. Camera tests also load the fake SDK before the cycle and check which link each
// device record names as its host. init() clears the fake and the captured log first, so no test
// sees another's state.
class TestNetworkPass : public QObject
{
    Q_OBJECT

private:
    // Link names shared by all tests and filled once in initTestCase(). The a pair is always a
    // veth; the b pair is either a second veth or the two links handed to the bridge m_br.
    // Expected names are built from these members because LinkName() decides the final spelling.
    QString m_a0, m_a1, m_b0, m_b1, m_br;

private slots:
    void initTestCase()
    {
        m_a0 = PrivateNetNs::LinkName("npa0");
        m_a1 = PrivateNetNs::LinkName("npa1");
        m_b0 = PrivateNetNs::LinkName("npb0");
        m_b1 = PrivateNetNs::LinkName("npb1");
        m_br = PrivateNetNs::LinkName("npbr");
    }

    // Qt Test runs this before every test function and again before each data row, so every row
    // builds its links anew.
    void init()
    {
        FakeCameraSdk::Reset();
        CapturingLogSink::Clear();
        DEM_ENTER_PRIVATE_NETNS();
    }

    void displayNameFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Ethernet" << "192.168.1.10" << "Ethernet[192.168.1.10]";
        QTest::newRow("down") << "eth0" << "0.0.0.0" << "eth0[0.0.0.0]";
        QTest::newRow("name holds %1") << "LAN %1 port" << "10.0.0.1" << "LAN %1 port[10.0.0.1]";
        QTest::newRow("name holds %2") << "a%2b" << "10.0.0.2" << "a%2b[10.0.0.2]";
        QTest::newRow("empty name") << "" << "10.0.0.3" << "[10.0.0.3]";
    }

    void displayNameFormat()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QCOMPARE(NetWorkDisplayName(name, address), expected);
    }

    // Two cycles over an unchanged host: the first must report everything as new, the second must
    // repeat each record field for field as an update, ID included.
    void unchangedHostGivesUpdatesWithSameIds()
    {
        QVERIFY(AddVeth(m_a0, "02:ab:cd:61:00:01", m_a1, "02:ab:cd:61:00:02"));
        // The links m_b0 and m_b1 get no IPv4 address, so they stay out of the results and only
        // three interfaces are expected.
        QVERIFY(AddBridge(m_br, "02:ab:cd:61:00:03", m_b0, m_b1));
        // "brd +" makes ip derive the broadcast address by setting all host bits; without it the
        // kernel entry would carry no broadcast to compare with.
        DEM_IP("addr", "add", "10.61.1.1/24", "brd", "+", "dev", m_a0);
        DEM_IP("addr", "add", "10.61.2.1/24", "brd", "+", "dev", m_a1);
        DEM_IP("addr", "add", "10.61.3.1/25", "brd", "+", "dev", m_br);

        QDeviceEnumMng mng;
        RUN_CYCLE(first, mng);
        QCOMPARE(first.Kinds(), QStringList({"New", "New", "New"}));
        // Only the set of IDs in signal order is fixed here; which link got which one is left
        // open, so the records below are looked up by hardware address.
        QCOMPARE(first.Ids(), QVector<int>({1, 2, 3}));

        StructNetWork expected;
        expected.nNetWorkID = 1;
        expected.strNetWorkName = m_a0 + "[10.61.1.1]";
        expected.strDescription = "veth";
        // The link was made with lower-case hex digits, but records carry them in upper case, and
        // the lookups below have to use that form too.
        expected.strMacAddress = "02:AB:CD:61:00:01";
        StructAddressEntry entry;
        entry.nIp = Ip("10.61.1.1");
        entry.nNetmask = Ip("255.255.255.0");
        entry.nBroadcast = Ip("10.61.1.255");
        expected.vecAddress = {entry};
        const StructNetWork* a0 = ByMac(first.vecNetWorks, "02:AB:CD:61:00:01");
        const StructNetWork* a1 = ByMac(first.vecNetWorks, "02:AB:CD:61:00:02");
        const StructNetWork* br = ByMac(first.vecNetWorks, "02:AB:CD:61:00:03");
        // The pointers are null when no record has the address, so this check must come before
        // they are dereferenced.
        QVERIFY(a0 && a1 && br);
        // Replaces the 1 set above with the ID the link really got, which leaves the comparison to
        // judge the other fields.
        expected.nNetWorkID = a0->nNetWorkID;
        // An empty string from FirstDifference() means the two records are equal.
        QCOMPARE(FirstDifference(*a0, expected), QString());
        QCOMPARE(a1->strNetWorkName, m_a1 + "[10.61.2.1]");
        QCOMPARE(br->strNetWorkName, m_br + "[10.61.3.1]");
        QCOMPARE(br->strDescription, QString("bridge"));
        QCOMPARE(br->vecAddress.value(0).nNetmask, Ip("255.255.255.128"));
        QCOMPARE(br->vecAddress.value(0).nBroadcast, Ip("10.61.3.127"));

        RUN_CYCLE(second, mng);
        QCOMPARE(second.Kinds(), QStringList({"Update", "Update", "Update"}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(FirstDifference(second.vecNetWorks[i], first.vecNetWorks[i]), QString());
    }

    // One end of the pair has only an IPv6 address and the other only an IPv4 one, so the single
    // expected entry proves that the IPv6-only link and the loopback are both left out.
    void loopbackAndIpv6OnlyNeverListed()
    {
        QVERIFY(AddVeth(m_a0, "02:00:00:62:00:01", m_a1, "02:00:00:62:00:02"));
        // "nodad" skips duplicate address detection, so the address is usable at once instead of
        // staying tentative while the cycle runs.
        DEM_IP("addr", "add", "fd00:62::1/64", "nodad", "dev", m_a0);
        DEM_IP("addr", "add", "10.62.1.1/24", "brd", "+", "dev", m_a1);

        QDeviceEnumMng mng;
        RUN_CYCLE(cycle, mng);
        QCOMPARE(cycle.Kinds(), QStringList({"New"}));
        QCOMPARE(cycle.Names(), QStringList({m_a1 + "[10.62.1.1]"}));
    }

    void linkStateDecidesAddress_data()
    {
        QTest::addColumn<bool>("selfUp");
        QTest::addColumn<bool>("peerUp");
        QTest::addColumn<QString>("shownAddress");
        QTest::newRow("up and running") << true << true << "10.65.1.1";
        // Qt lists a link that is up but has no carrier as neither up nor running.
        QTest::newRow("up without carrier") << true << false << "0.0.0.0";
        QTest::newRow("down") << false << true << "0.0.0.0";
    }

    // The link state affects only the address shown: mask and broadcast are expected unchanged in
    // every row. The peer has no IPv4 address, so it is never listed itself.
    void linkStateDecidesAddress()
    {
        QFETCH(bool, selfUp);
        QFETCH(bool, peerUp);
        QFETCH(QString, shownAddress);
        QVERIFY(AddVeth(m_a0, "02:00:00:65:00:01", m_a1, "02:00:00:65:00:02", false));
        DEM_IP("addr", "add", "10.65.1.1/23", "brd", "+", "dev", m_a0);
        DEM_IP("link", "set", m_a1, peerUp ? "up" : "down");
        DEM_IP("link", "set", m_a0, selfUp ? "up" : "down");
        // Carrier comes up some time after both ends are set up; a cycle run too early would still
        // see 0.0.0.0. The other rows never reach that state, so waiting for it would be
        // pointless.
        if (selfUp && peerUp)
            QVERIFY(WaitUntilUp({m_a0}));

        QDeviceEnumMng mng;
        RUN_CYCLE(cycle, mng);
        QCOMPARE(cycle.Kinds(), QStringList({"New"}));
        const StructNetWork& net = cycle.vecNetWorks[0];
        QCOMPARE(net.strNetWorkName, m_a0 + "[" + shownAddress + "]");
        QCOMPARE(net.vecAddress.size(), 1);
        QCOMPARE(net.vecAddress[0].nIp, Ip(qPrintable(shownAddress)));
        QCOMPARE(net.vecAddress[0].nNetmask, Ip("255.255.254.0"));
        QCOMPARE(net.vecAddress[0].nBroadcast, Ip("10.65.1.255"));
    }

    // Every IPv4 entry of a link is listed, in the kernel's order; the name shows the first.
    void everyIpv4EntryListed_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("listed"); // "address/mask/broadcast" per entry
        QTest::newRow("two subnets") << QStringList({"10.63.1.1/24", "10.63.9.1/16"})
                                     << QStringList({"10.63.1.1/255.255.255.0/10.63.1.255", "10.63.9.1/255.255.0.0/10.63.255.255"});
        // The kernel marks a further address in the same subnet as secondary; it must be listed
        // like any other.
        QTest::newRow("secondary in one subnet") << QStringList({"10.63.3.1/24", "10.63.3.7/24"})
                                                 << QStringList({"10.63.3.1/255.255.255.0/10.63.3.255", "10.63.3.7/255.255.255.0/10.63.3.255"});
        QTest::newRow("127.0.0.1 skipped") << QStringList({"127.0.0.1/8", "10.63.2.1/20"})
                                           << QStringList({"10.63.2.1/255.255.240.0/10.63.15.255"});
        QTest::newRow("a camera's outside subnet added") << QStringList({"192.0.2.1/24", "203.0.113.129/25"})
                                                         << QStringList({"192.0.2.1/255.255.255.0/192.0.2.255", "203.0.113.129/255.255.255.128/203.0.113.255"});
    }

    void everyIpv4EntryListed()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, listed);
        QVERIFY(AddVeth(m_a0, "02:00:00:63:00:01", m_a1, "02:00:00:63:00:02"));
        for (const QString& address : addresses)
            DEM_IP("addr", "add", address, "brd", "+", "dev", m_a0);
        // An IPv6 address on the same link must add no entry, which the exact list comparison
        // below would reveal.
        DEM_IP("addr", "add", "fd00:63::1/64", "nodad", "dev", m_a0);

        QDeviceEnumMng mng;
        RUN_CYCLE(cycle, mng);
        QCOMPARE(cycle.Kinds(), QStringList({"New"}));
        // The part before the first slash of the first expected entry is the address the name has
        // to show.
        QCOMPARE(cycle.Names(), QStringList({m_a0 + "[" + listed[0].section('/', 0, 0) + "]"}));
        QStringList got;
        // Turns each entry into the "address/mask/broadcast" text of the data rows. QHostAddress
        // takes the integers in host byte order, so a byte-swapped field would come out as a
        // reversed address.
        for (const StructAddressEntry& entry : cycle.vecNetWorks[0].vecAddress)
            got << QString("%1/%2/%3").arg(QHostAddress(entry.nIp).toString(), QHostAddress(entry.nNetmask).toString(),
                                           QHostAddress(entry.nBroadcast).toString());
        QCOMPARE(got, listed);
    }

    // A link without carrier lists every entry with address 0, masks and broadcasts kept.
    void linkWithoutCarrierListsEveryEntryAsZero()
    {
        // Neither end is brought up in this test, so there is no carrier to wait for.
        QVERIFY(AddVeth(m_a0, "02:00:00:63:00:03", m_a1, "02:00:00:63:00:04", false));
        DEM_IP("addr", "add", "10.63.5.1/24", "brd", "+", "dev", m_a0);
        DEM_IP("addr", "add", "10.63.6.1/16", "brd", "+", "dev", m_a0);
        QDeviceEnumMng mng;
        RUN_CYCLE(cycle, mng);
        QCOMPARE(cycle.Names(), QStringList({m_a0 + "[0.0.0.0]"}));
        const QVector<StructAddressEntry>& vecAddress = cycle.vecNetWorks[0].vecAddress;
        QCOMPARE(vecAddress.size(), 2);
        QCOMPARE(vecAddress[0].nIp, 0u);
        QCOMPARE(vecAddress[1].nIp, 0u);
        QCOMPARE(vecAddress[1].nNetmask, Ip("255.255.0.0"));
        QCOMPARE(vecAddress[1].nBroadcast, Ip("10.63.255.255"));
    }

    // A camera found through the second address of a link carries that link as its host
    // interface with the second entry's mask: in that subnet it is free; a camera outside
    // every subnet of its link stays wrong-subnet.
    void cameraThroughSecondAddressFindsItsLink()
    {
        QVERIFY(AddVeth(m_a0, "02:00:00:69:00:01", m_a1, "02:00:00:69:00:02"));
        DEM_IP("addr", "add", "192.0.2.1/24", "brd", "+", "dev", m_a0);
        DEM_IP("addr", "add", "203.0.113.129/25", "brd", "+", "dev", m_a0);

        using FakeCameraSdk::GigE;
        FakeCameraSdk::SetEnumResult(0, {GigE(Ip("192.0.2.11"), 0x025E, 0x00010001, Ip("192.0.2.1"), "SIM0001", "cam1", 0xFFFFFF00u),
                                         GigE(Ip("203.0.113.130"), 0x025E, 0x00010003, Ip("203.0.113.129"), "SIM0003", "cam3", 0xFFFFFF80u),
                                         GigE(Ip("203.0.113.10"), 0x025E, 0x00010004, Ip("192.0.2.1"), "SIM0004", "cam4", 0xFFFFFF00u)});
        QDeviceEnumMng mng;
        RUN_CYCLE(cycle, mng);
        QCOMPARE(cycle.vecDevices.size(), 3);

        StructHostNetInfo expected;
        expected.bHostNetFound = true;
        expected.strHostNetName = m_a0 + "[192.0.2.1]";   // the interface as reported
        expected.strHostDescription = "veth";
        expected.strHostMacAddress = "02:00:00:69:00:01";
        expected.nHostIp = Ip("192.0.2.1");
        expected.nHostMask = Ip("255.255.255.0");
        expected.nHostBroadcast = Ip("192.0.2.255");
        QCOMPARE(FirstDifference(cycle.vecDevices[0].stHostNetInfo, expected), QString());
        QCOMPARE(FirstDifference(cycle.vecDevices[2].stHostNetInfo, expected), QString());
        expected.nHostIp = Ip("203.0.113.129");
        expected.nHostMask = Ip("255.255.255.128");
        expected.nHostBroadcast = Ip("203.0.113.255");
        QCOMPARE(FirstDifference(cycle.vecDevices[1].stHostNetInfo, expected), QString());
        // Status 1 is free and 3 is wrong subnet, so the third camera is rejected although its
        // host interface was found.
        QCOMPARE(cycle.vecDevices[0].nAccessStatus, 1u);
        QCOMPARE(cycle.vecDevices[1].nAccessStatus, 1u);
        QCOMPARE(cycle.vecDevices[2].nAccessStatus, 3u);
    }

    // The displayed name contains the address and so changes here, while the hardware address
    // stays. The expected update with the old ID shows that the displayed name is not what
    // identifies a link.
    void addressChangeIsUpdateWithSameId()
    {
        QVERIFY(AddVeth(m_a0, "02:00:00:64:00:01", m_a1, "02:00:00:64:00:02"));
        DEM_IP("addr", "add", "10.64.1.1/24", "brd", "+", "dev", m_a0);
        QDeviceEnumMng mng;
        RUN_CYCLE(first, mng);
        QCOMPARE(first.Kinds(), QStringList({"New"}));

        // Flushing first leaves the new address as the only entry; otherwise the old one would
        // stay first and remain in the name.
        DEM_IP("addr", "flush", "dev", m_a0);
        DEM_IP("addr", "add", "10.64.7.1/16", "brd", "+", "dev", m_a0);
        RUN_CYCLE(second, mng);
        QCOMPARE(second.Kinds(), QStringList({"Update"}));
        const StructNetWork& net = second.vecNetWorks[0];
        QCOMPARE(net.nNetWorkID, first.vecNetWorks[0].nNetWorkID);
        QCOMPARE(net.strNetWorkName, m_a0 + "[10.64.7.1]");
        QCOMPARE(net.vecAddress.value(0).nIp, Ip("10.64.7.1"));
        QCOMPARE(net.vecAddress.value(0).nNetmask, Ip("255.255.0.0"));
        QCOMPARE(net.vecAddress.value(0).nBroadcast, Ip("10.64.255.255"));
    }

    // Follows one link through four cycles: new, deleted, silent, then new again, while a second
    // link stays present as an update throughout.
    void vanishedLinkDeletedOnceAndReturnsWithNewId()
    {
        QVERIFY(AddVeth(m_a0, "02:00:00:66:00:01", m_a1, "02:00:00:66:00:02"));
        QVERIFY(AddVeth(m_b0, "02:00:00:66:00:03", m_b1, "02:00:00:66:00:04"));
        DEM_IP("addr", "add", "10.66.1.1/24", "brd", "+", "dev", m_a0);
        DEM_IP("addr", "add", "10.66.2.1/24", "brd", "+", "dev", m_b0);

        QDeviceEnumMng mng;
        RUN_CYCLE(first, mng);
        QCOMPARE(first.Kinds(), QStringList({"New", "New"}));
        QCOMPARE(first.Ids(), QVector<int>({1, 2}));

        // Deleting one end of a veth removes its peer too, which frees both names for the pair
        // created again below.
        DEM_IP("link", "del", m_b0);
        RUN_CYCLE(second, mng);
        QCOMPARE(second.Kinds(), QStringList({"Update", "Delete"}));
        QCOMPARE(second.Ids(), QVector<int>({1, 2}));
        // The deletion carries the full last known record, not just the ID.
        QCOMPARE(FirstDifference(second.vecNetWorks[1], first.vecNetWorks[1]), QString());

        // A cycle with no change after the deletion: the link must have been forgotten, so no
        // second Delete may come.
        RUN_CYCLE(third, mng);
        QCOMPARE(third.Kinds(), QStringList({"Update"}));

        QVERIFY(AddVeth(m_b0, "02:00:00:66:00:03", m_b1, "02:00:00:66:00:04"));
        DEM_IP("addr", "add", "10.66.2.1/24", "brd", "+", "dev", m_b0);
        RUN_CYCLE(fourth, mng);
        QCOMPARE(fourth.Kinds(), QStringList({"Update", "New"}));
        // Same name and same hardware address as before, but ID 2 is not handed out again; the
        // counter moves on to 3.
        QCOMPARE(fourth.Ids(), QVector<int>({1, 3}));
        QCOMPARE(fourth.vecNetWorks[1].strMacAddress, QString("02:00:00:66:00:03"));
    }

    // Links that share one hardware address (VLANs of one NIC; veths given one MAC show
    // it) are told apart by interface name: each keeps its own ID cycle after cycle with
    // one update, and a deleted one is reported gone while the other stays.
    void sameHardwareAddressTwice()
    {
        const QString mac = "02:00:00:67:00:77";
        QVERIFY(AddVeth(m_a0, mac, m_a1, "02:00:00:67:00:02"));
        QVERIFY(AddVeth(m_b0, mac, m_b1, "02:00:00:67:00:04"));
        DEM_IP("addr", "add", "10.67.1.1/24", "brd", "+", "dev", m_a0);
        DEM_IP("addr", "add", "10.67.2.1/24", "brd", "+", "dev", m_b0);
        const QString nameA = m_a0 + "[10.67.1.1]";
        const QString nameB = m_b0 + "[10.67.2.1]";

        QDeviceEnumMng mng;
        RUN_CYCLE(first, mng);
        QCOMPARE(first.Kinds(), QStringList({"New", "New"}));
        QCOMPARE(first.Names(), QStringList({nameA, nameB}));
        QCOMPARE(first.Ids(), QVector<int>({1, 2}));

        // The first round matches against records reported as new, the second against records
        // already updated once, so an ID swap that only shows after an update is caught too.
        for (int n = 0; n < 2; ++n) {
            RUN_CYCLE(again, mng);
            QCOMPARE(again.Kinds(), QStringList({"Update", "Update"}));
            QCOMPARE(again.Names(), QStringList({nameA, nameB}));
            QCOMPARE(again.Ids(), QVector<int>({1, 2}));
        }

        DEM_IP("link", "del", m_b0);
        RUN_CYCLE(gone, mng);
        QCOMPARE(gone.Kinds(), QStringList({"Update", "Delete"}));
        QCOMPARE(gone.Names(), QStringList({nameA, nameB}));
        QCOMPARE(gone.Ids(), QVector<int>({1, 2}));

        // Once the hardware address is no longer shared, the link keeps its ID under a new name.
        DEM_IP("link", "set", m_a0, "down");
        // The link is taken down first because the kernel may refuse to rename one that is up. The
        // name m_b0 is free since its link was deleted above.
        DEM_IP("link", "set", m_a0, "name", m_b0);
        DEM_IP("link", "set", m_b0, "up");
        // Going down drops the carrier, so wait for it to return before the cycle.
        QVERIFY(WaitUntilUp({m_b0}));
        RUN_CYCLE(renamed, mng);
        QCOMPARE(renamed.Kinds(), QStringList({"Update"}));
        // The new name once belonged to ID 2, so getting 1 proves that the hardware address
        // decided the match and not the name.
        QCOMPARE(renamed.Ids(), QVector<int>({1}));
    }

    // A GigE camera found through an address of one of the links carries that link as its
    // host interface; one found through no address of the host gets the default group.
    void gigeCameraCarriesHostInterface()
    {
        QVERIFY(AddVeth(m_a0, "02:00:00:68:00:01", m_a1, "02:00:00:68:00:02"));
        QVERIFY(AddBridge(m_br, "02:00:00:68:00:03", m_b0, m_b1));
        DEM_IP("addr", "add", "10.68.1.1/24", "brd", "+", "dev", m_a0);
        DEM_IP("addr", "add", "10.68.2.1/24", "brd", "+", "dev", m_br);

        using FakeCameraSdk::GigE;
        FakeCameraSdk::SetEnumResult(0, {GigE(Ip("10.68.2.50"), 0x0011, 0x22334455, Ip("10.68.2.1"), "CAM-A"),
                                         GigE(Ip("10.69.0.9"), 0x0011, 0x22334466, Ip("10.69.0.1"), "CAM-B")});
        QDeviceEnumMng mng;
        RUN_CYCLE(cycle, mng);
        // Only the first two signals are compared, which must be the two links; the cameras are
        // checked through vecDevices.
        QCOMPARE(cycle.Kinds().mid(0, 2), QStringList({"New", "New"}));
        QCOMPARE(cycle.vecDevices.size(), 2);

        StructHostNetInfo expected;
        expected.bHostNetFound = true;
        expected.strHostNetName = m_br + "[10.68.2.1]";   // the interface as reported
        expected.strHostDescription = "bridge";
        expected.strHostMacAddress = "02:00:00:68:00:03";
        expected.nHostIp = Ip("10.68.2.1");
        expected.nHostMask = Ip("255.255.255.0");
        expected.nHostBroadcast = Ip("10.68.2.255");
        QCOMPARE(FirstDifference(cycle.vecDevices[0].stHostNetInfo, expected), QString());
        // A default-constructed group means no host interface was found, and no field may be left
        // over from the first camera.
        QCOMPARE(FirstDifference(cycle.vecDevices[1].stHostNetInfo, StructHostNetInfo()), QString());
    }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
DEM_NETNS_TEST_MAIN(TestNetworkPass)
#include "tst_network_pass.moc"
