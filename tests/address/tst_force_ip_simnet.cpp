// ForceIp and ProposeIp through the library with our SDK, against the simulated network's
// cameras (Aravis's fake cameras with their FORCEIP responders; run by run-in-simnet.sh):
// every outcome, the datagrams on the wire of each link (dumpcap, decoded by tshark's GVCP
// dissector), the persistent registers and the DHCP hand-back, control given back on
// every path, two cameras with one address on two links, and the camera's ID and status
// in the cycles after.
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QtTest>

#include <memory>

#include "DeviceEnumMng/DeviceEnumMng.h"
#include "DeviceEnumMng/DeviceEnumText.h"
#include "SimnetEnv.h"
#include "TestApplication.h"

using namespace DeviceEnumText;

namespace {

// A capture of the GVCP datagrams on one of the host's links, read back through tshark.
class Capture
{
public:
    Capture(const QString& strInterface, const QString& strFile) : m_strFile(strFile)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("dumpcap"), {"-i", strInterface, "-f", "udp port 3956", "-w", strFile, "-q"});
    }
    ~Capture() { Stop(); }

    bool WaitStarted()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            m_process.waitForReadyRead(100);
            m_strOutput += QString::fromLocal8Bit(m_process.readAll());
            if (m_strOutput.contains(QLatin1String("Capturing on"))) {
                // dumpcap says so a moment before its filter is in place.
                QThread::msleep(500);
                return true;
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // The datagrams just sent are written before dumpcap ends.
        QThread::msleep(300);
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

    // Lines of tshark's fields output for the frames that pass the display filter.
    QStringList Fields(const QString& strFilter, const QStringList& listFields) const
    {
        QStringList args{"-r", m_strFile, "-Y", strFilter, "-T", "fields"};
        for (const QString& field : listFields)
            args << "-e" << field;
        QProcess tshark;
        tshark.start(QStringLiteral("tshark"), args);
        tshark.waitForFinished(30000);
        const QString strOut = QString::fromLocal8Bit(tshark.readAllStandardOutput()).trimmed();
        return strOut.isEmpty() ? QStringList() : strOut.split(QLatin1Char('\n'));
    }

    int Count(const QString& strFilter) const { return Fields(strFilter, {"frame.number"}).size(); }

    QString File() const { return m_strFile; }

private:
    QString m_strFile;
    QProcess m_process;
    QString m_strOutput;
};

// A register of the camera at nIp, read with the simulated network's own client.
bool ReadRegister(const SimnetEnv& env, quint32 nIp, quint32 nAddress, quint32& nValue)
{
    QProcess read;
    read.start(env.Value("SIMNET_GVCP_CONTROL"),
               {"read", Ipv4Text(nIp), QStringLiteral("0x%1").arg(nAddress, 4, 16, QLatin1Char('0'))});
    if (!read.waitForFinished(10000) || read.exitCode() != 0)
        return false;
    bool bOk = false;
    nValue = QString::fromLatin1(read.readAllStandardOutput()).trimmed().toUInt(&bOk, 16);
    return bOk;
}

// nft in a camera's namespace (the test's own rules in a table of their own).
bool CameraNft(const SimCamera& cam, const QString& strRules)
{
    QProcess nft;
    nft.start(QStringLiteral("ip"), {"netns", "exec", QStringLiteral("%1-c%2").arg(qEnvironmentVariable("SIMNET_NAME")).arg(cam.nId),
                                     "nft", "-f", "-"});
    nft.write(strRules.toLatin1());
    nft.closeWriteChannel();
    return nft.waitForFinished(10000) && nft.exitCode() == 0;
}

const char* const kDropTable = "table inet forceiptest\ndelete table inet forceiptest\n";

} // namespace

class TestForceIpSimnet : public QObject
{
    Q_OBJECT

    SimnetEnv m_env;
    std::unique_ptr<QDeviceEnumMng> m_pMng;
    QMap<QString, StructDeviceInfo> m_mapBySerial; // the latest record of each camera
    QMap<QString, QString> m_mapSignal;            // and the signal that brought it
    QTemporaryDir m_dir;

    bool Cycle()
    {
        QSignalSpy end(m_pMng.get(), &QDeviceEnumMng::SigEndEnumThread);
        m_pMng->Refresh();
        return end.wait(20000);
    }

    StructDeviceInfo Record(const SimCamera& cam) const { return m_mapBySerial.value(cam.strSerial); }

    SimCamera Camera(int nId)
    {
        for (const SimCamera& cam : m_env.Cameras())
            if (cam.nId == nId)
                return cam;
        return SimCamera();
    }

    QString LinkInterface(int nLink) const { return m_env.Value(QStringLiteral("SIMNET_LINK%1_IF").arg(nLink)); }

    StructForceIpResult Force(long nDeviceID, const StructForceIpRequest& req)
    {
        QSignalSpy result(m_pMng.get(), &QDeviceEnumMng::SigForceIpResult);
        QElapsedTimer timer;
        timer.start();
        m_pMng->ForceIp(nDeviceID, req);
        // The call returns at once; the outcome follows by the signal.
        const qint64 nCallMs = timer.elapsed();
        if (nCallMs > 20)
            qWarning("ForceIp took %lld ms to return", nCallMs);
        if (!result.wait(15000) || result.isEmpty())
            return StructForceIpResult();
        return result.takeFirst().at(0).value<StructForceIpResult>();
    }

    // Captures on both links around one ForceIp.
    StructForceIpResult ForceCaptured(long nDeviceID, const StructForceIpRequest& req, const QString& strTag,
                                      std::unique_ptr<Capture> (&captures)[2])
    {
        for (int l = 0; l < 2; ++l) {
            captures[l].reset(new Capture(LinkInterface(l + 1), m_dir.filePath(QStringLiteral("%1-link%2.pcapng").arg(strTag).arg(l + 1))));
            if (!captures[l]->WaitStarted())
                return StructForceIpResult();
        }
        const StructForceIpResult result = Force(nDeviceID, req);
        for (auto& capture : captures)
            capture->Stop();
        return result;
    }

private slots:
    void initTestCase()
    {
        QString strError;
        if (!m_env.Load(strError))
            QSKIP(qPrintable(strError));
        QVERIFY(m_dir.isValid());
        qputenv("SIMNET_NAME", m_env.Value("SIMNET_NAME").toLatin1());
        m_pMng.reset(new QDeviceEnumMng);
        auto keep = [this](const char* szSignal) {
            return [this, szSignal](QVariant v) {
                const StructDeviceInfo dev = v.value<StructDeviceInfo>();
                m_mapBySerial[SerialNumber(dev)] = dev;
                m_mapSignal[SerialNumber(dev)] = QLatin1String(szSignal);
            };
        };
        connect(m_pMng.get(), &QDeviceEnumMng::SigNewDevice, this, keep("new"));
        connect(m_pMng.get(), &QDeviceEnumMng::SigUpdateDeviceInfo, this, keep("update"));
        m_pMng->setEnumDeviceType(MV_GIGE_DEVICE);
        QVERIFY(Cycle());
        for (const QString& role : {"free", "taken", "othersubnet"})
            QVERIFY2(Record(m_env.OnlyCamera(role)).nDeviceID >= 0, qPrintable(role));
    }

    // One camera per row, so that the rows stay apart. FORCEIP leaves through the camera's
    // host interface only (its link's capture has it, the other link's not), or not at all
    // when the request is bad.
    void outcomes_data()
    {
        QTest::addColumn<int>("camera");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("evenIfInUse");
        QTest::addColumn<bool>("dropForceIp");
        QTest::addColumn<uint>("outcome");
        QTest::addColumn<QString>("reasonHolds");
        QTest::newRow("not sent: another camera's address") << 1 << "192.0.2.12/24" << false << false
                                                            << uint(ForceIpNotSent) << "address of camera";
        QTest::newRow("not sent: camera in use") << 2 << "192.0.2.42/24" << false << false << uint(ForceIpNotSent)
                                                 << "in use by another application";
        QTest::newRow("refused: camera in use, asked for") << 2 << "192.0.2.42/24" << true << false
                                                           << uint(ForceIpRefused) << "0x8006";
        QTest::newRow("no answer: FORCEIP lost") << 4 << "198.51.100.44/24" << false << true << uint(ForceIpNoAnswer)
                                                 << "did not answer at 198.51.100.44";
    }

    void outcomes()
    {
        QFETCH(int, camera);
        QFETCH(QString, address);
        QFETCH(bool, evenIfInUse);
        QFETCH(bool, dropForceIp);
        QFETCH(uint, outcome);
        QFETCH(QString, reasonHolds);
        const SimCamera cam = Camera(camera);
        const StructDeviceInfo before = Record(cam);
        QVERIFY(before.nDeviceID >= 0);
        if (dropForceIp)
            QVERIFY(CameraNft(cam, QString::fromLatin1(kDropTable) +
                                       "table inet forceiptest {\n chain in {\n  type filter hook input priority 0;\n"
                                       "  udp dport 3956 @th,80,16 0x0004 drop\n }\n}\n"));
        StructForceIpRequest req;
        req.nIp = SimnetEnv::ParseIp(address.section('/', 0, 0));
        req.nNetmask = 0xFFFFFF00u;
        req.bEvenIfInUse = evenIfInUse;
        std::unique_ptr<Capture> captures[2];
        const StructForceIpResult result = ForceCaptured(before.nDeviceID, req, QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').replace(':', '_'), captures);
        if (dropForceIp)
            QVERIFY(CameraNft(cam, QString::fromLatin1(kDropTable)));
        QCOMPARE(result.nDeviceID, long(before.nDeviceID));
        QVERIFY2(result.nOutcome == outcome, qPrintable(ForceIpOutcomeWord(result.nOutcome) + ": " + result.strReason));
        QVERIFY2(result.strReason.contains(reasonHolds), qPrintable(result.strReason));
        if (outcome == ForceIpNoAnswer)
            // It waited its whole time (3 s) and says so; an upper bound only against a wait
            // that never ends.
            QVERIFY2(result.nWaitedMs >= 2900 && result.nWaitedMs <= 3000 + 3000, qPrintable(QString::number(result.nWaitedMs)));

        const QString strForceIp = QStringLiteral("gvcp.cmd.command == 0x0004");
        const int nOwn = captures[cam.nLink - 1]->Count(strForceIp);
        const int nOther = captures[2 - cam.nLink]->Count(strForceIp);
        if (outcome == ForceIpNotSent) {
            QCOMPARE(nOwn, 0);
        } else {
            QVERIFY2(nOwn >= 1, "FORCEIP not seen on the camera's link");
            // Sent to the camera's MAC, as a broadcast.
            const QStringList fields = captures[cam.nLink - 1]->Fields(strForceIp, {"ip.dst", "gvcp.cmd.forceip.macaddress"});
            QVERIFY2(fields.first().startsWith(QLatin1String("255.255.255.255\t")), qPrintable(fields.first()));
            QVERIFY2(fields.first().toUpper().endsWith(CameraMacText(before)), qPrintable(fields.first()));
        }
        QCOMPARE(nOther, 0);

        // Nothing moved: the camera stays where it was.
        QVERIFY(Cycle());
        QCOMPARE(Record(cam).stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp, before.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp);
        QCOMPARE(Record(cam).nDeviceID, before.nDeviceID);
    }

    // An address that something on the link answers by ARP is not proposed (the router
    // takes the camera's own host part for a moment); nor is anything else the rule
    // leaves out: the next address above the host's that nothing answers comes instead.
    void proposalSkipsAnAddressInUse()
    {
        const SimCamera cam = m_env.OnlyCamera("othersubnet");
        const quint32 nOwn = (m_env.LinkIp(cam.nLink) & 0xFFFFFF00u) | (cam.nIp & 0xFFu);
        const QString strRouter = m_env.Value("SIMNET_ROUTER_NS");
        QVERIFY(!strRouter.isEmpty());
        const QString strRouterIf = strRouter + QLatin1Char('1');
        auto ip = [](const QStringList& args) { return QProcess::execute(QStringLiteral("ip"), args) == 0; };
        QVERIFY(ip({"-n", strRouter, "addr", "add", Ipv4Text(nOwn) + "/24", "dev", strRouterIf}));
        QSignalSpy proposed(m_pMng.get(), &QDeviceEnumMng::SigIpProposal);
        m_pMng->ProposeIp(Record(cam).nDeviceID);
        const bool bAnswered = proposed.wait(5000);
        QVERIFY(ip({"-n", strRouter, "addr", "del", Ipv4Text(nOwn) + "/24", "dev", strRouterIf}));
        // The host remembers the answer for a while, as SendARP reports remembered answers
        // on Windows too: forgotten here, so that the next test finds the address free.
        QVERIFY(ip({"neigh", "flush", "to", Ipv4Text(nOwn), "dev", LinkInterface(cam.nLink)}));
        QVERIFY(bAnswered);
        const StructIpProposal proposal = proposed.takeFirst().at(0).value<StructIpProposal>();
        QVERIFY2(proposal.bFound, qPrintable(proposal.strReason));
        QCOMPARE(Ipv4Text(proposal.nIp), Ipv4Text(m_env.LinkIp(cam.nLink) + 1));
    }

    // The wrong-subnet camera gets the proposed address (its own host part in the host's
    // subnet), keeps its ID, and its status follows; a peer we did not write sees it there.
    void wrongSubnetCameraFixed()
    {
        const SimCamera cam = m_env.OnlyCamera("othersubnet");
        const StructDeviceInfo before = Record(cam);
        QCOMPARE(before.nAccessStatus, uint(GigEWrongSubnet));

        QSignalSpy proposed(m_pMng.get(), &QDeviceEnumMng::SigIpProposal);
        QElapsedTimer timer;
        timer.start();
        m_pMng->ProposeIp(before.nDeviceID);
        QVERIFY(proposed.wait(5000));
        // Its bound (1.5 s) is the worker's own deadline; the time is printed, not checked.
        qInfo("proposal answered after %lld ms", timer.elapsed());
        const StructIpProposal proposal = proposed.takeFirst().at(0).value<StructIpProposal>();
        QVERIFY2(proposal.bFound, qPrintable(proposal.strReason));
        const quint32 nLinkIp = m_env.LinkIp(cam.nLink);
        QCOMPARE(proposal.nIp, (nLinkIp & 0xFFFFFF00u) | (cam.nIp & 0xFFu));
        QCOMPARE(proposal.nNetmask, 0xFFFFFF00u);

        StructForceIpRequest req;
        req.nIp = proposal.nIp;
        req.nNetmask = proposal.nNetmask;
        std::unique_ptr<Capture> captures[2];
        const StructForceIpResult result = ForceCaptured(before.nDeviceID, req, "fixed", captures);
        QVERIFY2(result.nOutcome == ForceIpDone, qPrintable(result.strReason));
        QVERIFY(result.strReason.isEmpty());
        QVERIFY(result.nWaitedMs < 3000);
        // The acknowledge came from the new address.
        const QStringList acks = captures[cam.nLink - 1]->Fields("gvcp.ack && udp.srcport == 3956 && ip.src == " + Ipv4Text(req.nIp),
                                                                 {"gvcp.cmd.status"});
        QVERIFY2(!acks.isEmpty(), "no acknowledge from the new address");
        QCOMPARE(captures[2 - cam.nLink]->Count("gvcp.cmd.command == 0x0004"), 0);

        QVERIFY(Cycle());
        const StructDeviceInfo after = Record(cam);
        QCOMPARE(after.nDeviceID, before.nDeviceID);
        QCOMPARE(after.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp, req.nIp);
        QCOMPARE(after.nAccessStatus, uint(GigEFree));
        QCOMPARE(m_mapSignal.value(cam.strSerial), QStringLiteral("update"));

        QProcess arv;
        arv.start(QStringLiteral("arv-tool-0.8"), QStringList());
        QVERIFY(arv.waitForFinished(20000));
        const QString strListed = QString::fromLocal8Bit(arv.readAllStandardOutput());
        QVERIFY2(strListed.contains(QStringLiteral("%1 (%2)").arg(cam.strSerial, Ipv4Text(req.nIp))), qPrintable(strListed));
    }

    // Permanent, then back to DHCP: the registers hold what was asked, the capture decodes
    // without a malformed packet or an expert warning, control is given back each time.
    void permanentThenDhcp()
    {
        const SimCamera cam = m_env.OnlyCamera("free");
        const StructDeviceInfo before = Record(cam);
        StructForceIpRequest req;
        req.nIp = (m_env.LinkIp(cam.nLink) & 0xFFFFFF00u) | 61;
        req.nNetmask = 0xFFFFFF00u;
        req.nGateway = m_env.LinkIp(cam.nLink);
        req.bPersistent = true;
        std::unique_ptr<Capture> permanent[2];
        StructForceIpResult result = ForceCaptured(before.nDeviceID, req, "permanent", permanent);
        QVERIFY2(result.nOutcome == ForceIpDone, qPrintable(result.strReason));
        struct Expected { quint32 nRegister; quint32 nValue; };
        for (const Expected& e : {Expected{0x064C, req.nIp}, Expected{0x065C, req.nNetmask}, Expected{0x066C, req.nGateway},
                                  Expected{0x0014, 0x5u}, Expected{0x0A00, 0u}}) {
            quint32 nValue = 0xDEADu;
            QVERIFY(ReadRegister(m_env, req.nIp, e.nRegister, nValue));
            QVERIFY2(nValue == e.nValue, qPrintable(QStringLiteral("register 0x%1: 0x%2").arg(e.nRegister, 0, 16).arg(nValue, 0, 16)));
        }
        QVERIFY(Cycle());
        QCOMPARE(Record(cam).nDeviceID, before.nDeviceID);
        QCOMPARE(Record(cam).stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp, req.nIp);

        StructForceIpRequest dhcp;
        dhcp.bDhcp = true;
        std::unique_ptr<Capture> handBack[2];
        result = ForceCaptured(before.nDeviceID, dhcp, "dhcp", handBack);
        QVERIFY2(result.nOutcome == ForceIpDone, qPrintable(result.strReason));
        // The simulated DHCP service leases the camera its first address again.
        for (const Expected& e : {Expected{0x0014, 0x6u}, Expected{0x0A00, 0u}}) {
            quint32 nValue = 0xDEADu;
            QVERIFY(ReadRegister(m_env, cam.nIp, e.nRegister, nValue));
            QVERIFY2(nValue == e.nValue, qPrintable(QStringLiteral("register 0x%1: 0x%2").arg(e.nRegister, 0, 16).arg(nValue, 0, 16)));
        }
        QVERIFY(Cycle());
        QCOMPARE(Record(cam).nDeviceID, before.nDeviceID);
        QCOMPARE(Record(cam).stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp, cam.nIp);

        // tshark's GVCP dissector reads every datagram between the host and the camera in
        // both captures: the commands and fields as the closing note lists them, no
        // malformed packet, no expert warning. (The other cameras' answers to the
        // confirming discovery are left out: the dissector reads a user-defined name that
        // fills its 16 bytes, as the fake camera sends it, as malformed.)
        const QString strOurs = QStringLiteral("(eth.src == %1 || eth.src == %2)")
                                    .arg(m_env.Value(QStringLiteral("SIMNET_LINK%1_MAC").arg(cam.nLink)).toLower(),
                                         MacText(cam.nMacHigh, cam.nMacLow).toLower());
        for (auto* pCapture : {permanent[cam.nLink - 1].get(), handBack[cam.nLink - 1].get()}) {
            QVERIFY(pCapture->Count(strOurs + " && gvcp") >= 4);
            QCOMPARE(pCapture->Count(strOurs + " && _ws.malformed"), 0);
            QCOMPARE(pCapture->Count(strOurs + " && _ws.expert.severity >= 6291456"), 0); // warning and above
            const QStringList decoded = pCapture->Fields(strOurs + " && gvcp", {"ip.src", "ip.dst", "gvcp.cmd.command", "gvcp.ack",
                                                                  "gvcp.cmd.status", "gvcp.cmd.forceip.macaddress",
                                                                  "gvcp.cmd.forceip.ip", "gvcp.cmd.forceip.subnetmask",
                                                                  "gvcp.cmd.forceip.defaultgateway",
                                                                  "gvcp.cmd.writereg.bootstrapregister", "gvcp.cmd.writereg.data"});
            QVERIFY(decoded.size() >= 4);
            qInfo("%s:\n%s", qPrintable(QFileInfo(pCapture->File()).fileName()), qPrintable(decoded.join('\n')));
        }
    }

    // Control is given back when a write gets no answer half-way; a camera that another
    // client controls is not taken at all and stays with that client.
    void controlGivenBackOnEveryPath()
    {
        const SimCamera cam = Camera(4);
        const StructDeviceInfo before = Record(cam);
        // Only the host's write is lost: the camera's own setup after its move writes the
        // register too.
        QVERIFY(CameraNft(cam, QString::fromLatin1(kDropTable) +
                                   QStringLiteral("table inet forceiptest {\n chain in {\n  type filter hook input priority 0;\n"
                                                  "  ip saddr %1 udp dport 3956 @th,80,16 0x0082 @th,128,32 0x066C drop\n }\n}\n")
                                       .arg(Ipv4Text(m_env.LinkIp(cam.nLink)))));
        StructForceIpRequest req;
        req.nIp = (m_env.LinkIp(cam.nLink) & 0xFFFFFF00u) | 64;
        req.nNetmask = 0xFFFFFF00u;
        req.bPersistent = true;
        StructForceIpResult result = Force(before.nDeviceID, req);
        QVERIFY(CameraNft(cam, QString::fromLatin1(kDropTable)));
        QVERIFY2(result.nOutcome == ForceIpNoAnswer, qPrintable(result.strReason));
        QVERIFY2(result.strReason.contains("persistent gateway") && result.strReason.contains("persistent address, persistent mask")
                     && result.strReason.contains("until it restarts"),
                 qPrintable(result.strReason));
        quint32 nPrivilege = 0xDEADu, nBits = 0xDEADu;
        QVERIFY(ReadRegister(m_env, req.nIp, 0x0A00, nPrivilege));
        QCOMPARE(nPrivilege, 0u);
        QVERIFY(ReadRegister(m_env, req.nIp, 0x0014, nBits));
        QCOMPARE(nBits, 0x6u); // the bits were not touched: the half-written registers are not used

        // The multicast camera's other client holds control: nothing is taken from it.
        const SimCamera held = m_env.OnlyCamera("multicast");
        StructForceIpRequest dhcp;
        dhcp.bDhcp = true;
        dhcp.bEvenIfInUse = true;
        result = Force(Record(held).nDeviceID, dhcp);
        QVERIFY2(result.nOutcome == ForceIpRefused && result.strReason.contains("another application holds control"),
                 qPrintable(result.strReason));
        QVERIFY(ReadRegister(m_env, held.nIp, 0x0A00, nPrivilege));
        QCOMPARE(nPrivilege, 2u);
    }

    // The simulated camera as a real one: a write from a client while another client holds
    // control is refused with access denied (Aravis's fake camera alone gives no answer);
    // reads still work.
    void simulatedCameraRefusesWritesWhileHeld()
    {
        const SimCamera held = m_env.OnlyCamera("taken");
        QUdpSocket socket;
        QVERIFY(socket.bind(QHostAddress(m_env.LinkIp(held.nLink)), 0));
        auto exchange = [&](const QByteArray& request, QByteArray& answer) {
            socket.writeDatagram(request, QHostAddress(held.nIp), 3956);
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 2000) {
                if (socket.waitForReadyRead(100) || socket.hasPendingDatagrams()) {
                    answer.resize(int(socket.pendingDatagramSize()));
                    socket.readDatagram(answer.data(), answer.size());
                    if (answer.size() >= 8 && answer.mid(6, 2) == request.mid(6, 2))
                        return true;
                }
            }
            return false;
        };
        // WRITEREG 0x064C = 192.0.2.99, id 0x7001; READREG 0x064C, id 0x7002.
        const QByteArray write = QByteArray::fromHex("4201008200087001" "0000064c" "c0000263");
        const QByteArray read = QByteArray::fromHex("4201008000047002" "0000064c");
        QByteArray answer;
        QVERIFY(exchange(write, answer));
        QCOMPARE(answer.left(4).toHex(), QByteArray("80060083"));
        QVERIFY(exchange(read, answer));
        QCOMPARE(answer.left(8).toHex(), QByteArray("0000008100047002"));
        QCOMPARE(answer.mid(8).toHex(), QByteArray("00000000")); // not written
    }

    // Two cameras with one address on two links (as fresh from the factory): each is fixed
    // through its own link, and the other link sees no FORCEIP of it.
    void sameAddressOnTwoLinks()
    {
        const SimCamera first = Camera(1), second = Camera(4);
        QString strError;
        for (const SimCamera& cam : {first, second})
            QVERIFY2(m_env.Run({"move-camera", m_env.Value("SIMNET_NAME"), QString::number(cam.nId), "10.10.0.10", "24",
                                "0.0.0.0", "6,0,0,0"},
                               strError),
                     qPrintable(strError));
        QVERIFY(Cycle());
        QVERIFY(Cycle());
        for (const SimCamera& cam : {first, second}) {
            QCOMPARE(Record(cam).stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp, SimnetEnv::ParseIp("10.10.0.10"));
            QCOMPARE(Record(cam).nAccessStatus, uint(GigEWrongSubnet));
        }
        for (const SimCamera& cam : {first, second}) {
            const StructDeviceInfo before = Record(cam);
            StructForceIpRequest req;
            req.nIp = (m_env.LinkIp(cam.nLink) & 0xFFFFFF00u) | 71;
            req.nNetmask = 0xFFFFFF00u;
            std::unique_ptr<Capture> captures[2];
            const StructForceIpResult result = ForceCaptured(before.nDeviceID, req, QStringLiteral("twin%1").arg(cam.nId), captures);
            QVERIFY2(result.nOutcome == ForceIpDone, qPrintable(result.strReason));
            QVERIFY(captures[cam.nLink - 1]->Count("gvcp.cmd.command == 0x0004") >= 1);
            QCOMPARE(captures[2 - cam.nLink]->Count("gvcp.cmd.command == 0x0004"), 0);
        }
        QVERIFY(Cycle());
        for (const SimCamera& cam : {first, second}) {
            QCOMPARE(Record(cam).stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp, (m_env.LinkIp(cam.nLink) & 0xFFFFFF00u) | 71);
            QCOMPARE(Record(cam).nAccessStatus, uint(GigEFree));
        }
    }
};

DEM_TEST_MAIN(TestForceIpSimnet)
#include "tst_force_ip_simnet.moc"
