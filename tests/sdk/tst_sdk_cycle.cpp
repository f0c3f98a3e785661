// Whole cycles of the library with our SDK in place, against Aravis's fake cameras in a
// simulated network (run by run-in-simnet.sh): statuses through Refresh, a routed camera
// added by address, a camera that stops and comes back with its former ID, an unanswering
// remote device within the SDK's time-out, two cameras with one address on two links, and
// no descriptor left open.
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

#include "CameraSdk.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "DiscoveryWait.h"
#include "GvcpSocket.h"
#include "SdkTestSupport.h"
#include "SimnetEnv.h"
#include "SimnetHost.h"
#include "TestApplication.h"
#include "PeerLinks.h"

namespace {

struct Event
{
    QString strSignal;
    StructDeviceInfo stDevice;
};

// Device signals of one cycle, in arrival order.
class CycleLog : public QObject
{
public:
    explicit CycleLog(QDeviceEnumMng* pMng)
    {
        auto add = [this](const char* name) {
            return [this, name](QVariant v) { events.append(Event{name, v.value<StructDeviceInfo>()}); };
        };
        connect(pMng, &QDeviceEnumMng::SigNewDevice, this, add("New"));
        connect(pMng, &QDeviceEnumMng::SigUpdateDeviceInfo, this, add("Update"));
        connect(pMng, &QDeviceEnumMng::SigDeleteDevice, this, add("Delete"));
    }

    QList<Event> For(const SimCamera& cam, const QString& strSignal = QString()) const
    {
        QList<Event> result;
        for (const Event& e : events)
            if (e.stDevice.stDevInfo.nMacAddrHigh == cam.nMacHigh && e.stDevice.stDevInfo.nMacAddrLow == cam.nMacLow &&
                (strSignal.isEmpty() || e.strSignal == strSignal))
                result.append(e);
        return result;
    }

    QList<Event> events;
};

} // namespace

class TestSdkCycle : public QObject
{
    Q_OBJECT

    SimnetEnv m_env;
    int m_nDescriptors = 0;
    std::unique_ptr<QDeviceEnumMng> m_pMng;
    QMap<int, int> m_mapIds; // simulated camera -> device ID of its first report
    long m_nRemoteId = -1;
    std::unique_ptr<CycleLog> m_pFirst; // the signals of the first cycle

    // One Refresh to its end signal; the device signals it brought, and its duration.
    bool Cycle(CycleLog& log, qint64* pMs = nullptr)
    {
        QSignalSpy end(m_pMng.get(), &QDeviceEnumMng::SigEndEnumThread);
        QElapsedTimer timer;
        timer.start();
        log.events.clear();
        m_pMng->Refresh();
        if (!end.wait(20000))
            return false;
        if (pMs != nullptr)
            *pMs = timer.elapsed();
        QCoreApplication::processEvents(); // device signals queued before the end signal
        return true;
    }

private slots:
    void initTestCase()
    {
        QString strError;
        if (!m_env.Load(strError))
            QFAIL(qPrintable(strError));
        m_nDescriptors = DescriptorsAfterFirstEnumeration();
        QVERIFY(m_nDescriptors >= 0);
        m_pMng.reset(new QDeviceEnumMng);
        m_pMng->setEnumDeviceType(MV_GIGE_DEVICE);
        m_pFirst.reset(new CycleLog(m_pMng.get()));
        qint64 nMs = 0;
        QVERIFY(Cycle(*m_pFirst, &nMs));
        m_pFirst->disconnect();
        qInfo("first cycle: %lld ms", nMs);
    }

    void cleanupTestCase()
    {
        m_pMng.reset();
        QCOMPARE(OpenDescriptors(), m_nDescriptors);
    }

    void firstCycleReportsStatuses_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<uint>("status");
        QTest::newRow("free") << "free" << 1u;
        QTest::newRow("held by the controller") << "taken" << 2u;
        QTest::newRow("outside the subnet") << "othersubnet" << 3u;
        QTest::newRow("held, streaming to a group") << "multicast" << 5u;
    }

    void firstCycleReportsStatuses()
    {
        QFETCH(QString, role);
        QFETCH(uint, status);
        const CycleLog& log = *m_pFirst;
        for (const SimCamera& cam : m_env.CamerasWithRole(role)) {
            const QList<Event> events = log.For(cam);
            QVERIFY2(events.size() == 1, qPrintable(QString("camera %1: %2 signals").arg(cam.nId).arg(events.size())));
            const StructDeviceInfo& dev = events.first().stDevice;
            QCOMPARE(events.first().strSignal, QString("New"));
            QCOMPARE(dev.nAccessStatus, status);
            QCOMPARE(dev.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp, cam.nIp);
            QCOMPARE(dev.stDevInfo.SpecialInfo.stGigEInfo.nNetExport, m_env.LinkIp(cam.nLink));
            QVERIFY(dev.stHostNetInfo.bHostNetFound);
            QCOMPARE(dev.stHostNetInfo.nHostIp, m_env.LinkIp(cam.nLink));
            if (status == 5 || status == 2) {
                QCOMPARE(dev.nGevSCDA, cam.nScda);
                QCOMPARE(dev.nGevSCPHostPort, cam.nPort);
            }
            QVERIFY(dev.nDeviceID >= 0);
            QVERIFY(!m_mapIds.values().contains(dev.nDeviceID));
            m_mapIds.insert(cam.nId, dev.nDeviceID);
        }
        QVERIFY(log.For(m_env.OnlyCamera("routed")).isEmpty());
    }

    // The routed camera is not found by broadcast but is tracked once added by address.
    void routedCameraAddedByAddress()
    {
        const SimCamera cam = m_env.OnlyCamera("routed");
        StructDeviceInfo dev;
        dev.nTLayerType = MV_GIGE_DEVICE;
        dev.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp = cam.nIp;
        CycleLog added(m_pMng.get());
        m_nRemoteId = m_pMng->AddRemoteDevice(dev);
        QVERIFY(m_nRemoteId >= 0);
        QVERIFY(!m_mapIds.values().contains(int(m_nRemoteId)));
        QCOMPARE(dev.nDeviceID, int(m_nRemoteId));
        QVERIFY(dev.bRemoteDevice);
        QCOMPARE(dev.nAccessStatus, 1u);
        QCOMPARE(dev.stDevInfo.nMacAddrLow, cam.nMacLow);
        QCOMPARE(dev.stDevInfo.SpecialInfo.stGigEInfo.nNetExport, m_env.LinkIp(1));
        QCOMPARE(added.For(cam, "New").size(), 1);

        CycleLog log(m_pMng.get());
        QVERIFY(Cycle(log));
        const QList<Event> events = log.For(cam);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().strSignal, QString("Update"));
        QCOMPARE(events.first().stDevice.nDeviceID, int(m_nRemoteId));
        QCOMPARE(events.first().stDevice.nAccessStatus, 1u);
    }

    // A stopped camera is reported deleted and comes back as new with its former ID; an
    // unanswering remote device costs the cycle no more than the SDK's time-out.
    void stoppedCamerasGoAndComeBack()
    {
        const SimCamera found = m_env.CamerasWithRole("free").last();
        const SimCamera remote = m_env.OnlyCamera("routed");
        QVERIFY(m_mapIds.contains(found.nId) && m_nRemoteId >= 0);
        const QString strName = m_env.Value("SIMNET_NAME");
        QString strError;
        for (const SimCamera& cam : {found, remote})
            QVERIFY2(m_env.Run({"stop-camera", strName, QString::number(cam.nId)}, strError), qPrintable(strError));

        CycleLog log(m_pMng.get());
        qint64 nMs = 0;
        QVERIFY(Cycle(log, &nMs));
        qInfo("cycle with two stopped cameras: %lld ms", nMs);
        // The remote device, asked directly, is gone at once.
        QList<Event> events = log.For(remote);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().strSignal, QString("Delete"));
        QCOMPARE(events.first().stDevice.nDeviceID, int(m_nRemoteId));
        // Discovery wait, one silent unicast request, and the probes of the others.
        QVERIFY2(nMs <= mvgige::DiscoveryWaitMs() + mvgige::kRequestTimeoutMs * mvgige::kRequestAttempts + 1500,
                 qPrintable(QString::number(nMs)));
        // The found camera stays listed, as it was, for at most a second after its last
        // answer; then it is reported gone once.
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            events = log.For(found);
            QCOMPARE(events.size(), 1);
            if (events.first().strSignal == "Delete")
                break;
            QCOMPARE(events.first().strSignal, QString("Update"));
            QCOMPARE(events.first().stDevice.nAccessStatus, 1u);
            QVERIFY2(timer.elapsed() < 1500 + kSlackMs, "the stopped camera is still listed");
            QTest::qWait(100);
            QVERIFY(Cycle(log));
        }
        QCOMPARE(events.first().stDevice.nDeviceID, m_mapIds.value(found.nId));

        for (const SimCamera& cam : {found, remote})
            QVERIFY2(m_env.Run({"start-camera", strName, QString::number(cam.nId)}, strError), qPrintable(strError));
        QVERIFY(Cycle(log));
        events = log.For(found);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().strSignal, QString("New"));
        QCOMPARE(events.first().stDevice.nDeviceID, m_mapIds.value(found.nId));
        QCOMPARE(events.first().stDevice.nAccessStatus, 1u);
        events = log.For(remote);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().strSignal, QString("Update"));
        QCOMPARE(events.first().stDevice.nDeviceID, int(m_nRemoteId));
    }

    // Cameras that answer discovery but no register read cost a cycle one request
    // time-out chain in all, not two per camera, and leave every other status as it was.
    void camerasSilentToReadsCostOneTimeout()
    {
        const QString strName = m_env.Value("SIMNET_NAME");
        const QList<SimCamera> silent = {m_env.CamerasWithRole("free").first(), m_env.OnlyCamera("taken")};
        QString strError;
        struct PassReads
        {
            const SimnetEnv& env;
            QString strName;
            QList<SimCamera> cameras;
            ~PassReads()
            {
                QString strIgnored;
                for (const SimCamera& cam : cameras)
                    env.Run({"pass-reads", strName, QString::number(cam.nId)}, strIgnored);
            }
        } restore{m_env, strName, silent};
        for (const SimCamera& cam : silent)
            QVERIFY2(m_env.Run({"drop-reads", strName, QString::number(cam.nId)}, strError), qPrintable(strError));

        CycleLog log(m_pMng.get());
        qint64 nMs = 0;
        QVERIFY(Cycle(log, &nMs));
        qInfo("cycle with %lld cameras silent to reads: %lld ms", qint64(silent.size()), nMs);
        // One chain of requests per silent camera in the cycle, counted where the camera's
        // answers are dropped: its attempts, not those of a chain per register.
        for (const SimCamera& cam : silent) {
            QString strCount;
            QVERIFY2(RunSimnetScript(qEnvironmentVariable("SIMNET_SH"), {"dropped-reads", strName, QString::number(cam.nId)},
                                     strCount),
                     qPrintable(strCount));
            const int nReads = strCount.trimmed().toInt();
            QVERIFY2(nReads >= 1 && nReads <= mvgige::kRequestAttempts,
                     qPrintable(QString("camera %1: %2 reads").arg(cam.nId).arg(strCount.trimmed())));
        }
        // The chains run side by side: the discovery wait and one chain of 3 x 200 ms, with
        // 1.8 s of room for a loaded machine, below the discovery wait and two chains one
        // after another per silent camera (2.4 s).
        QVERIFY2(nMs < mvgige::DiscoveryWaitMs() + 2 * 2 * 600, qPrintable(QString::number(nMs)));
        const QMap<QString, uint> expected = {{"free", 1u}, {"taken", 2u}, {"othersubnet", 3u}, {"multicast", 5u}};
        for (const SimCamera& cam : m_env.Cameras()) {
            if (cam.strRole == "routed")
                continue;
            const QList<Event> events = log.For(cam, "Update");
            QVERIFY2(events.size() == 1, qPrintable(QString("camera %1").arg(cam.nId)));
            const bool bSilent = cam.nId == silent[0].nId || cam.nId == silent[1].nId;
            QCOMPARE(events.first().stDevice.nAccessStatus, bSilent ? 2u : expected.value(cam.strRole));
        }
    }

    // Two links in one subnet, a camera with the same address behind each, one of them
    // held and streaming to a group: two devices, each with the status of its own camera
    // and the host interface it answered on; both gone once the links are.
    void sameAddressOnTwoLinksTwoStatuses()
    {
        SimCamera twins[2];
        const unsigned int macLows[2] = {PeerLinks::kMacLow1, PeerLinks::kMacLow2};
        const unsigned int hostIps[2] = {SimnetEnv::ParseIp(PeerLinks::kHostIp1), SimnetEnv::ParseIp(PeerLinks::kHostIp2)};
        const unsigned int statuses[2] = {5u, 1u};
        for (int k = 0; k < 2; ++k) {
            twins[k].nMacHigh = 0x025E;
            twins[k].nMacLow = macLows[k];
        }
        CycleLog log(m_pMng.get());
        {
            PeerLinks links(m_env, PEER_LINKS, SCRIPTED_CAMERA);
            QString strError;
            QVERIFY2(links.Up({"twins"}, strError), qPrintable(strError));
            // The new links may need a moment before they forward.
            for (int nTry = 0; nTry < 10; ++nTry) {
                QVERIFY(Cycle(log));
                if (!log.For(twins[0]).isEmpty() && !log.For(twins[1]).isEmpty())
                    break;
            }
            QVERIFY(Cycle(log)); // one with both known
            int ids[2] = {-1, -1};
            for (int k = 0; k < 2; ++k) {
                const QList<Event> events = log.For(twins[k]);
                QVERIFY2(events.size() == 1, qPrintable(QString("camera %1: %2 signals").arg(k + 1).arg(events.size())));
                const StructDeviceInfo& dev = events.first().stDevice;
                QCOMPARE(dev.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp, SimnetEnv::ParseIp(PeerLinks::kCameraIp));
                QCOMPARE(dev.stDevInfo.SpecialInfo.stGigEInfo.nNetExport, hostIps[k]);
                QVERIFY2(dev.nAccessStatus == statuses[k], qPrintable(QString("camera %1: status %2").arg(k + 1).arg(dev.nAccessStatus)));
                QCOMPARE(dev.nGevSCDA, k == 0 ? PeerLinks::kGroup : 0u);
                QVERIFY(dev.stHostNetInfo.bHostNetFound);
                QCOMPARE(dev.stHostNetInfo.nHostIp, hostIps[k]);
                ids[k] = dev.nDeviceID;
            }
            QVERIFY(ids[0] != ids[1]);
        }
        QElapsedTimer timer;
        timer.start();
        bool bGone = false;
        while (!bGone && timer.elapsed() < 1500 + kSlackMs) {
            QVERIFY(Cycle(log));
            bGone = log.For(twins[0], "Delete").size() == 1 && log.For(twins[1], "Delete").size() == 1;
        }
        QVERIFY(bGone);
        QVERIFY(Cycle(log)); // the interfaces changed back: a settled list for the next test
    }

    // A camera whose discovery answers come late, in cycles from back to back to 300 ms
    // apart in an uneven order: once new, it is updated in every cycle, never reported
    // gone and new again; once its link is gone, it is reported gone within 1.5 s.
    void lateCameraStaysInFastCycles_data()
    {
        QTest::addColumn<int>("delay");
        QTest::newRow("200 ms") << 200;
        QTest::newRow("900 ms") << 900;
    }

    void lateCameraStaysInFastCycles()
    {
        QFETCH(int, delay);
        SimCamera cam;
        cam.nMacHigh = 0x025E;
        cam.nMacLow = PeerLinks::kLateMacLow;
        CycleLog log(m_pMng.get());
        {
            PeerLinks links(m_env, PEER_LINKS, SCRIPTED_CAMERA);
            QString strError;
            QVERIFY2(links.Up({"late", QString::number(delay)}, strError), qPrintable(strError));
            QElapsedTimer timer;
            timer.start();
            while (log.For(cam, "New").isEmpty() && timer.elapsed() < 3000)
                QVERIFY(Cycle(log));
            QCOMPARE(log.For(cam, "New").size(), 1);
            const int nId = log.For(cam, "New").first().stDevice.nDeviceID;
            const int gaps[] = {0, 200, 0, 0, 120, 0, 260, 0, 0, 40, 0, 300, 0, 80, 0, 0, 170, 0, 230, 0};
            for (int nGapMs : gaps) {
                QTest::qWait(nGapMs);
                QVERIFY(Cycle(log));
                const QList<Event> events = log.For(cam);
                QVERIFY2(events.size() == 1 && events.first().strSignal == "Update",
                         qPrintable(QString("after a gap of %1 ms: %2 signals, first %3")
                                        .arg(nGapMs).arg(events.size())
                                        .arg(events.isEmpty() ? QString("-") : events.first().strSignal)));
                QCOMPARE(events.first().stDevice.nDeviceID, nId);
                QCOMPARE(events.first().stDevice.nAccessStatus, 1u);
            }
        }
        QElapsedTimer gone;
        gone.start();
        while (log.For(cam, "Delete").isEmpty() && gone.elapsed() < 1500 + kSlackMs)
            QVERIFY(Cycle(log));
        QCOMPARE(log.For(cam, "Delete").size(), 1);
        QVERIFY(Cycle(log)); // the interfaces changed back: a settled list for the next test
    }

    // Cameras 0, 200, 600 and 900 ms late under uneven gaps between cycles (the gaps
    // between one cycle's end and the next start, repeating), as applications and refresh
    // on change space them: once new, each is updated in every cycle with one ID, never
    // reported gone and new again, and every camera keeps its status. Then the cameras
    // stop (their link stays): each is reported gone within 1.5 s plus the longest gap
    // and one cycle.
    void lateCamerasStayUnderUnevenGaps_data()
    {
        QTest::addColumn<QVector<int>>("gaps");
        QTest::addColumn<int>("cycles");
        QTest::newRow("900, 450, 150 ms") << QVector<int>{900, 450, 150} << 12;
        QTest::newRow("on change 150 ms after a 2 s cycle") << QVector<int>{150, 1750} << 8;
    }

    void lateCamerasStayUnderUnevenGaps()
    {
        QFETCH(QVector<int>, gaps);
        QFETCH(int, cycles);
        const QVector<int> delays{0, 200, 600, 900};
        const int nCams = delays.size();
        QStringList delayList;
        for (int nDelay : delays)
            delayList.append(QString::number(nDelay));
        QVector<SimCamera> cams;
        for (int k = 0; k < nCams; ++k) {
            SimCamera cam;
            cam.nMacHigh = 0x025E;
            cam.nMacLow = PeerLinks::kLateMacLow + unsigned(k);
            cams.append(cam);
        }
        const auto name = [&](int k) { return QString("%1 ms camera").arg(delays[k]); };
        CycleLog log(m_pMng.get());
        std::unique_ptr<PeerLinks> pLinks(new PeerLinks(m_env, PEER_LINKS, SCRIPTED_CAMERA));
        PeerLinks& links = *pLinks;
        QString strError;
        QVERIFY2(links.Up({"late", delayList.join(',')}, strError), qPrintable(strError));
        QVector<int> ids(nCams, -1);
        QElapsedTimer timer;
        timer.start();
        while (ids.contains(-1) && timer.elapsed() < 4000) {
            QVERIFY(Cycle(log));
            for (int k = 0; k < nCams; ++k) {
                const QList<Event> events = log.For(cams[k]);
                if (ids[k] < 0 && !events.isEmpty() && events.first().strSignal != "Delete")
                    ids[k] = events.first().stDevice.nDeviceID;
            }
        }
        QVERIFY2(!ids.contains(-1), "not every camera was listed within 4 s");
        // One more cycle, so that each camera has its own answer delay behind it.
        QVERIFY(Cycle(log));
        for (int n = 0; n < cycles; ++n) {
            const int nGapMs = gaps[n % gaps.size()];
            QTest::qWait(nGapMs);
            QVERIFY(Cycle(log));
            for (int k = 0; k < nCams; ++k) {
                const QList<Event> events = log.For(cams[k]);
                QVERIFY2(events.size() == 1 && events.first().strSignal == "Update",
                         qPrintable(QString("%1, cycle %2 after a gap of %3 ms: %4 signals, first %5")
                                        .arg(name(k)).arg(n + 1).arg(nGapMs).arg(events.size())
                                        .arg(events.isEmpty() ? QString("-") : events.first().strSignal)));
                QCOMPARE(events.first().stDevice.nDeviceID, ids[k]);
                QCOMPARE(events.first().stDevice.nAccessStatus, 1u);
            }
        }
        // Each is gone at the latest in the first cycle that starts 1.5 s plus the longest
        // gap after the stop (the cycles themselves may take long now: nothing answers).
        QVERIFY2(links.Stop(strError), qPrintable(strError));
        QElapsedTimer gone;
        gone.start();
        const qint64 nDueMs = 1500 + *std::max_element(gaps.begin(), gaps.end());
        QVector<qint64> goneMs(nCams, -1);
        qint64 nLastStartMs = 0;
        for (int n = 0; goneMs.contains(-1) && nLastStartMs < nDueMs; ++n) {
            QTest::qWait(gaps[n % gaps.size()]);
            nLastStartMs = gone.elapsed();
            QVERIFY(Cycle(log));
            for (int k = 0; k < nCams; ++k)
                if (goneMs[k] < 0 && !log.For(cams[k], "Delete").isEmpty())
                    goneMs[k] = nLastStartMs;
        }
        for (int k = 0; k < nCams; ++k)
            QVERIFY2(goneMs[k] >= 0, qPrintable(QString("%1: still listed in the cycle that started %2 ms after the stop")
                                                    .arg(name(k)).arg(nLastStartMs)));
        pLinks.reset();
        QVERIFY(Cycle(log)); // the interfaces changed back: a settled list for the next test
    }

    // Discovery answers for in-subnet addresses that nothing holds (no ARP answer): the
    // reads to them fill the send buffers, and no send waits for room; a cycle ends within
    // its wait plus one request chain, and the cameras that answer keep their statuses.
    void unresolvableAnswersDoNotHoldTheCycle()
    {
        const QMap<QString, uint> expected = {{"free", 1u}, {"taken", 2u}, {"othersubnet", 3u}, {"multicast", 5u}};
        CycleLog log(m_pMng.get());
        PeerLinks links(m_env, PEER_LINKS, SCRIPTED_CAMERA);
        QString strError;
        QVERIFY2(links.Up({"unresolvable", "200"}, strError), qPrintable(strError));
        const auto phantoms = [&] {
            int n = 0;
            for (const Event& e : log.events)
                n += e.stDevice.stDevInfo.nMacAddrLow - PeerLinks::kUnresolvableMacLow < 200u ? 1 : 0;
            return n;
        };
        for (int nTry = 0; nTry < 10 && phantoms() < 200; ++nTry)
            QVERIFY(Cycle(log));
        QCOMPARE(phantoms(), 200);
        for (int nRound = 0; nRound < 2; ++nRound) {
            qint64 nMs = 0;
            QVERIFY(Cycle(log, &nMs));
            QVERIFY2(nMs <= mvgige::DiscoveryWaitMs() + kSilentBudgetMs + kSlackMs,
                     qPrintable(QString("round %1: %2 ms").arg(nRound).arg(nMs)));
            QCOMPARE(phantoms(), 200);
            for (const SimCamera& cam : m_env.Cameras()) {
                if (cam.strRole == "routed")
                    continue;
                const QList<Event> events = log.For(cam, "Update");
                QVERIFY2(events.size() == 1, qPrintable(QString("camera %1").arg(cam.nId)));
                QCOMPARE(events.first().stDevice.nAccessStatus, expected.value(cam.strRole));
            }
        }
    }

    // Cameras that answer discovery from addresses that nothing resolves are asked less
    // often once they have missed reads in a row (they keep their status meanwhile, and
    // the cameras that answer keep theirs in every cycle); one whose address starts to
    // answer is read, and reported free, within 2 s.
    void unreachableCameraReadAgainOnceItAnswers()
    {
        const QMap<QString, uint> expected = {{"free", 1u}, {"taken", 2u}, {"othersubnet", 3u}, {"multicast", 5u}};
        CycleLog log(m_pMng.get());
        // The last test's link with this address is gone: a cycle sees it go first (under
        // Wine a link that comes back with the same address may look unchanged otherwise).
        QVERIFY(Cycle(log));
        std::unique_ptr<PeerLinks> pLinks(new PeerLinks(m_env, PEER_LINKS, SCRIPTED_CAMERA));
        PeerLinks& links = *pLinks;
        QString strError;
        QVERIFY2(links.Up({"unresolvable", "16"}, strError), qPrintable(strError));
        SimCamera first;
        first.nMacHigh = 0x025E;
        first.nMacLow = PeerLinks::kUnresolvableMacLow;
        const auto checkHealthy = [&](int nCycle) {
            for (const SimCamera& cam : m_env.Cameras()) {
                if (cam.strRole == "routed")
                    continue;
                const QList<Event> events = log.For(cam);
                if (events.size() != 1 || events.first().stDevice.nAccessStatus != expected.value(cam.strRole))
                    return QString("cycle %1, camera %2: %3 signals").arg(nCycle).arg(cam.nId).arg(events.size());
            }
            return QString();
        };
        for (int n = 0; n < 6; ++n) {
            QVERIFY(Cycle(log));
            if (n > 0) {
                const QString strFault = checkHealthy(n);
                QVERIFY2(strFault.isEmpty(), qPrintable(strFault));
            }
        }
        QCOMPARE(log.For(first).size(), 1);
        QVERIFY(log.For(first).first().stDevice.nAccessStatus != 1u);
        QVERIFY2(links.AddAddress("198.18.2.20/24", strError), qPrintable(strError));
        QElapsedTimer timer;
        timer.start();
        qint64 nFreeMs = -1;
        for (int n = 6; nFreeMs < 0 && timer.elapsed() < 2000 + 2 * kSlackMs; ++n) {
            QVERIFY(Cycle(log));
            const QString strFault = checkHealthy(n);
            QVERIFY2(strFault.isEmpty(), qPrintable(strFault));
            const QList<Event> events = log.For(first);
            if (!events.isEmpty() && events.first().stDevice.nAccessStatus == 1u)
                nFreeMs = timer.elapsed();
        }
        QVERIFY2(nFreeMs >= 0 && nFreeMs <= 2000 + kSlackMs, qPrintable(QString("free after %1 ms").arg(nFreeMs)));
        pLinks.reset();
        QVERIFY(Cycle(log)); // the interfaces changed back: a settled list for the next test
    }

    // A second address on a host link: each camera of that link is reported once, the one
    // in the second address's subnet as free, the others as before.
    void secondAddressOnLinkOneCameraOnce()
    {
        const QString strIf = m_env.Value("SIMNET_LINK1_IF");
        struct Cleanup
        {
            QString strIf;
            ~Cleanup() { QString strIgnored; RunHostCommand("ip", {"addr", "del", "203.0.113.129/25", "dev", strIf}, strIgnored); }
        } cleanup{strIf};
        QString strOutput;
        QVERIFY2(RunHostCommand("ip", {"addr", "add", "203.0.113.129/25", "dev", strIf}, strOutput), qPrintable(strOutput));
        CycleLog log(m_pMng.get());
        QVERIFY(Cycle(log));
        QVERIFY(Cycle(log)); // the interfaces changed: this one compares with a settled list
        const QMap<QString, uint> expected = {{"free", 1u}, {"taken", 2u}, {"othersubnet", 1u}, {"multicast", 5u}};
        for (const SimCamera& cam : m_env.Cameras()) {
            if (cam.strRole == "routed")
                continue;
            const QList<Event> events = log.For(cam, "Update");
            QVERIFY2(events.size() == 1, qPrintable(QString("camera %1: %2 updates").arg(cam.nId).arg(events.size())));
            QCOMPARE(events.first().stDevice.nAccessStatus, expected.value(cam.strRole));
        }
        // Back to one address: the SDK opens its discovery sockets for it again.
        QVERIFY2(RunHostCommand("ip", {"addr", "del", "203.0.113.129/25", "dev", strIf}, strOutput), qPrintable(strOutput));
        QVERIFY(Cycle(log));
    }
};

DEM_TEST_MAIN(TestSdkCycle)
#include "tst_sdk_cycle.moc"
