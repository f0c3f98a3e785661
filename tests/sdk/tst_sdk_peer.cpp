// The SDK against Aravis's fake GigE Vision cameras in a simulated network of namespaces
// (run by run-in-simnet.sh): discovery on both links and on a link with two addresses,
// unicast discovery of the routed camera, control privilege and stream target, a camera
// that stops and comes back, the discovery wait, a flood during it, calls from two
// threads, and no descriptor left open. Scripted peers are in tst_sdk_scripted.
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "CameraSdk.h"
#include "DiscoveryWait.h"
#include "GvcpSocket.h"
#include "MvErrorCodes.h"
#include "PeerTestSupport.h"
#include "SdkTestSupport.h"
#include "SimnetEnv.h"
#include "TestApplication.h"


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
        m_nDescriptors = DescriptorsAfterFirstEnumeration();
        QVERIFY(m_nDescriptors >= 0);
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

        // Listed for at most a second after its last answer, with its last status.
        MV_CC_DEVICE_INFO_LIST list;
        QElapsedTimer gone;
        gone.start();
        do {
            QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
            QVERIFY(!Matching(list, free.first()).isEmpty());
            if (!Matching(list, cam).isEmpty()) {
                MV_CC_DEVICE_INFO listed = *Matching(list, cam).first();
                QVERIFY(MV_CC_IsDeviceAccessible(&listed, MV_ACCESS_Control));
            }
        } while (!Matching(list, cam).isEmpty() && gone.elapsed() < 1500 + kSlackMs);
        QVERIFY2(Matching(list, cam).isEmpty(), qPrintable(QString("still listed after %1 ms").arg(gone.elapsed())));

        // Unanswered requests cost at most the documented time-out.
        MV_CC_DEVICE_INFO info = RecordFor(cam.nIp);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control));
        QVERIFY2(timer.elapsed() <= kSilentBudgetMs + kSlackMs, qPrintable(QString::number(timer.elapsed())));
        void* handle = nullptr;
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
        timer.restart();
        const int nCode = MV_CC_GetDeviceInfo(handle, &info);
        QVERIFY2(timer.elapsed() <= kSilentBudgetMs + kSlackMs, qPrintable(QString::number(timer.elapsed())));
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
