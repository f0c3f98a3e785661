// The SDK against scripted peers in the simulated network (tools/simnet/scripted-camera
// and broadcast-answerer, each in a namespace of its own on one link; run by
// run-in-simnet.sh): a camera that can only answer by broadcast, answers that come late,
// more answers than a list holds, the same answer several times, cameras that answer
// discovery but no register read, and two cameras with one address on two links.
#include <QtCore/QElapsedTimer>
#include <QtCore/QSet>
#include <QtTest/QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

#include "CameraSdk.h"
#include "CapturingLogSink.h"
#include "DiscoveryWait.h"
#include "MvErrorCodes.h"
#include "PeerTestSupport.h"
#include "SdkTestSupport.h"
#include "SimnetEnv.h"
#include "SimnetHost.h"
#include "TestApplication.h"
#include "PeerLinks.h"

class TestSdkScripted : public QObject
{
    Q_OBJECT

    SimnetEnv m_env;
    int m_nDescriptors = 0;

private slots:
    void initTestCase()
    {
        QString strError;
        if (!m_env.Load(strError))
            QFAIL(qPrintable(strError));
        m_nDescriptors = DescriptorsAfterFirstEnumeration();
        QVERIFY(m_nDescriptors >= 0);
    }

    void cleanupTestCase()
    {
        QCOMPARE(OpenDescriptors(), m_nDescriptors);
    }

    // A peer's cameras stay listed for a second after their last answer: the next test
    // starts once only the network's own cameras are listed again.
    void cleanup()
    {
        const int nOwn = m_env.Cameras().size() - 1; // all but the routed one
        MV_CC_DEVICE_INFO_LIST list;
        list.nDeviceNum = 0;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 1500 + kSlackMs) {
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
            if (int(list.nDeviceNum) == nOwn)
                return;
            QTest::qWait(100);
        }
        QCOMPARE(int(list.nDeviceNum), nOwn);
    }

    // Two links in one subnet, a camera with the same address behind each: two cameras,
    // each asked out of the link it answered on, by the enumeration's probe and by every
    // call after it (the second round runs once the probe's results have aged out).
    void sameAddressOnTwoLinks()
    {
        PeerLinks twins(m_env, PEER_LINKS, SCRIPTED_CAMERA);
        QString strError;
        QVERIFY2(twins.Up({"twins"}, strError), qPrintable(strError));
        const unsigned int nCameraIp = SimnetEnv::ParseIp(PeerLinks::kCameraIp);
        struct Twin
        {
            unsigned int nMacLow;
            unsigned int nHostIp;
            bool bFree;
            unsigned int nDestination;
        };
        const Twin twinsExpected[] = {
            {PeerLinks::kMacLow1, SimnetEnv::ParseIp(PeerLinks::kHostIp1), false, PeerLinks::kGroup},
            {PeerLinks::kMacLow2, SimnetEnv::ParseIp(PeerLinks::kHostIp2), true, 0u},
        };
        MV_CC_DEVICE_INFO_LIST list;
        QList<const MV_CC_DEVICE_INFO*> found;
        for (int nTry = 0; nTry < 10 && found.size() < 2; ++nTry) {
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
            found.clear();
            for (unsigned int i = 0; i < list.nDeviceNum; ++i)
                if (list.pDeviceInfo[i]->SpecialInfo.stGigEInfo.nCurrentIp == nCameraIp)
                    found.append(list.pDeviceInfo[i]);
        }
        QCOMPARE(found.size(), 2);
        QList<MV_CC_DEVICE_INFO> records;
        for (const Twin& twin : twinsExpected) {
            const auto it = std::find_if(found.begin(), found.end(), [&](const MV_CC_DEVICE_INFO* p) {
                return p->nMacAddrLow == twin.nMacLow;
            });
            QVERIFY2(it != found.end(), qPrintable(QString::number(twin.nMacLow, 16)));
            QCOMPARE((*it)->SpecialInfo.stGigEInfo.nNetExport, twin.nHostIp);
            records.append(**it);
        }
        for (int nRound = 0; nRound < 2; ++nRound) {
            if (nRound == 1)
                QTest::qWait(1100);
            for (int k = 0; k < 2; ++k) {
                const Twin& twin = twinsExpected[k];
                MV_CC_DEVICE_INFO info = records[k];
                const QString strWhich = QString("round %1, camera %2").arg(nRound).arg(k + 1);
                QVERIFY2(MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control) == twin.bFree, qPrintable(strWhich));
                void* handle = nullptr;
                QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
                QCOMPARE(MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0), MV_OK);
                MV_CC_INT_VALUE value{};
                QCOMPARE(MV_CC_GetIntValue(handle, "GevSCDA", &value), MV_OK);
                QVERIFY2(value.nCurValue == twin.nDestination, qPrintable(strWhich));
                QCOMPARE(MV_CC_CloseDevice(handle), MV_OK);
                MV_CC_DEVICE_INFO fresh = info;
                QCOMPARE(MV_CC_GetDeviceInfo(handle, &fresh), MV_OK);
                QVERIFY2(fresh.nMacAddrLow == twin.nMacLow, qPrintable(strWhich));
                QCOMPARE(fresh.SpecialInfo.stGigEInfo.nNetExport, twin.nHostIp);
                QCOMPARE(MV_CC_DestroyHandle(handle), MV_OK);
            }
        }
    }

    // A camera that cannot reach the host by unicast answers by broadcast; the answer is
    // taken on the link it arrived on. The camera lives in a namespace of the simulated
    // network's naming, so that the network's teardown removes it even after a crash.
    void broadcastAnswerTaken()
    {
        PeerNamespace peer(m_env, 90, 2);
        QString strError;
        QVERIFY2(peer.Up({"203.0.113.200/25"}, strError), qPrintable(strError));
        QVERIFY2(peer.Start(BROADCAST_ANSWERER, {peer.Name(), "203.0.113.200", "C0FFEE01", "by-broadcast"}, strError),
                 qPrintable(strError));

        SimCamera cam;
        cam.nMacHigh = 0x025E;
        cam.nMacLow = 0xC0FFEE01;
        QList<const MV_CC_DEVICE_INFO*> found;
        MV_CC_DEVICE_INFO_LIST list;
        // The new link may need a moment before it forwards.
        for (int nTry = 0; nTry < 10 && found.isEmpty(); ++nTry) {
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
            found = Matching(list, cam);
        }
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first()->SpecialInfo.stGigEInfo.nCurrentIp, SimnetEnv::ParseIp("203.0.113.200"));
        QCOMPARE(found.first()->SpecialInfo.stGigEInfo.nNetExport, m_env.LinkIp(2));
        QCOMPARE(Text(found.first()->SpecialInfo.stGigEInfo.chUserDefinedName, 16), QByteArray("by-broadcast"));
        // The unicast answers are still all there.
        QCOMPARE(int(list.nDeviceNum), m_env.Cameras().size()); // all but the routed one, plus this one
    }

    // A camera whose discovery answer comes after the wait has ended is listed by the
    // next enumeration, once, in every enumeration after, and not any more once it stops
    // answering; an answer later than a second after its request is too old to count. A
    // camera that only the first enumeration's whole wait caught is listed by the next
    // one even when that comes more than a second later.
    void lateAnswersCountNextTime_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("gap"); // between enumerations; 0: the delay and 150 ms
        QTest::addColumn<bool>("fresh"); // the first enumeration is the first on its sockets
        QTest::addColumn<bool>("listed");
        QTest::newRow("200 ms") << 200 << 0 << false << true;
        QTest::newRow("200 ms, first on its sockets, next 1.2 s later") << 200 << 1200 << true << true;
        QTest::newRow("600 ms") << 600 << 0 << false << true;
        QTest::newRow("900 ms") << 900 << 0 << false << true;
        QTest::newRow("1300 ms: too late") << 1300 << 0 << false << false;
    }

    void lateAnswersCountNextTime()
    {
        QFETCH(int, delay);
        QFETCH(int, gap);
        QFETCH(bool, fresh);
        QFETCH(bool, listed);
        const int nGapMs = gap > 0 ? gap : delay + 150;
        // A changed interface address makes the SDK open its discovery sockets anew; the
        // address is on a link without cameras and answers nothing.
        const QString strIf = m_env.Value("SIMNET_LINK2_IF");
        struct RemoveAddress
        {
            bool bAdded;
            QString strIf;
            ~RemoveAddress()
            {
                QString strIgnored;
                if (bAdded)
                    RunHostCommand("ip", {"addr", "del", "198.18.9.1/32", "dev", strIf}, strIgnored);
            }
        } removeAddress{fresh, strIf};
        if (fresh) {
            QString strOutput;
            QVERIFY2(RunHostCommand("ip", {"addr", "add", "198.18.9.1/32", "dev", strIf}, strOutput),
                     qPrintable(strOutput));
        }
        auto peer = std::make_unique<PeerNamespace>(m_env, 94, 1);
        QString strError;
        QVERIFY2(peer->Up({"192.0.2.94/24"}, strError), qPrintable(strError));
        QVERIFY2(peer->Start(SCRIPTED_CAMERA, {"--ip", "192.0.2.94", "--delay", QString::number(delay), "--mac-low",
                                               "EE000001"},
                             strError),
                 qPrintable(strError));
        SimCamera cam;
        cam.nMacHigh = 0x025E;
        cam.nMacLow = 0xEE000001;
        MV_CC_DEVICE_INFO_LIST list;
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        for (int nCycle = 0; nCycle < 3; ++nCycle) {
            QTest::qWait(nGapMs);
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
            QVERIFY2(Matching(list, cam).size() == (listed ? 1 : 0), qPrintable(QString("cycle %1").arg(nCycle + 2)));
            QCOMPARE(int(list.nDeviceNum), m_env.Cameras().size() - 1 + (listed ? 1 : 0));
        }
        peer.reset(); // the camera is gone: at most one more enumeration lists it
        QTest::qWait(nGapMs);
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        QTest::qWait(nGapMs);
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        QVERIFY(Matching(list, cam).isEmpty());
    }

    // Cycles closer than a camera's delay: its answer arrives in a later enumeration than
    // the one that asked. Once listed, it is listed in every enumeration, whether they
    // come back to back or up to 300 ms apart, with one record; once it stops answering it
    // is gone within 1.5 s and stays gone.
    void lateCameraListedInFastCycles_data()
    {
        QTest::addColumn<int>("delay");
        QTest::newRow("200 ms") << 200;
        QTest::newRow("600 ms") << 600;
        QTest::newRow("900 ms") << 900;
    }

    void lateCameraListedInFastCycles()
    {
        QFETCH(int, delay);
        auto peer = std::make_unique<PeerNamespace>(m_env, 95, 1);
        QString strError;
        QVERIFY2(peer->Up({"192.0.2.95/24"}, strError), qPrintable(strError));
        QVERIFY2(peer->Start(SCRIPTED_CAMERA, {"--ip", "192.0.2.95", "--delay", QString::number(delay), "--mac-low",
                                               "EF000001"},
                             strError),
                 qPrintable(strError));
        SimCamera cam;
        cam.nMacHigh = 0x025E;
        cam.nMacLow = 0xEF000001;
        MV_CC_DEVICE_INFO_LIST list;
        QElapsedTimer timer;
        timer.start();
        bool bListed = false;
        while (!bListed && timer.elapsed() < 3000) {
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
            bListed = Matching(list, cam).size() == 1;
        }
        QVERIFY(bListed);
        // Gaps from none to 300 ms in an uneven order, as an application's refreshes come:
        // an enumeration may then read no answer of the camera at all, or two.
        const int gaps[] = {0, 200, 0, 0, 120, 0, 260, 0, 0, 40, 0, 300, 0, 80, 0, 0, 170, 0, 230, 0};
        for (int nGapMs : gaps) {
            QTest::qWait(nGapMs);
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
            QVERIFY2(Matching(list, cam).size() == 1, qPrintable(QString("after a gap of %1 ms").arg(nGapMs)));
        }
        peer.reset();
        timer.restart();
        qint64 nGoneMs = -1;
        // Until it has been gone for half a second (slack for sanitizer builds on a loaded
        // machine).
        while (timer.elapsed() < 2000 + kSlackMs && (nGoneMs < 0 || timer.elapsed() < nGoneMs + 500)) {
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
            const bool bNow = Matching(list, cam).size() == 1;
            if (!bNow && nGoneMs < 0)
                nGoneMs = timer.elapsed();
            QVERIFY2(!(bNow && nGoneMs >= 0), "listed again after it was gone");
        }
        QVERIFY2(nGoneMs >= 0 && nGoneMs <= 1500 + kSlackMs, qPrintable(QString("gone after %1 ms").arg(nGoneMs)));
    }

    // One discovery brings more answers than a list holds, or the same answer twice: the
    // list holds at most 256 records, each camera once, and an enumeration that leaves
    // cameras out says so in one log line.
    void manyAndRepeatedAnswers_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("repeat");
        QTest::newRow("300 cameras in one peer") << 300 << 1;
        QTest::newRow("257 answers, the last one repeated") << 257 << 1;
        QTest::newRow("one camera answering twice") << 1 << 2;
        QTest::newRow("one camera answering five times") << 1 << 5;
    }

    void manyAndRepeatedAnswers()
    {
        QFETCH(int, count);
        QFETCH(int, repeat);
        PeerNamespace peer(m_env, 91, 1);
        QString strError;
        QVERIFY2(peer.Up({"192.0.2.90/24"}, strError), qPrintable(strError));
        // Claimed addresses outside the host's subnets, so that no read is sent to them.
        QVERIFY2(peer.Start(SCRIPTED_CAMERA, {"--ip", "10.99.0.1", "--count", QString::number(count), "--repeat",
                                              QString::number(repeat), "--mac-low", "CC000000"},
                            strError),
                 qPrintable(strError));
        const int nOthers = m_env.Cameras().size() - 1; // all but the routed one
        const int nExpected = std::min(count + nOthers, int(MV_MAX_DEVICE_NUM));
        MV_CC_DEVICE_INFO_LIST list;
        unsigned int nCount = 0;
        // The new link may need a moment before it forwards.
        for (int nTry = 0; nTry < 10 && int(nCount) < nExpected; ++nTry) {
            std::memset(&list, 0, sizeof list);
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
            nCount = list.nDeviceNum;
        }
        QCOMPARE(int(nCount), nExpected);
        CapturingLogSink::Clear();
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        QCOMPARE(int(list.nDeviceNum), nExpected);
        QStringList lines;
        for (const CapturingLogSink::Line& line : CapturingLogSink::Lines())
            lines.append(QString::fromStdString(line.strText));
        if (count + nOthers > int(MV_MAX_DEVICE_NUM))
            QCOMPARE(lines, QStringList{QString("%1 cameras answered, 256 listed").arg(count + nOthers)});
        else
            QCOMPARE(lines, QStringList{});
        QSet<QPair<uint, uint>> seen;
        for (unsigned int i = 0; i < nCount; ++i) {
            QVERIFY(list.pDeviceInfo[i] != nullptr);
            const MV_CC_DEVICE_INFO& info = *list.pDeviceInfo[i];
            const QPair<uint, uint> key(info.nMacAddrLow, info.SpecialInfo.stGigEInfo.nCurrentIp);
            QVERIFY2(!seen.contains(key), qPrintable(QString("record %1 listed twice").arg(i)));
            seen.insert(key);
        }
    }

    // Answers that claim addresses in the host's subnet where nothing answers ARP: the
    // reads to them fill the socket's send buffer while the kernel holds them for the
    // neighbours, and a send that waited for room would hold the enumeration for the
    // seconds ARP takes to give up. Each enumeration ends within its wait plus one
    // request chain, and the cameras that do answer keep their status.
    void unresolvableAnswersDoNotBlock()
    {
        PeerNamespace peer(m_env, 93, 2);
        QString strError;
        QVERIFY2(peer.Up({"198.51.100.29/24"}, strError), qPrintable(strError));
        QVERIFY2(peer.Start(SCRIPTED_CAMERA, {"--ip", "198.51.100.30", "--count", "200", "--mac-low", "AB000000"},
                            strError),
                 qPrintable(strError));
        const int nExpected = m_env.Cameras().size() - 1 + 200;
        MV_CC_DEVICE_INFO_LIST list;
        list.nDeviceNum = 0;
        // The new link may need a moment before it forwards.
        for (int nTry = 0; nTry < 10 && int(list.nDeviceNum) < nExpected; ++nTry)
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        QCOMPARE(int(list.nDeviceNum), nExpected);
        for (int nRound = 0; nRound < 2; ++nRound) {
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
            const qint64 nEnumMs = timer.elapsed();
            QCOMPARE(int(list.nDeviceNum), nExpected);
            QVERIFY2(nEnumMs <= mvgige::DiscoveryWaitMs() + kSilentBudgetMs + kSlackMs,
                     qPrintable(QString("round %1: %2 ms").arg(nRound).arg(nEnumMs)));
            for (const SimCamera& free : m_env.CamerasWithRole("free")) {
                MV_CC_DEVICE_INFO info = RecordFor(free.nIp);
                info.SpecialInfo.stGigEInfo.nNetExport = m_env.LinkIp(free.nLink);
                QVERIFY2(MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control), qPrintable(free.strName));
            }
        }
    }

    // A camera that answers discovery but no register read (a firewall dropping unicast
    // answers; or its reads are answered from another address, which does not count)
    // costs the enumeration one request time-out chain, and every later request of that
    // enumeration fails at once.
    void silentToReads_data()
    {
        QTest::addColumn<QString>("reads");
        QTest::newRow("drops every read") << "silent";
        QTest::newRow("reads answered from another address") << "from=192.0.2.93";
    }

    void silentToReads()
    {
        QFETCH(QString, reads);
        PeerNamespace peer(m_env, 92, 1);
        QString strError;
        QVERIFY2(peer.Up({"192.0.2.92/24", "192.0.2.93/24"}, strError), qPrintable(strError));
        QVERIFY2(peer.Start(SCRIPTED_CAMERA, {"--ip", "192.0.2.92", "--reads", reads, "--mac-low", "DD000001"}, strError),
                 qPrintable(strError));
        SimCamera cam;
        cam.nMacHigh = 0x025E;
        cam.nMacLow = 0xDD000001;
        MV_CC_DEVICE_INFO_LIST list;
        QList<const MV_CC_DEVICE_INFO*> found;
        QElapsedTimer timer;
        qint64 nEnumMs = 0;
        for (int nTry = 0; nTry < 10 && found.isEmpty(); ++nTry) {
            timer.restart();
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
            nEnumMs = timer.elapsed();
            found = Matching(list, cam);
        }
        QCOMPARE(found.size(), 1);
        QVERIFY2(nEnumMs <= mvgige::DiscoveryWaitMs() + kSilentBudgetMs + kSlackMs, qPrintable(QString::number(nEnumMs)));
        MV_CC_DEVICE_INFO info = *found.first();
        timer.restart();
        QVERIFY(!MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control));
        void* handle = nullptr;
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
        QCOMPARE(MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0), int(MV_ERR_TIMEOUT));
        QCOMPARE(MV_CC_GetDeviceInfo(handle, &info), int(MV_ERR_TIMEOUT));
        QCOMPARE(MV_CC_DestroyHandle(handle), MV_OK);
        QVERIFY2(timer.elapsed() < 150, qPrintable(QString::number(timer.elapsed())));
        // The answering cameras of the same enumeration keep their answers.
        for (const SimCamera& free : m_env.CamerasWithRole("free")) {
            MV_CC_DEVICE_INFO other = RecordFor(free.nIp);
            QVERIFY(MV_CC_IsDeviceAccessible(&other, MV_ACCESS_Control));
        }
    }
};

DEM_TEST_MAIN(TestSdkScripted)
#include "tst_sdk_scripted.moc"
