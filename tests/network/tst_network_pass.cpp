// The network pass on real kernel interfaces: every test builds its links in a private
// network namespace and runs real cycles of the manager there.
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkInterface>
#include <QtTest/QtTest>

#include "CapturingLogSink.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "DeviceEnumMng/network/NetWorkName.h"
#include "FakeCameraSdk.h"
#include "PrivateNetNs.h"
#include "RecordCompare.h"

namespace {

// The signals of one cycle in arrival order.
struct CycleSignals
{
    QStringList vecNames;                 // "New", "Update", "Delete" (network) or "NewDevice" ...
    QVector<StructNetWork> vecNetWorks;   // payload of each network signal, same order
    QVector<StructDeviceInfo> vecDevices; // payload of each device signal, in order
    bool bEnded = false;

    QStringList Kinds() const { return vecNames; }
    QVector<int> Ids() const
    {
        QVector<int> ids;
        for (const StructNetWork& n : vecNetWorks)
            ids.append(n.nNetWorkID);
        return ids;
    }
    QStringList Names() const
    {
        QStringList names;
        for (const StructNetWork& n : vecNetWorks)
            names.append(n.strNetWorkName);
        return names;
    }
};

CycleSignals RunCycle(QDeviceEnumMng& mng)
{
    CycleSignals cycle;
    QObject context;
    auto net = [&cycle](const char* kind) {
        return [&cycle, kind](QVariant dataVar) {
            cycle.vecNames.append(kind);
            cycle.vecNetWorks.append(dataVar.value<StructNetWork>());
        };
    };
    auto dev = [&cycle](const char* kind) {
        return [&cycle, kind](QVariant dataVar) {
            cycle.vecNames.append(kind);
            cycle.vecDevices.append(dataVar.value<StructDeviceInfo>());
        };
    };
    QObject::connect(&mng, &QDeviceEnumMng::SigNewNetWork, &context, net("New"));
    QObject::connect(&mng, &QDeviceEnumMng::SigUpdateNetWorkInfo, &context, net("Update"));
    QObject::connect(&mng, &QDeviceEnumMng::SigDeleteNetWork, &context, net("Delete"));
    QObject::connect(&mng, &QDeviceEnumMng::SigNewDevice, &context, dev("NewDevice"));
    QObject::connect(&mng, &QDeviceEnumMng::SigUpdateDeviceInfo, &context, dev("UpdateDevice"));
    QObject::connect(&mng, &QDeviceEnumMng::SigDeleteDevice, &context, dev("DeleteDevice"));
    QSignalSpy end(&mng, &QDeviceEnumMng::SigEndEnumThread);
    mng.Refresh();
    // Queued signals of one sender arrive in order, so the end signal comes after the rest.
    cycle.bEnded = end.wait(10000);
    return cycle;
}

using FakeCameraSdk::Ip;

} // namespace

#define RUN_CYCLE(var, mng)                       \
    const CycleSignals var = RunCycle(mng);       \
    QVERIFY2(var.bEnded, "cycle did not end")

class TestNetworkPass : public QObject
{
    Q_OBJECT

private:
    // Waits until Qt sees every link as up: the kernel turns a veth's carrier on a moment
    // after both ends are set up, and a link without carrier is listed with 0.0.0.0.
    static bool WaitUntilUp(const QStringList& names)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            QStringList notUp;
            for (const QString& name : names) {
                const QNetworkInterface iface = QNetworkInterface::interfaceFromName(name);
                if (!(iface.flags() & (QNetworkInterface::IsUp | QNetworkInterface::IsRunning)))
                    notUp << name;
            }
            if (notUp.isEmpty())
                return true;
            if (timer.elapsed() > 5000) {
                qWarning("links not up after 5 s: %s", qPrintable(notUp.join(' ')));
                return false;
            }
            QThread::msleep(10);
        }
    }

    // Creates a veth pair, both ends in this namespace, with the given hardware addresses,
    // and sets both ends up unless told not to. (Qt reports a link without carrier, such as
    // a veth whose peer is down, as neither up nor running.)
    bool AddVeth(const QString& a, const QString& macA, const QString& b, const QString& macB, bool bUp = true)
    {
        QString strError;
        bool ok = PrivateNetNs::Ip({"link", "add", a, "address", macA, "type", "veth", "peer", "name", b,
                                    "address", macB}, strError);
        if (ok && bUp)
            ok = PrivateNetNs::Ip({"link", "set", a, "up"}, strError) && PrivateNetNs::Ip({"link", "set", b, "up"}, strError);
        if (!ok)
            qWarning("%s", qPrintable(strError));
        return ok && (!bUp || WaitUntilUp({a, b}));
    }

    // A bridge with one port (the second end of a fresh veth pair), so that it has carrier.
    bool AddBridge(const QString& br, const QString& mac, const QString& p0, const QString& p1)
    {
        QString strError;
        bool ok = PrivateNetNs::Ip({"link", "add", br, "address", mac, "type", "bridge", "forward_delay", "0"}, strError)
            && AddVeth(p0, "02:00:00:00:fe:01", p1, "02:00:00:00:fe:02")
            && PrivateNetNs::Ip({"link", "set", p1, "master", br}, strError)
            && PrivateNetNs::Ip({"link", "set", br, "up"}, strError);
        if (!ok)
            qWarning("%s", qPrintable(strError));
        return ok && WaitUntilUp({br});
    }

    static const StructNetWork* ByMac(const QVector<StructNetWork>& vec, const QString& mac)
    {
        for (const StructNetWork& n : vec)
            if (n.strMacAddress == mac)
                return &n;
        return nullptr;
    }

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

    void unchangedHostGivesUpdatesWithSameIds()
    {
        QVERIFY(AddVeth(m_a0, "02:ab:cd:61:00:01", m_a1, "02:ab:cd:61:00:02"));
        QVERIFY(AddBridge(m_br, "02:ab:cd:61:00:03", m_b0, m_b1));
        DEM_IP("addr", "add", "10.61.1.1/24", "brd", "+", "dev", m_a0);
        DEM_IP("addr", "add", "10.61.2.1/24", "brd", "+", "dev", m_a1);
        DEM_IP("addr", "add", "10.61.3.1/25", "brd", "+", "dev", m_br);

        QDeviceEnumMng mng;
        RUN_CYCLE(first, mng);
        QCOMPARE(first.Kinds(), QStringList({"New", "New", "New"}));
        QCOMPARE(first.Ids(), QVector<int>({1, 2, 3}));

        StructNetWork expected;
        expected.nNetWorkID = 1;
        expected.strNetWorkName = m_a0 + "[10.61.1.1]";
        expected.strDescription = "veth";
        expected.strMacAddress = "02:AB:CD:61:00:01";
        StructAddressEntry entry;
        entry.nIp = Ip("10.61.1.1");
        entry.nNetmask = Ip("255.255.255.0");
        entry.nBroadcast = Ip("10.61.1.255");
        expected.vecAddress = {entry};
        const StructNetWork* a0 = ByMac(first.vecNetWorks, "02:AB:CD:61:00:01");
        const StructNetWork* a1 = ByMac(first.vecNetWorks, "02:AB:CD:61:00:02");
        const StructNetWork* br = ByMac(first.vecNetWorks, "02:AB:CD:61:00:03");
        QVERIFY(a0 && a1 && br);
        expected.nNetWorkID = a0->nNetWorkID;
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

    void loopbackAndIpv6OnlyNeverListed()
    {
        QVERIFY(AddVeth(m_a0, "02:00:00:62:00:01", m_a1, "02:00:00:62:00:02"));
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

    void linkStateDecidesAddress()
    {
        QFETCH(bool, selfUp);
        QFETCH(bool, peerUp);
        QFETCH(QString, shownAddress);
        QVERIFY(AddVeth(m_a0, "02:00:00:65:00:01", m_a1, "02:00:00:65:00:02", false));
        DEM_IP("addr", "add", "10.65.1.1/23", "brd", "+", "dev", m_a0);
        DEM_IP("link", "set", m_a1, peerUp ? "up" : "down");
        DEM_IP("link", "set", m_a0, selfUp ? "up" : "down");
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

    void firstIpv4EntryTaken_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("shownAddress");
        QTest::addColumn<QString>("mask");
        QTest::newRow("two subnets") << QStringList({"10.63.1.1/24", "10.63.9.1/16"}) << "10.63.1.1" << "255.255.255.0";
        QTest::newRow("secondary in one subnet") << QStringList({"10.63.3.1/24", "10.63.3.7/24"}) << "10.63.3.1"
                                                 << "255.255.255.0";
        QTest::newRow("127.0.0.1 skipped") << QStringList({"127.0.0.1/8", "10.63.2.1/20"}) << "10.63.2.1"
                                           << "255.255.240.0";
    }

    void firstIpv4EntryTaken()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, shownAddress);
        QFETCH(QString, mask);
        QVERIFY(AddVeth(m_a0, "02:00:00:63:00:01", m_a1, "02:00:00:63:00:02"));
        for (const QString& address : addresses)
            DEM_IP("addr", "add", address, "brd", "+", "dev", m_a0);

        QDeviceEnumMng mng;
        RUN_CYCLE(cycle, mng);
        QCOMPARE(cycle.Names(), QStringList({m_a0 + "[" + shownAddress + "]"}));
        QCOMPARE(cycle.vecNetWorks[0].vecAddress.size(), 1);
        QCOMPARE(cycle.vecNetWorks[0].vecAddress[0].nIp, Ip(qPrintable(shownAddress)));
        QCOMPARE(cycle.vecNetWorks[0].vecAddress[0].nNetmask, Ip(qPrintable(mask)));
    }

    void addressChangeIsUpdateWithSameId()
    {
        QVERIFY(AddVeth(m_a0, "02:00:00:64:00:01", m_a1, "02:00:00:64:00:02"));
        DEM_IP("addr", "add", "10.64.1.1/24", "brd", "+", "dev", m_a0);
        QDeviceEnumMng mng;
        RUN_CYCLE(first, mng);
        QCOMPARE(first.Kinds(), QStringList({"New"}));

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

        DEM_IP("link", "del", m_b0);
        RUN_CYCLE(second, mng);
        QCOMPARE(second.Kinds(), QStringList({"Update", "Delete"}));
        QCOMPARE(second.Ids(), QVector<int>({1, 2}));
        QCOMPARE(FirstDifference(second.vecNetWorks[1], first.vecNetWorks[1]), QString());

        RUN_CYCLE(third, mng);
        QCOMPARE(third.Kinds(), QStringList({"Update"}));

        QVERIFY(AddVeth(m_b0, "02:00:00:66:00:03", m_b1, "02:00:00:66:00:04"));
        DEM_IP("addr", "add", "10.66.2.1/24", "brd", "+", "dev", m_b0);
        RUN_CYCLE(fourth, mng);
        QCOMPARE(fourth.Kinds(), QStringList({"Update", "New"}));
        QCOMPARE(fourth.Ids(), QVector<int>({1, 3}));
        QCOMPARE(fourth.vecNetWorks[1].strMacAddress, QString("02:00:00:66:00:03"));
    }

    // Two interfaces with one hardware address are one identity: each new record is updated
    // once per old record with that address and keeps the last one's ID; none is deleted
    // while one of them is listed.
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
        QCOMPARE(first.Ids(), QVector<int>({1, 2}));

        RUN_CYCLE(second, mng);
        QCOMPARE(second.Kinds(), QStringList({"Update", "Update", "Update", "Update"}));
        QCOMPARE(second.Ids(), QVector<int>({1, 2, 1, 2}));
        QCOMPARE(second.Names(), QStringList({nameA, nameA, nameB, nameB}));

        RUN_CYCLE(third, mng);
        QCOMPARE(third.Ids(), QVector<int>({2, 2, 2, 2}));

        DEM_IP("link", "del", m_b0);
        RUN_CYCLE(fourth, mng);
        QCOMPARE(fourth.Kinds(), QStringList({"Update", "Update"}));
        QCOMPARE(fourth.Names(), QStringList({nameA, nameA}));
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
        QCOMPARE(cycle.Kinds().mid(0, 2), QStringList({"New", "New"}));
        QCOMPARE(cycle.vecDevices.size(), 2);

        StructHostNetInfo expected;
        expected.bHostNetFound = true;
        expected.strHostDescription = "bridge";
        expected.strHostMacAddress = "02:00:00:68:00:03";
        expected.nHostIp = Ip("10.68.2.1");
        expected.nHostMask = Ip("255.255.255.0");
        expected.nHostBroadcast = Ip("10.68.2.255");
        QCOMPARE(FirstDifference(cycle.vecDevices[0].stHostNetInfo, expected), QString());
        QCOMPARE(FirstDifference(cycle.vecDevices[1].stHostNetInfo, StructHostNetInfo()), QString());
    }
};

DEM_NETNS_TEST_MAIN(TestNetworkPass)
#include "tst_network_pass.moc"
