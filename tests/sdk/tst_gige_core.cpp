// The SDK's socket layer and parallel probe on loopback addresses: when a wait for many
// answers ends, and what the probe makes of cameras that drop, refuse or ignore a read,
// and how long its results count. No discovery broadcast is sent here.
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "GigEProbe.h"
#include "GvcpCodec.h"
#include "GvcpSocket.h"
#include "LoopbackCamera.h"
#include "SdkTestSupport.h"
#include "TestApplication.h"

namespace {

// Sends one-byte datagrams (1: an answer the waiter wants, 0: noise) to 127.0.0.1:nPort
// every nIntervalMs for nDurationMs, from a thread of its own.
class Sender
{
public:
    Sender(uint16_t nPort, bool bWanted, int nIntervalMs, int nDurationMs)
    {
        if (nDurationMs <= 0)
            return;
        m_thread = std::thread([=] {
            const int nFd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(nPort);
            const uint8_t byte = bWanted ? 1 : 0;
            const auto start = std::chrono::steady_clock::now();
            for (int n = 0; std::chrono::steady_clock::now() < start + std::chrono::milliseconds(nDurationMs) && !m_bStop;
                 ++n) {
                sendto(nFd, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                std::this_thread::sleep_until(start + std::chrono::milliseconds((n + 1) * nIntervalMs));
            }
            close(nFd);
        });
    }
    ~Sender()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

} // namespace

class TestGigECore : public QObject
{
    Q_OBJECT

private slots:
    // The adaptive wait: it ends once wanted answers have stopped for the quiet interval
    // (counted from the last one, not from the start), never before the floor, and at the
    // ceiling at the latest however many answers keep coming; datagrams the waiter does
    // not want never restart the quiet interval. Floor 40 ms, quiet interval 25 ms.
    void waitEndsAsTheRuleSays_data()
    {
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<int>("duration"); // datagrams every 10 ms for this long, 0: none
        QTest::addColumn<int>("ceiling");
        QTest::addColumn<int>("atLeast");
        QTest::addColumn<int>("atMost");
        QTest::newRow("nothing comes: the floor") << true << 0 << 1000 << 40 << 500;
        // Counted from the start the wait would end at the floor; the lower bound leaves room
        // for a sender that a loaded machine holds back for more than the quiet interval.
        QTest::newRow("answers for 200 ms: quiet interval after the last")
            << true << 200 << 1000 << 100 << 200 + 500;
        QTest::newRow("answers for 2.5 s: the ceiling") << true << 2500 << 300 << 300 << 300 + 500;
        QTest::newRow("noise for 2.5 s: the floor") << false << 2500 << 2000 << 40 << 500;
    }

    void waitEndsAsTheRuleSays()
    {
        QFETCH(bool, wanted);
        QFETCH(int, duration);
        QFETCH(int, ceiling);
        QFETCH(int, atLeast);
        QFETCH(int, atMost);
        mvgige::UdpSocket socket;
        QVERIFY(socket.OpenBroadcast(INADDR_LOOPBACK));
        mvgige::WaitRule rule;
        rule.start = std::chrono::steady_clock::now();
        rule.ceiling = rule.start + std::chrono::milliseconds(ceiling);
        rule.nFloorMs = 40;
        rule.nQuietMs = 25;
        QElapsedTimer timer;
        timer.start();
        int nTaken = 0;
        {
            Sender sender(socket.LocalPort(), wanted, 10, duration);
            mvgige::ReceiveUntil({&socket}, rule, [&](size_t, const uint8_t* p, size_t n, const mvnet::NetDatagram&, bool) {
                ++nTaken;
                return n == 1 && p[0] == 1;
            });
        }
        const qint64 nMs = timer.elapsed();
        QVERIFY2(nMs >= atLeast && nMs <= atMost + kSlackMs, qPrintable(QString("%1 ms, %2 datagrams").arg(nMs).arg(nTaken)));
        if (duration > 0)
            QVERIFY(nTaken > 0);
    }

    // One probe of one camera: a lost read is asked again, a read refused with a device
    // status counts as an answer (the camera is there) and is not repeated, and a camera
    // that answers none of the attempts is unreachable.
    void probeOfOneCamera_data()
    {
        QTest::addColumn<int>("dropFirst");
        QTest::addColumn<uint>("status");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("state"); // mvgige::ProbeState
        QTest::addColumn<bool>("privilegeKnown");
        QTest::addColumn<int>("requests");
        QTest::newRow("answers") << 0 << 0u << false << int(mvgige::ProbeState::Answered) << true << 1;
        QTest::newRow("first read lost") << 1 << 0u << false << int(mvgige::ProbeState::Answered) << true << 2;
        QTest::newRow("two reads lost") << 2 << 0u << false << int(mvgige::ProbeState::Answered) << true << 3;
        QTest::newRow("refused with access denied") << 0 << 0x8006u << false << int(mvgige::ProbeState::Answered)
                                                    << false << 1;
        QTest::newRow("silent") << 0 << 0u << true << int(mvgige::ProbeState::Unreachable) << false
                                << mvgige::kRequestAttempts;
    }

    void probeOfOneCamera()
    {
        QFETCH(int, dropFirst);
        QFETCH(uint, status);
        QFETCH(bool, silent);
        QFETCH(int, state);
        QFETCH(bool, privilegeKnown);
        QFETCH(int, requests);
        LoopbackCamera camera;
        QVERIFY(camera.IsRunning());
        camera.SetRegister(mvgige::kRegControlPrivilege, 0);
        camera.SetDropFirst(dropFirst);
        camera.SetStatus(uint16_t(status));
        camera.SetSilent(silent);
        mvgige::ProbeCameras({mvgige::ProbeTarget{0, camera.Ip()}});
        mvgige::ProbeResult result;
        QCOMPARE(int(mvgige::LookUpProbe(0, camera.Ip(), &result)), state);
        QCOMPARE(result.bPrivilege, privilegeKnown);
        QCOMPARE(camera.Requests(), requests);
        // Another host address in front of the same camera address is another camera.
        QCOMPARE(int(mvgige::LookUpProbe(0x7F000001, camera.Ip(), nullptr)), int(mvgige::ProbeState::Unknown));
    }

    // A result counts for a second after the camera was asked: a camera listed from an
    // earlier answer keeps it that long instead of being asked again, and is asked again
    // after; then the old result is no longer given out.
    void probeResultsCountForOneSecond()
    {
        LoopbackCamera camera;
        QVERIFY(camera.IsRunning());
        camera.SetRegister(mvgige::kRegControlPrivilege, 0);
        const mvgige::ProbeTarget kept{0, camera.Ip(), true};
        mvgige::ProbeCameras({mvgige::ProbeTarget{0, camera.Ip()}});
        QCOMPARE(camera.Requests(), 1);
        mvgige::ProbeCameras({kept});
        QCOMPARE(camera.Requests(), 1);
        QCOMPARE(mvgige::LookUpProbe(0, camera.Ip(), nullptr), mvgige::ProbeState::Answered);
        QTest::qWait(mvgige::kProbeFreshMs + 100);
        QCOMPARE(mvgige::LookUpProbe(0, camera.Ip(), nullptr), mvgige::ProbeState::Unknown);
        mvgige::ProbeCameras({kept});
        QCOMPARE(camera.Requests(), 2);
        QCOMPARE(mvgige::LookUpProbe(0, camera.Ip(), nullptr), mvgige::ProbeState::Answered);
    }

    // A camera that answered none of two probes in a row is not asked again for a while
    // (a longer while after each probe it misses), with one attempt when it is, and keeps
    // its result meanwhile; a changed discovery answer is asked at once; a camera that
    // answers again is answered as before.
    void probeBacksOffFromASilentCamera()
    {
        LoopbackCamera camera;
        QVERIFY(camera.IsRunning());
        camera.SetRegister(mvgige::kRegControlPrivilege, 0);
        camera.SetSilent(true);
        const auto probe = [&](uint64_t nDigest) {
            mvgige::ProbeCameras({mvgige::ProbeTarget{0, camera.Ip(), false, nDigest}});
            return mvgige::LookUpProbe(0, camera.Ip(), nullptr);
        };
        const int n = mvgige::kRequestAttempts;
        QCOMPARE(probe(1), mvgige::ProbeState::Unreachable);
        QCOMPARE(camera.Requests(), n);
        QCOMPARE(probe(1), mvgige::ProbeState::Unreachable);
        QCOMPARE(camera.Requests(), 2 * n);
        // Backed off: not asked, the last result holds.
        QCOMPARE(probe(1), mvgige::ProbeState::Unreachable);
        QCOMPARE(camera.Requests(), 2 * n);
        // Its discovery answer changed: asked at once, the whole chain.
        QCOMPARE(probe(2), mvgige::ProbeState::Unreachable);
        QCOMPARE(camera.Requests(), 3 * n);
        QCOMPARE(probe(2), mvgige::ProbeState::Unreachable);
        QCOMPARE(camera.Requests(), 4 * n);
        QCOMPARE(probe(2), mvgige::ProbeState::Unreachable);
        QCOMPARE(camera.Requests(), 4 * n);
        // After the back-off one attempt; then twice as long.
        QTest::qWait(mvgige::kProbeBackOffFirstMs + 100);
        QCOMPARE(probe(2), mvgige::ProbeState::Unreachable);
        QCOMPARE(camera.Requests(), 4 * n + 1);
        camera.SetSilent(false);
        QCOMPARE(probe(2), mvgige::ProbeState::Unreachable);
        QCOMPARE(camera.Requests(), 4 * n + 1);
        QTest::qWait(2 * mvgige::kProbeBackOffFirstMs + 100);
        QCOMPARE(probe(2), mvgige::ProbeState::Answered);
        QCOMPARE(camera.Requests(), 4 * n + 2);
        QCOMPARE(probe(2), mvgige::ProbeState::Answered);
        QCOMPARE(camera.Requests(), 4 * n + 3);
    }
};

DEM_TEST_MAIN(TestGigECore)
#include "tst_gige_core.moc"
