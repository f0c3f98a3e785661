// The checks of a ForceIp request before anything is sent (every bad input gets its own
// reason, every good one none) and the order in which free addresses are proposed.
#include <QtTest/QtTest>

#include "DeviceEnumText.h"
#include "address/AddressProposal.h"

using namespace DeviceEnumText;


namespace {

// Gives the numeric form that the records and requests hold. The parser's verdict is not looked at
// here, so the literals in the rows have to be well-formed dotted addresses.
quint32 Ip(const char* szText)
{
    quint32 nIp = 0;
    Ipv4FromText(QString::fromLatin1(szText), nIp);
    return nIp;
}

// A host link with exactly one address entry; proposalOrder() relies on that entry being there
// when it replaces the address of the first link.
StructNetWork NetWork(const char* szName, const char* szIp, const char* szMask)
{
    StructNetWork net;
    net.strNetWorkName = QString::fromLatin1(szName);
    StructAddressEntry entry;
    entry.nIp = Ip(szIp);
    entry.nNetmask = Ip(szMask);
    net.vecAddress.append(entry);
    return net;
}

// The transport type goes into both the outer record and the SDK's own info, so the two agree. The
// host mask is fixed at /24; a test that needs another one sets it afterwards, as proposalOrder()
// does.
StructDeviceInfo GigECamera(int nID, const char* szIp, const char* szHostIp, unsigned int nStatus)
{
    StructDeviceInfo dev;
    dev.nDeviceID = nID;
    dev.nTLayerType = MV_GIGE_DEVICE;
    dev.stDevInfo.nTLayerType = MV_GIGE_DEVICE;
    dev.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp = Ip(szIp);
    dev.nAccessStatus = nStatus;
    dev.stHostNetInfo.bHostNetFound = true;
    dev.stHostNetInfo.strHostNetName = QStringLiteral("h1[192.0.2.1]");
    dev.stHostNetInfo.nHostIp = Ip(szHostIp);
    dev.stHostNetInfo.nHostMask = Ip("255.255.255.0");
    return dev;
}

// The host: link 1 192.0.2.1/24, link 2 198.51.100.1/24. Cameras: 1 at 192.0.2.11 on
// link 1, 2 (the one to fix) outside the subnet on link 1, 4 at 198.51.100.11 on link 2.
QVector<StructNetWork> NetWorks()
{
    return {NetWork("h1[192.0.2.1]", "192.0.2.1", "255.255.255.0"),
            NetWork("h2[198.51.100.1]", "198.51.100.1", "255.255.255.0")};
}

QVector<StructDeviceInfo> Cameras()
{
    return {GigECamera(1, "192.0.2.11", "192.0.2.1", GigEFree), GigECamera(2, "203.0.113.130", "192.0.2.1", GigEWrongSubnet),
            GigECamera(4, "198.51.100.11", "198.51.100.1", GigEFree)};
}

StructForceIpRequest Static(const char* szIp, const char* szMask, const char* szGateway = "0.0.0.0")
{
    StructForceIpRequest req;
    req.nIp = Ip(szIp);
    req.nNetmask = Ip(szMask);
    req.nGateway = Ip(szGateway);
    return req;
}

} // namespace

// Each test with a _data slot runs once per row of it, and Qt Test pairs the two by name, so a
// renamed test needs its _data slot renamed too.
class TestForceIpCheck : public QObject
{
    Q_OBJECT

private slots:
    // The camera to fix is camera 2 unless the row gives another record. An empty
    // expected text: the request may be sent. Otherwise a word the reason must hold.
    void requestChecked_data()
    {
        // QFETCH looks the columns up by these names and types, so they have to match the ones in
        // requestChecked().
        QTest::addColumn<StructDeviceInfo>("dev");
        QTest::addColumn<StructForceIpRequest>("request");
        QTest::addColumn<QString>("reasonHolds");
        const StructDeviceInfo cam2 = Cameras().at(1);
        StructForceIpRequest req;

        QTest::newRow("in the host's subnet") << cam2 << Static("192.0.2.130", "255.255.255.0") << QString();
        QTest::newRow("with a gateway") << cam2 << Static("192.0.2.130", "255.255.255.0", "192.0.2.1") << QString();
        // Assigning a whole new request each time keeps a flag set for one row from leaking into
        // the next.
        req = Static("192.0.2.130", "255.255.255.0");
        req.bPersistent = true;
        QTest::newRow("permanent") << cam2 << req << QString();
        req = StructForceIpRequest();
        req.bDhcp = true;
        QTest::newRow("back to DHCP") << cam2 << req << QString();
        req = Static("203.0.113.131", "255.255.255.128");
        req.bOutsideSubnet = true;
        QTest::newRow("outside the subnet, asked for") << cam2 << req << QString();
        // The camera already has this address and is itself in the list of cameras, yet the
        // expected reason is the unreachable subnet, not an address conflict. Without
        // bOutsideSubnet, keeping the old address is no exception.
        QTest::newRow("its own address again, outside the subnet")
            << cam2 << Static("203.0.113.130", "255.255.255.128") << QStringLiteral("unreachable");

        StructDeviceInfo usb;
        usb.nDeviceID = 7;
        usb.nTLayerType = MV_USB_DEVICE;
        usb.stDevInfo.nTLayerType = MV_USB_DEVICE;
        QTest::newRow("USB camera") << usb << Static("192.0.2.130", "255.255.255.0") << QStringLiteral("only a GigE");
        // A copy of camera 2 with one field changed, combined with a request that is accepted for
        // camera 2 itself, so the refusal can come only from that field.
        StructDeviceInfo remote = cam2;
        remote.bRemoteDevice = true;
        QTest::newRow("added by address") << remote << Static("192.0.2.130", "255.255.255.0")
                                          << QStringLiteral("added by address");
        StructDeviceInfo noHost = cam2;
        noHost.stHostNetInfo.bHostNetFound = false;
        QTest::newRow("no host interface") << noHost << Static("192.0.2.130", "255.255.255.0")
                                           << QStringLiteral("no host interface");
        QTest::newRow("0.0.0.0") << cam2 << Static("0.0.0.0", "255.255.255.0") << QStringLiteral("DHCP");
        QTest::newRow("limited broadcast") << cam2 << Static("255.255.255.255", "255.255.255.0")
                                           << QStringLiteral("broadcast address");
        QTest::newRow("multicast") << cam2 << Static("239.192.0.10", "255.255.255.0") << QStringLiteral("multicast");
        QTest::newRow("loopback") << cam2 << Static("127.0.0.5", "255.0.0.0") << QStringLiteral("loopback");
        QTest::newRow("reserved") << cam2 << Static("240.0.0.5", "255.255.255.0") << QStringLiteral("reserved");
        QTest::newRow("network address") << cam2 << Static("192.0.2.0", "255.255.255.0")
                                         << QStringLiteral("network address of 192.0.2.0/24");
        QTest::newRow("subnet's broadcast") << cam2 << Static("192.0.2.255", "255.255.255.0")
                                            << QStringLiteral("broadcast address of 192.0.2.0/24");
        // 127 has all seven host bits of a /25 set, so it is the broadcast address there, while in
        // the host's /24 it would be an ordinary address. The mask of the request decides, not the
        // host's.
        QTest::newRow("broadcast of a smaller new subnet")
            << cam2 << Static("192.0.2.127", "255.255.255.128") << QStringLiteral("broadcast address of 192.0.2.0/25");
        QTest::newRow("this host's address") << cam2 << Static("192.0.2.1", "255.255.255.0")
                                             << QStringLiteral("address of this host");
        // This address is also outside the subnet of the camera's link, but the reason must name
        // the conflict with the host, so that finding takes precedence over "unreachable".
        QTest::newRow("this host's other link") << cam2 << Static("198.51.100.1", "255.255.255.0")
                                                << QStringLiteral("address of this host");
        QTest::newRow("another camera's address") << cam2 << Static("192.0.2.11", "255.255.255.0")
                                                  << QStringLiteral("address of camera 1");
        QTest::newRow("mask with a hole") << cam2 << Static("192.0.2.130", "255.0.255.0") << QStringLiteral("contiguous");
        // Both /32 and /0 count as contiguous in masks_data(), so the contiguity test alone does
        // not turn them away; their length has to be refused separately.
        QTest::newRow("mask /32") << cam2 << Static("192.0.2.130", "255.255.255.255") << QStringLiteral("/32");
        QTest::newRow("mask /0") << cam2 << Static("192.0.2.130", "0.0.0.0") << QStringLiteral("/0");
        QTest::newRow("gateway outside the new subnet")
            << cam2 << Static("192.0.2.130", "255.255.255.0", "198.51.100.1") << QStringLiteral("outside the new subnet");
        QTest::newRow("gateway is the camera") << cam2 << Static("192.0.2.130", "255.255.255.0", "192.0.2.130")
                                               << QStringLiteral("own new address");
        QTest::newRow("gateway is the broadcast") << cam2 << Static("192.0.2.130", "255.255.255.0", "192.0.2.255")
                                                  << QStringLiteral("broadcast");
        QTest::newRow("outside the host's subnet") << cam2 << Static("10.1.2.3", "255.0.0.0")
                                                   << QStringLiteral("unreachable");
        req = StructForceIpRequest();
        req.bDhcp = true;
        req.nIp = Ip("192.0.2.130");
        QTest::newRow("DHCP with an address") << cam2 << req << QStringLiteral("takes no address");

        // Three rows for each status: refused, accepted with bEvenIfInUse, and refused for DHCP
        // without that flag. The status word in the row name keeps the names distinct.
        for (unsigned int nStatus : {unsigned(GigETaken), unsigned(GigEMulticast)}) {
            StructDeviceInfo inUse = cam2;
            inUse.nAccessStatus = nStatus;
            const QByteArray word = AccessStatusWord(int(nStatus)).toLatin1();
            QTest::newRow(("in use: " + word).constData()) << inUse << Static("192.0.2.130", "255.255.255.0")
                                                          << QStringLiteral("in use by another application");
            req = Static("192.0.2.130", "255.255.255.0");
            req.bEvenIfInUse = true;
            QTest::newRow(("in use, asked for: " + word).constData()) << inUse << req << QString();
            // The fresh request also drops bEvenIfInUse from the row before; with it left set,
            // this row would no longer show that going back to DHCP is held to the in-use check.
            req = StructForceIpRequest();
            req.bDhcp = true;
            QTest::newRow(("in use, back to DHCP: " + word).constData()) << inUse << req
                                                                         << QStringLiteral("in use by another application");
        }
    }

    void requestChecked()
    {
        QFETCH(StructDeviceInfo, dev);
        QFETCH(StructForceIpRequest, request);
        QFETCH(QString, reasonHolds);
        const QString strReason = ForceIpProblem(dev, request, NetWorks(), Cameras());
        // The empty case needs its own branch: every string contains the empty string, so
        // contains() would pass whatever reason came back. The reason is also the failure message,
        // to show what was returned.
        if (reasonHolds.isEmpty())
            QVERIFY2(strReason.isEmpty(), qPrintable(strReason));
        else
            QVERIFY2(strReason.contains(reasonHolds), qPrintable(strReason));
    }

    void masks_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("contiguous");
        QTest::newRow("/24") << "255.255.255.0" << true;
        QTest::newRow("/0") << "0.0.0.0" << true;
        QTest::newRow("/32") << "255.255.255.255" << true;
        QTest::newRow("/17") << "255.255.128.0" << true;
        QTest::newRow("hole") << "255.0.255.0" << false;
        QTest::newRow("low bit") << "0.0.0.1" << false;
        // 253 is 11111101 in binary: a single zero with a one below it, the smallest hole a mask
        // can have.
        QTest::newRow("one missing") << "255.255.255.253" << false;
    }

    void masks()
    {
        QFETCH(QString, mask);
        QFETCH(bool, contiguous);
        quint32 nMask = 0;
        // A failed parse ends the test here. Otherwise nMask could still be 0, which counts as
        // contiguous, and a mistyped row might pass.
        QVERIFY(Ipv4FromText(mask, nMask));
        QCOMPARE(IsContiguousMask(nMask), contiguous);
    }

    void outcomeWords()
    {
        QCOMPARE(ForceIpOutcomeWord(ForceIpDone), QStringLiteral("done"));
        QCOMPARE(ForceIpOutcomeWord(ForceIpNoAnswer), QStringLiteral("no answer"));
        QCOMPARE(ForceIpOutcomeWord(ForceIpRefused), QStringLiteral("refused"));
        QCOMPARE(ForceIpOutcomeWord(ForceIpNotSent), QStringLiteral("not sent"));
        // 9 is none of the four outcomes above and must still give a word.
        QCOMPARE(ForceIpOutcomeWord(9), QStringLiteral("unknown"));
    }

    // The camera's own host part first where it is free, then upward from the host's
    // address, skipping this host's and every listed camera's addresses; then below.
    void proposalOrder_data()
    {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("own host part") << "203.0.113.130" << "192.0.2.1" << "255.255.255.0"
                                       << QStringList{"192.0.2.130", "192.0.2.2", "192.0.2.3"};
        QTest::newRow("own host part is another camera's") << "10.0.0.11" << "192.0.2.1" << "255.255.255.0"
                                                           << QStringList{"192.0.2.2", "192.0.2.3", "192.0.2.4"};
        QTest::newRow("own host part is the host's") << "10.0.0.1" << "192.0.2.1" << "255.255.255.0"
                                                     << QStringList{"192.0.2.2", "192.0.2.3", "192.0.2.4"};
        QTest::newRow("own host part is the network") << "10.0.0.0" << "192.0.2.1" << "255.255.255.0"
                                                      << QStringList{"192.0.2.2", "192.0.2.3", "192.0.2.4"};
        // A /30 around .253 has .252 as network and .255 as broadcast address. With the host on
        // .253 only .254 is left, so one address comes back although three are asked for.
        QTest::newRow("host at the top: from the start")
            << "10.0.0.0" << "192.0.2.253" << "255.255.255.252" << QStringList{"192.0.2.254"};
        // Upward from .9 comes .10, then .11 is passed over because camera 1 holds it, then .12
        // and .13. The camera's own host part is 0, the network address, so it proposes nothing.
        QTest::newRow("skips the camera on the way") << "10.0.0.0" << "192.0.2.9" << "255.255.255.0"
                                                     << QStringList{"192.0.2.10", "192.0.2.12", "192.0.2.13"};
        QTest::newRow("a /31 has no room") << "10.0.0.0" << "192.0.2.1" << "255.255.255.254" << QStringList();
    }

    void proposalOrder()
    {
        QFETCH(QString, camera);
        QFETCH(QString, host);
        QFETCH(QString, mask);
        QFETCH(QStringList, expected);
        StructDeviceInfo dev = GigECamera(2, camera.toLatin1().constData(), host.toLatin1().constData(), GigEWrongSubnet);
        dev.stHostNetInfo.nHostMask = Ip(mask.toLatin1().constData());
        QVector<StructNetWork> vecNetWorks = NetWorks();
        vecNetWorks[0].vecAddress[0].nIp = dev.stHostNetInfo.nHostIp;
        const QVector<quint32> vecFound = AddressProposal::Candidates(dev, vecNetWorks, Cameras(), 3);
        QStringList listFound;
        // Compared as text so that a failure shows dotted addresses instead of plain numbers.
        for (quint32 nIp : vecFound)
            listFound << Ipv4Text(nIp);
        QCOMPARE(listFound, expected);
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestForceIpCheck)
#include "tst_force_ip_check.moc"
