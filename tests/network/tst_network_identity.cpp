// Which listed interface is which between cycles, on real links in a private network
// namespace: links without a hardware address (tun) are told apart by interface name, and
// links with one keep their hardware-address matching.
#include <QtCore/QFile>
#include <QtTest/QtTest>

#include "DeviceEnumMng/DeviceEnumMng.h"
#include "FakeCameraSdk.h"
#include "NetworkCycle.h"
#include "PrivateNetNs.h"
#include "RecordCompare.h"

using namespace NetworkCycle;

class TestNetworkIdentity : public QObject
{
    Q_OBJECT

private:
    // A tun link with the address, up (a tun link without a reader has no carrier, so it
    // is listed with 0.0.0.0; its name still identifies it).
    static bool AddTun(const QString& name, const QString& address)
    {
        QString strError;
        const bool ok = PrivateNetNs::Ip({"tuntap", "add", "dev", name, "mode", "tun"}, strError) &&
                        PrivateNetNs::Ip({"addr", "add", address, "dev", name}, strError) &&
                        PrivateNetNs::Ip({"link", "set", name, "up"}, strError);
        if (!ok)
            qWarning("%s", qPrintable(strError));
        return ok;
    }

    static QString IdOf(const CycleSignals& cycle, const QString& kind, const QString& namePrefix)
    {
        for (int i = 0; i < cycle.vecNetWorks.size(); ++i) {
            if (cycle.vecNames[i] == kind && cycle.vecNetWorks[i].strNetWorkName.startsWith(namePrefix + "["))
                return QString::number(cycle.vecNetWorks[i].nNetWorkID);
        }
        return QString();
    }

    QString m_t0, m_t1, m_v0, m_v1;

private slots:
    void initTestCase()
    {
        m_t0 = PrivateNetNs::LinkName("nit0");
        m_t1 = PrivateNetNs::LinkName("nit1");
        m_v0 = PrivateNetNs::LinkName("niv0");
        m_v1 = PrivateNetNs::LinkName("niv1");
    }

    void init()
    {
        FakeCameraSdk::Reset();
        DEM_ENTER_PRIVATE_NETNS();
        if (!QFile::exists("/dev/net/tun"))
            QSKIP("this machine has no /dev/net/tun, so no tun link can be made");
    }

    // Two tun links keep one ID each, cycle after cycle, with one update each; a deleted
    // one is reported gone with its own record while the other stays; a veth pair beside
    // them keeps its hardware-address matching.
    void linksWithoutHardwareAddressMatchedByName()
    {
        QVERIFY(AddTun(m_t0, "10.72.1.1/24"));
        QVERIFY(AddTun(m_t1, "10.72.2.1/24"));
        QVERIFY(AddVeth(m_v0, "02:00:00:72:00:01", m_v1, "02:00:00:72:00:02"));
        DEM_IP("addr", "add", "10.72.3.1/24", "dev", m_v0);
        DEM_IP("addr", "add", "10.72.4.1/24", "dev", m_v1);

        QDeviceEnumMng mng;
        RUN_CYCLE(first, mng);
        QCOMPARE(first.Kinds(), QStringList({"New", "New", "New", "New"}));
        const QString t0 = IdOf(first, "New", m_t0), t1 = IdOf(first, "New", m_t1);
        const QString v0 = IdOf(first, "New", m_v0), v1 = IdOf(first, "New", m_v1);
        QVERIFY(!t0.isEmpty() && !t1.isEmpty() && t0 != t1);
        QVERIFY(!v0.isEmpty() && !v1.isEmpty());
        QCOMPARE(ByMac(first.vecNetWorks, QString())->strDescription, QString("tun"));

        for (int n = 0; n < 2; ++n) {
            RUN_CYCLE(again, mng);
            QCOMPARE(again.Kinds(), QStringList({"Update", "Update", "Update", "Update"}));
            QCOMPARE(IdOf(again, "Update", m_t0), t0);
            QCOMPARE(IdOf(again, "Update", m_t1), t1);
            QCOMPARE(IdOf(again, "Update", m_v0), v0);
            QCOMPARE(IdOf(again, "Update", m_v1), v1);
        }

        DEM_IP("link", "del", m_t0);
        RUN_CYCLE(gone, mng);
        QCOMPARE(gone.Kinds(), QStringList({"Update", "Update", "Update", "Delete"}));
        QCOMPARE(IdOf(gone, "Update", m_t1), t1);
        QCOMPARE(IdOf(gone, "Delete", m_t0), t0);
        QCOMPARE(gone.vecNetWorks.last().strMacAddress, QString());

        // Back under its name: a new interface with the next ID.
        QVERIFY(AddTun(m_t0, "10.72.1.1/24"));
        RUN_CYCLE(back, mng);
        QCOMPARE(back.Kinds().count("New"), 1);
        QCOMPARE(IdOf(back, "New", m_t0), QString("5"));
        QCOMPARE(IdOf(back, "Update", m_t1), t1);
    }

    // A link whose hardware address is empty and one with an address are never the same,
    // even under one name between cycles: a veth replaced by a tun of the same name is a
    // new interface and the veth is gone.
    void emptyAndNonEmptyAddressNeverSame()
    {
        QVERIFY(AddVeth(m_v0, "02:00:00:73:00:01", m_v1, "02:00:00:73:00:02"));
        DEM_IP("addr", "add", "10.73.1.1/24", "dev", m_v0);
        QDeviceEnumMng mng;
        RUN_CYCLE(first, mng);
        QCOMPARE(first.Kinds(), QStringList({"New"}));

        DEM_IP("link", "del", m_v0);
        QVERIFY(AddTun(m_v0, "10.73.1.1/24"));
        RUN_CYCLE(second, mng);
        QCOMPARE(second.Kinds(), QStringList({"New", "Delete"}));
        QCOMPARE(second.vecNetWorks[0].strMacAddress, QString());
        QCOMPARE(second.vecNetWorks[0].nNetWorkID, 2);
        QCOMPARE(FirstDifference(second.vecNetWorks[1], first.vecNetWorks[0]), QString());
    }
};

DEM_NETNS_TEST_MAIN(TestNetworkIdentity)
#include "tst_network_identity.moc"
