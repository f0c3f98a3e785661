// The network pass under Wine, in a private namespace with two veth links made by
// run-in-veth-netns.sh: the interfaces come from Qt Network on Windows and the descriptions
// from the system's IP Helper as Wine provides it (the adapter is named after its Linux
// interface). The camera SDK is the fake, so nothing is sent.
#include <QtNetwork/QHostAddress>
#include <QtTest/QtTest>

#include <algorithm>

#include "CapturingLogSink.h"
#include "CommonLib.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "FakeCameraSdk.h"
#include "TestApplication.h"

namespace {

struct Link
{
    QString strName;
    QString strMac;    // as Qt gives it: upper-case
    unsigned int nIp = 0;
    unsigned int nMask = 0;
};

QList<Link> LinksFromEnvironment()
{
    QList<Link> links;
    for (const QString& strLink : qEnvironmentVariable("DEM_NETNS_LINKS").split(';', Qt::SkipEmptyParts)) {
        const QStringList parts = strLink.split(' ');
        if (parts.size() != 3)
            continue;
        const QStringList address = parts[2].split('/');
        Link link;
        link.strName = parts[0];
        link.strMac = parts[1].toUpper();
        link.nIp = FakeCameraSdk::Ip(address.value(0).toLatin1().constData());
        const int nPrefix = address.value(1).toInt();
        link.nMask = nPrefix <= 0 ? 0u : ~((1u << (32 - nPrefix)) - 1u);
        links.append(link);
    }
    return links;
}

// The network signals of one cycle, in order.
struct NetCycle
{
    QStringList kinds;
    QVector<StructNetWork> records;
    bool bEnded = false;
};

NetCycle RunCycle(QDeviceEnumMng& mng)
{
    NetCycle cycle;
    QObject context;
    auto net = [&cycle](const char* kind) {
        return [&cycle, kind](QVariant dataVar) {
            cycle.kinds.append(kind);
            cycle.records.append(dataVar.value<StructNetWork>());
        };
    };
    QObject::connect(&mng, &QDeviceEnumMng::SigNewNetWork, &context, net("New"));
    QObject::connect(&mng, &QDeviceEnumMng::SigUpdateNetWorkInfo, &context, net("Update"));
    QObject::connect(&mng, &QDeviceEnumMng::SigDeleteNetWork, &context, net("Delete"));
    QSignalSpy end(&mng, &QDeviceEnumMng::SigEndEnumThread);
    mng.Refresh();
    cycle.bEnded = end.wait(20000);
    return cycle;
}

} // namespace

class TestNetworkPassWine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_links = LinksFromEnvironment();
        QVERIFY2(m_links.size() == 2, "no links described: run through run-in-veth-netns.sh");
        FakeCameraSdk::Reset();
        CapturingLogSink::Clear();
    }

    void twoLinksListedWithWindowsDescriptions()
    {
        QDeviceEnumMng mng;
        const NetCycle first = RunCycle(mng);
        QVERIFY2(first.bEnded, "cycle did not end");
        QVERIFY2(FakeCameraSdk::InUse(), "the library does not use the fake camera SDK");
        QCOMPARE(first.kinds, QStringList({"New", "New"}));
        for (const Link& link : m_links) {
            const auto it = std::find_if(first.records.begin(), first.records.end(),
                                         [&](const StructNetWork& n) { return n.strMacAddress == link.strMac; });
            QVERIFY2(it != first.records.end(), qPrintable(link.strMac));
            QCOMPARE(it->strNetWorkName, link.strName + "[" + QHostAddress(link.nIp).toString() + "]");
            QCOMPARE(it->strDescription, link.strName);
            QCOMPARE(it->vecAddress.size(), 1);
            QCOMPARE(it->vecAddress[0].nIp, link.nIp);
            QCOMPARE(it->vecAddress[0].nNetmask, link.nMask);
            QCOMPARE(it->vecAddress[0].nBroadcast, link.nIp | ~link.nMask);
        }
        QVERIFY(first.records[0].nNetWorkID != first.records[1].nNetWorkID);

        // Nothing changed: the same records again, as updates with the same IDs.
        const NetCycle second = RunCycle(mng);
        QVERIFY2(second.bEnded, "cycle did not end");
        QCOMPARE(second.kinds, QStringList({"Update", "Update"}));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(second.records[i].nNetWorkID, first.records[i].nNetWorkID);
            QCOMPARE(second.records[i].strDescription, first.records[i].strDescription);
        }
    }

    // Descriptions are decoded as GBK: the Windows Qt must have that codec.
    void descriptionsDecodeAsGbk()
    {
        QCOMPARE(VDXInterface::char2QString("\xC4\xE3\xBA\xC3 LAN", "GBK"), QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD LAN"));
    }

private:
    QList<Link> m_links;
};

DEM_TEST_MAIN(TestNetworkPassWine)
#include "tst_network_pass_wine.moc"
