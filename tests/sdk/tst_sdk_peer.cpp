// The SDK against Aravis's fake GigE Vision cameras in a simulated network of namespaces
// (run by run-in-simnet.sh): discovery on both links, unicast discovery of the routed
// camera, control privilege and stream target, a camera that stops and comes back, the
// discovery wait, calls from two threads, and no descriptor left open.
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtTest/QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "CameraSdk.h"
#include "DiscoveryWait.h"
#include "GvcpSocket.h"
#include "MvErrorCodes.h"
#include "PeerNamespace.h"
#include "SdkTestSupport.h"
#include "SimnetEnv.h"
#include "TestApplication.h"

namespace {

QByteArray Text(const unsigned char* p, size_t n)
{
    return QByteArray(reinterpret_cast<const char*>(p), int(strnlen(reinterpret_cast<const char*>(p), n)));
}

// Entries of one enumeration with the camera's MAC address.
QList<const MV_CC_DEVICE_INFO*> Matching(const MV_CC_DEVICE_INFO_LIST& list, const SimCamera& cam)
{
    QList<const MV_CC_DEVICE_INFO*> result;
    for (unsigned int i = 0; i < list.nDeviceNum && i < MV_MAX_DEVICE_NUM; ++i)
        if (list.pDeviceInfo[i]->nMacAddrHigh == cam.nMacHigh && list.pDeviceInfo[i]->nMacAddrLow == cam.nMacLow)
            result.append(list.pDeviceInfo[i]);
    return result;
}

// The documented time-out of one request, with slack for slow sanitizer builds.
constexpr int kSilentBudgetMs = mvgige::kRequestTimeoutMs * mvgige::kRequestAttempts + 500;

} // namespace

class TestSdkPeer : public QObject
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
        QVERIFY(!m_env.CamerasWithRole("free").isEmpty());
        QVERIFY(m_env.OnlyCamera("routed").nIp != 0);
        // The discovery sockets stay open from one enumeration to the next: counted once
        // they are there.
        MV_CC_DEVICE_INFO_LIST list;
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        m_nDescriptors = OpenDescriptors();
    }

    void cleanupTestCase()
    {
        QCOMPARE(OpenDescriptors(), m_nDescriptors);
    }

    void everyCameraFoundOncePerLink()
    {
        MV_CC_DEVICE_INFO_LIST list;
        std::memset(&list, 0, sizeof list);
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list), MV_OK);
        int nExpected = 0;
        for (const SimCamera& cam : m_env.Cameras()) {
            const QList<const MV_CC_DEVICE_INFO*> found = Matching(list, cam);
            if (cam.strRole == "routed") {
                QVERIFY2(found.isEmpty(), "a broadcast must not reach the routed camera");
                continue;
            }
            ++nExpected;
            QVERIFY2(found.size() == 1, qPrintable(QString("camera %1 found %2 times").arg(cam.nId).arg(found.size())));
            const MV_CC_DEVICE_INFO& info = *found.first();
            const MV_GIGE_DEVICE_INFO& g = info.SpecialInfo.stGigEInfo;
            QCOMPARE(info.nTLayerType, MV_GIGE_DEVICE);
            QCOMPARE(g.nCurrentIp, cam.nIp);
            QCOMPARE(g.nCurrentSubNetMask, cam.nMask);
            QCOMPARE(Text(g.chUserDefinedName, 16), cam.strName.toLatin1());
            QCOMPARE(Text(g.chSerialNumber, 16), cam.strSerial.toLatin1());
            QCOMPARE(g.nNetExport, m_env.LinkIp(cam.nLink));
        }
        QCOMPARE(int(list.nDeviceNum), nExpected);
        QVERIFY(list.pDeviceInfo[list.nDeviceNum] == nullptr);
    }

    // Unicast discovery reaches the camera behind the router, through link 1.
    void routedCameraReachedByUnicast()
    {
        const SimCamera cam = m_env.OnlyCamera("routed");
        MV_CC_DEVICE_INFO info = RecordFor(cam.nIp);
        void* handle = nullptr;
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
        QCOMPARE(MV_CC_GetDeviceInfo(handle, &info), MV_OK);
        QCOMPARE(MV_CC_DestroyHandle(handle), MV_OK);
        QCOMPARE(info.nMacAddrHigh, cam.nMacHigh);
        QCOMPARE(info.nMacAddrLow, cam.nMacLow);
        QCOMPARE(Text(info.SpecialInfo.stGigEInfo.chUserDefinedName, 16), cam.strName.toLatin1());
        QCOMPARE(info.SpecialInfo.stGigEInfo.nNetExport, m_env.LinkIp(1));
        QVERIFY(MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control));
    }

    void accessibleExactlyWhenFree_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("accessible");
        QTest::newRow("free") << "free" << true;
        QTest::newRow("held by the controller") << "taken" << false;
        QTest::newRow("held, streaming to a group") << "multicast" << false;
        QTest::newRow("routed, free") << "routed" << true;
    }

    void accessibleExactlyWhenFree()
    {
        QFETCH(QString, role);
        QFETCH(bool, accessible);
        for (const SimCamera& cam : m_env.CamerasWithRole(role)) {
            MV_CC_DEVICE_INFO info = RecordFor(cam.nIp);
            QCOMPARE(MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control), accessible);
        }
    }

    // Monitor access reads where a held camera streams and takes no privilege itself.
    void monitorReadGivesStreamTarget_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("multicast group") << "multicast";
        QTest::newRow("another host") << "taken";
        QTest::newRow("free camera") << "free";
    }

    void monitorReadGivesStreamTarget()
    {
        QFETCH(QString, role);
        const SimCamera cam = m_env.OnlyCamera(role);
        MV_CC_DEVICE_INFO info = RecordFor(cam.nIp);
        void* handle = nullptr;
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
        QCOMPARE(MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0), MV_OK);
        MV_CC_INT_VALUE value{};
        QCOMPARE(MV_CC_GetIntValue(handle, "GevSCDA", &value), MV_OK);
        QCOMPARE(value.nCurValue, cam.nScda);
        QCOMPARE(MV_CC_GetIntValue(handle, "GevSCPHostPort", &value), MV_OK);
        QCOMPARE(value.nCurValue, cam.nPort);
        // While open for monitoring, a free camera is still free.
        if (role == "free")
            QVERIFY(MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control));
        QCOMPARE(MV_CC_CloseDevice(handle), MV_OK);
        QCOMPARE(MV_CC_DestroyHandle(handle), MV_OK);
    }

    void stoppedCameraVanishesAndReturns()
    {
        QList<SimCamera> free = m_env.CamerasWithRole("free");
        const SimCamera cam = free.last();
        const QString strName = m_env.Value("SIMNET_NAME");
        QString strError;
        QVERIFY2(m_env.Run({"stop-camera", strName, QString::number(cam.nId)}, strError), qPrintable(strError));

        MV_CC_DEVICE_INFO_LIST list;
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        QVERIFY(Matching(list, cam).isEmpty());
        QVERIFY(!Matching(list, free.first()).isEmpty());

        // Unanswered requests cost at most the documented time-out.
        MV_CC_DEVICE_INFO info = RecordFor(cam.nIp);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control));
        QVERIFY2(timer.elapsed() <= kSilentBudgetMs, qPrintable(QString::number(timer.elapsed())));
        void* handle = nullptr;
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
        timer.restart();
        const int nCode = MV_CC_GetDeviceInfo(handle, &info);
        QVERIFY2(timer.elapsed() <= kSilentBudgetMs, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(nCode == MV_ERR_TIMEOUT || nCode == MV_ERR_NETWORK);
        QCOMPARE(info.SpecialInfo.stGigEInfo.nNetExport, 0u); // the record is left as it was

        QVERIFY2(m_env.Run({"start-camera", strName, QString::number(cam.nId)}, strError), qPrintable(strError));
        QCOMPARE(MV_CC_GetDeviceInfo(handle, &info), MV_OK);
        QCOMPARE(MV_CC_DestroyHandle(handle), MV_OK);
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        const QList<const MV_CC_DEVICE_INFO*> back = Matching(list, cam);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.first()->SpecialInfo.stGigEInfo.nCurrentIp, cam.nIp);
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

    // The wait follows the variable both ways: a long one is waited out in full, a short
    // one ends far sooner (the bound leaves room for slow sanitizer builds), and without
    // the variable the default holds.
    void discoveryWaitFollowsVariable()
    {
        MV_CC_DEVICE_INFO_LIST list;
        QElapsedTimer timer;
        qputenv(mvgige::kDiscoveryWaitVariable, "1200");
        timer.start();
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        const qint64 nLong = timer.elapsed();
        QVERIFY2(nLong >= 1200, qPrintable(QString::number(nLong)));

        qputenv(mvgige::kDiscoveryWaitVariable, "60");
        timer.restart();
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        const qint64 nShort = timer.elapsed();
        qunsetenv(mvgige::kDiscoveryWaitVariable);
        QVERIFY2(nShort >= 60 && nShort < 800, qPrintable(QString::number(nShort)));
        QCOMPARE(int(list.nDeviceNum), m_env.Cameras().size() - 1); // all but the routed one

        // Without it the wait adapts: it ends soon after the last answer, long before
        // its ceiling, and no camera is missing.
        timer.restart();
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        const qint64 nAdaptive = timer.elapsed();
        QVERIFY2(nAdaptive >= mvgige::kDiscoveryFloorMs && nAdaptive < mvgige::kDefaultDiscoveryWaitMs,
                 qPrintable(QString::number(nAdaptive)));
        QCOMPARE(int(list.nDeviceNum), m_env.Cameras().size() - 1);
    }

    // A camera whose discovery answer comes after the wait has ended is listed by the
    // next enumeration, once, in every enumeration after, and not any more once it stops
    // answering; an answer later than a second after its request is too old to count.
    void lateAnswersCountNextTime_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("listed");
        QTest::newRow("200 ms") << 200 << true;
        QTest::newRow("600 ms") << 600 << true;
        QTest::newRow("900 ms") << 900 << true;
        QTest::newRow("1300 ms: too late") << 1300 << false;
    }

    void lateAnswersCountNextTime()
    {
        QFETCH(int, delay);
        QFETCH(bool, listed);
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
            QTest::qWait(delay + 150);
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
            QCOMPARE(Matching(list, cam).size(), listed ? 1 : 0);
            QCOMPARE(int(list.nDeviceNum), m_env.Cameras().size() - 1 + (listed ? 1 : 0));
        }
        peer.reset(); // the camera is gone: at most one more enumeration lists it
        QTest::qWait(delay + 150);
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        QTest::qWait(delay + 150);
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        QVERIFY(Matching(list, cam).isEmpty());
    }

    // Many enumerations in a row open no descriptor: the discovery sockets are reused.
    void noDescriptorGrowsOverManyEnumerations()
    {
        qputenv(mvgige::kDiscoveryWaitVariable, "1");
        MV_CC_DEVICE_INFO_LIST list;
        const int nBefore = OpenDescriptors();
        for (int i = 0; i < 200; ++i)
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        qunsetenv(mvgige::kDiscoveryWaitVariable);
        QCOMPARE(OpenDescriptors(), nBefore);
    }

    // Anyone on the network can send to the sockets of a discovery. A flood of malformed
    // datagrams on one of them, faster than they are read, must neither hold the
    // enumeration past its wait nor hide the answers on the other link. The flooder hears
    // the discovery looped back inside the host namespace and answers its sender with junk
    // from eight threads.
    void floodDuringDiscoveryKeepsTheWait()
    {
        const int nListen = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        QVERIFY(nListen >= 0);
        const int nOn = 1;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(mvgige::kGvcpPort);
        setsockopt(nListen, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
        setsockopt(nListen, SOL_SOCKET, SO_BROADCAST, &nOn, sizeof nOn);
        QVERIFY(bind(nListen, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0);
        const timeval receiveTimeout{5, 0};
        setsockopt(nListen, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);

        constexpr int kWaitMs = 100;
        constexpr int kFloodMs = 1500;
        std::vector<std::thread> flooders;
        sockaddr_in from{};
        std::thread listener([&] {
            uint8_t request[64];
            socklen_t nFrom = sizeof from;
            if (recvfrom(nListen, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &nFrom) < 8)
                return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFloodMs);
            for (int i = 0; i < 8; ++i) {
                flooders.emplace_back([from, until, nListen] {
                    const uint8_t junk[12] = {0, 0, 0, 0x03, 0, 8, 0, 0, 1, 2, 3, 4}; // length field wrong
                    while (std::chrono::steady_clock::now() < until)
                        sendto(nListen, junk, sizeof junk, 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
                });
            }
        });

        qputenv(mvgige::kDiscoveryWaitVariable, QByteArray::number(kWaitMs));
        MV_CC_DEVICE_INFO_LIST list;
        QElapsedTimer timer;
        timer.start();
        const int nCode = MV_CC_EnumDevices(MV_GIGE_DEVICE, &list);
        const qint64 nElapsed = timer.elapsed();
        qunsetenv(mvgige::kDiscoveryWaitVariable);
        listener.join();
        for (std::thread& t : flooders)
            t.join();
        close(nListen);
        QVERIFY2(!flooders.empty(), "the discovery was not heard in the host namespace");
        QCOMPARE(nCode, MV_OK);
        // Slack for sanitizer builds; without the bound the wait lasts as long as the flood.
        QVERIFY2(nElapsed < kWaitMs + 700, qPrintable(QString::number(nElapsed)));
        const unsigned int nFlooded = ntohl(from.sin_addr.s_addr);
        int nOtherLink = 0;
        for (const SimCamera& cam : m_env.Cameras()) {
            if (cam.strRole == "routed" || m_env.LinkIp(cam.nLink) == nFlooded)
                continue;
            ++nOtherLink;
            QVERIFY2(Matching(list, cam).size() == 1, qPrintable(QString("camera %1 hidden by the flood").arg(cam.nId)));
        }
        QVERIFY(nOtherLink > 0);
    }

    // One discovery brings more answers than a list holds, or the same answer twice: the
    // list holds at most 256 records, each camera once.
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
        QSet<QPair<uint, uint>> seen;
        for (unsigned int i = 0; i < nCount; ++i) {
            QVERIFY(list.pDeviceInfo[i] != nullptr);
            const MV_CC_DEVICE_INFO& info = *list.pDeviceInfo[i];
            const QPair<uint, uint> key(info.nMacAddrLow, info.SpecialInfo.stGigEInfo.nCurrentIp);
            QVERIFY2(!seen.contains(key), qPrintable(QString("record %1 listed twice").arg(i)));
            seen.insert(key);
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
        QVERIFY2(nEnumMs <= mvgige::DiscoveryWaitMs() + kSilentBudgetMs + 500, qPrintable(QString::number(nEnumMs)));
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

    // A host link with a second address (to reach a camera outside the first one's
    // subnet): every camera on that link is still listed once, through the address whose
    // subnet holds it, else the link's first address.
    void secondAddressOnLink()
    {
        const QString strIf = m_env.Value("SIMNET_LINK1_IF");
        struct Cleanup
        {
            QString strIf;
            ~Cleanup() { QProcess::execute("ip", {"addr", "del", "203.0.113.129/25", "dev", strIf}); }
        } cleanup{strIf};
        QCOMPARE(QProcess::execute("ip", {"addr", "add", "203.0.113.129/25", "dev", strIf}), 0);
        const unsigned int nSecond = SimnetEnv::ParseIp("203.0.113.129");
        MV_CC_DEVICE_INFO_LIST list;
        for (int nTry = 0; nTry < 3; ++nTry) {
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
            if (int(list.nDeviceNum) == m_env.Cameras().size() - 1)
                break;
        }
        QCOMPARE(int(list.nDeviceNum), m_env.Cameras().size() - 1); // all but the routed one
        for (const SimCamera& cam : m_env.Cameras()) {
            if (cam.strRole == "routed")
                continue;
            const QList<const MV_CC_DEVICE_INFO*> found = Matching(list, cam);
            QVERIFY2(found.size() == 1, qPrintable(QString("camera %1 found %2 times").arg(cam.nId).arg(found.size())));
            const unsigned int nExpected = cam.strRole == "othersubnet" ? nSecond : m_env.LinkIp(cam.nLink);
            QCOMPARE(found.first()->SpecialInfo.stGigEInfo.nNetExport, nExpected);
        }
    }

    // The worker enumerates while the application's thread probes and reads.
    void enumerationAndProbesFromTwoThreads()
    {
        const SimCamera taken = m_env.OnlyCamera("multicast");
        std::atomic<int> nWrong{0};
        std::thread worker([&] {
            for (int i = 0; i < 3; ++i) {
                MV_CC_DEVICE_INFO_LIST list;
                if (MV_CC_EnumDevices(MV_GIGE_DEVICE, &list) != MV_OK || Matching(list, taken).size() != 1)
                    ++nWrong;
            }
        });
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 700) {
            MV_CC_DEVICE_INFO info = RecordFor(taken.nIp);
            void* handle = nullptr;
            MV_CC_INT_VALUE value{};
            if (MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control) ||
                MV_CC_CreateHandleWithoutLog(&handle, &info) != MV_OK ||
                MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0) != MV_OK ||
                MV_CC_GetIntValue(handle, "GevSCDA", &value) != MV_OK || value.nCurValue != taken.nScda)
                ++nWrong;
            MV_CC_CloseDevice(handle);
            MV_CC_DestroyHandle(handle);
        }
        worker.join();
        QCOMPARE(nWrong.load(), 0);
    }
};

DEM_TEST_MAIN(TestSdkPeer)
#include "tst_sdk_peer.moc"
