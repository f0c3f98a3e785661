// The SDK's socket layer and parallel probe on loopback addresses: when a wait for many
// answers ends, when a datagram read later arrived, the receiver thread that tells it where
// the kernel cannot, what the probe makes of cameras that drop, refuse or ignore a read,
// and how long its results count. No discovery broadcast is sent here.
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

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

constexpr uint32_t kLoopback = 0x7F000001u;

// Whether a datagram from a socket bound to a loopback address of its own carries that
// address as its source. Wine binds such a socket to every address (so that it gets
// broadcasts as on Windows) and the kernel then sends from 127.0.0.1: the loopback camera's
// answers do not come from the address that was asked, and the probe rightly drops them.
bool SourceAddressKept()
{
    const mvnet::NetSocket from = mvnet::NetOpenUdp();
    const mvnet::NetSocket to = mvnet::NetOpenUdp();
    uint16_t nPort = 0;
    bool bKept = false;
    if (mvnet::NetBind(from, 0x7F2A0A0Bu, 0) && mvnet::NetBind(to, kLoopback, 0) &&
        mvnet::NetLocalAddress(to, nullptr, &nPort)) {
        const uint8_t byte = 1;
        mvnet::NetSendTo(from, &byte, 1, kLoopback, nPort);
        mvnet::NetPollEntry entry{to, false};
        uint8_t buffer[4];
        size_t n = 0;
        mvnet::NetDatagram info;
        bKept = mvnet::NetPoll(&entry, 1, 2000) == 1 &&
                mvnet::NetReceive(to, buffer, sizeof buffer, &n, &info) == mvnet::NetReceiveResult::Datagram &&
                info.nSourceIp == 0x7F2A0A0Bu;
    }
    mvnet::NetClose(from);
    mvnet::NetClose(to);
    return bKept;
}

// The receiver thread for every socket that keeps arrival times, for the test's length.
struct ReceiverThreadAlways
{
    explicit ReceiverThreadAlways(bool bOn) : bOn(bOn) { mvgige::SetReceiverThreadForTests(bOn); }
    ~ReceiverThreadAlways() { mvgige::SetReceiverThreadForTests(false); }
    bool bOn;
};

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
            const mvnet::NetSocket s = mvnet::NetOpenUdp();
            const uint8_t byte = bWanted ? 1 : 0;
            const auto start = std::chrono::steady_clock::now();
            for (int n = 0; std::chrono::steady_clock::now() < start + std::chrono::milliseconds(nDurationMs) && !m_bStop;
                 ++n) {
                mvnet::NetSendTo(s, &byte, 1, kLoopback, nPort);
                std::this_thread::sleep_until(start + std::chrono::milliseconds((n + 1) * nIntervalMs));
            }
            mvnet::NetClose(s);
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
        QTest::addColumn<bool>("thread"); // datagrams read by the receiver thread
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<int>("duration"); // datagrams every 10 ms for this long, 0: none
        QTest::addColumn<int>("ceiling");
        QTest::addColumn<int>("atLeast");
        QTest::addColumn<int>("atMost");
        for (bool bThread : {false, true}) {
            const char* szHow = bThread ? ", receiver thread" : "";
            QTest::newRow(qPrintable(QString("nothing comes: the floor%1").arg(szHow)))
                << bThread << true << 0 << 1000 << 40 << 500;
            // Counted from the start the wait would end at the floor; the lower bound leaves
            // room for a sender that a loaded machine holds back for more than the quiet
            // interval.
            QTest::newRow(qPrintable(QString("answers for 200 ms: quiet interval after the last%1").arg(szHow)))
                << bThread << true << 200 << 1000 << 100 << 200 + 500;
            QTest::newRow(qPrintable(QString("answers for 2.5 s: the ceiling%1").arg(szHow)))
                << bThread << true << 2500 << 300 << 300 << 300 + 500;
            QTest::newRow(qPrintable(QString("noise for 2.5 s: the floor%1").arg(szHow)))
                << bThread << false << 2500 << 2000 << 40 << 500;
        }
    }

    void waitEndsAsTheRuleSays()
    {
        QFETCH(bool, thread);
        QFETCH(bool, wanted);
        QFETCH(int, duration);
        QFETCH(int, ceiling);
        QFETCH(int, atLeast);
        QFETCH(int, atMost);
        const ReceiverThreadAlways receiverThread(thread);
        mvgige::UdpSocket socket;
        QVERIFY(socket.OpenBroadcast(kLoopback));
        if (thread) {
            QVERIFY(socket.KeepArrivalTimes());
            QVERIFY(socket.IsReadByReceiverThread());
        }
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

    // A datagram read a while after it came carries the time it came, not the time of the
    // read: the kernel's receive time, or the receiver thread's, which reads it at once (on
    // Wine both rows take the thread, as the kernel gives no times there). This is what lets
    // the next enumeration take a late answer.
    void arrivalTimeIsWhenItCame_data()
    {
        QTest::addColumn<bool>("thread");
        QTest::newRow("receive times of the platform") << false;
        QTest::newRow("receiver thread") << true;
    }

    void arrivalTimeIsWhenItCame()
    {
        QFETCH(bool, thread);
        const ReceiverThreadAlways receiverThread(thread);
        mvgige::UdpSocket socket;
        QVERIFY(socket.OpenBroadcast(kLoopback));
        QVERIFY(socket.KeepArrivalTimes());
        QVERIFY(socket.HasArrivalTimes());
        if (thread)
            QVERIFY(socket.IsReadByReceiverThread());
        const mvnet::NetSocket sender = mvnet::NetOpenUdp();
        const uint8_t bytes[3] = {1, 2, 3};
        const auto sent = std::chrono::steady_clock::now();
        QCOMPARE(int(mvnet::NetSendTo(sender, bytes, sizeof bytes, kLoopback, socket.LocalPort())),
                 int(mvnet::NetSendResult::Sent));
        mvnet::NetClose(sender);
        constexpr int kReadAfterMs = 1500;
        std::this_thread::sleep_for(std::chrono::milliseconds(kReadAfterMs));
        int nRead = 0;
        int64_t nArrivalNs = 0;
        mvgige::ReceiveWaiting({&socket}, 16, [&](size_t, const uint8_t* p, size_t n, const mvnet::NetDatagram& info, bool) {
            ++nRead;
            nArrivalNs = info.nArrivalNs;
            return n == sizeof bytes && p[2] == 3;
        });
        QCOMPARE(nRead, 1);
        const int64_t nSentNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(sent.time_since_epoch()).count();
        const int64_t nAfterMs = (nArrivalNs - nSentNs) / 1000000;
        // Far closer to the send than to the read; a loaded machine may hold a thread back
        // for a while, never for the second this leaves.
        QVERIFY2(nAfterMs >= -5 && nAfterMs < kReadAfterMs - 1000, qPrintable(QString("%1 ms after the send").arg(nAfterMs)));
    }

    // Sockets that the receiver thread reads are closed by it once given back, also while
    // datagrams keep coming; the descriptors are as before within a moment, and sockets
    // served anew afterwards work (the thread ends when it serves none and starts again).
    void receiverThreadGivesSocketsBack()
    {
        const ReceiverThreadAlways receiverThread(true);
        // Sockets of earlier tests that the thread has still to close: until none is left.
        int nBefore = OpenDescriptors();
        for (int n = 0; n < 20; ++n) {
            QTest::qWait(50);
            nBefore = std::min(nBefore, OpenDescriptors());
        }
        for (int nRound = 0; nRound < 3; ++nRound) {
            std::vector<mvgige::UdpSocket> sockets(8);
            for (mvgige::UdpSocket& s : sockets) {
                QVERIFY(s.OpenBroadcast(kLoopback));
                QVERIFY(s.KeepArrivalTimes());
            }
            {
                Sender flood(sockets.front().LocalPort(), false, 1, 200);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                sockets.clear(); // given back while the flood goes on
            }
        }
        // The last round's sockets are closed by the thread at its next turn.
        QElapsedTimer timer;
        timer.start();
        while (OpenDescriptors() != nBefore && timer.elapsed() < 3000)
            QTest::qWait(20);
        QCOMPARE(OpenDescriptors(), nBefore);
        mvgige::UdpSocket socket;
        QVERIFY(socket.OpenBroadcast(kLoopback));
        QVERIFY(socket.KeepArrivalTimes());
        int nTaken = 0;
        {
            Sender sender(socket.LocalPort(), true, 10, 100);
            mvgige::WaitRule rule;
            rule.start = std::chrono::steady_clock::now();
            rule.ceiling = rule.start + std::chrono::milliseconds(400);
            mvgige::ReceiveUntil({&socket}, rule, [&](size_t, const uint8_t*, size_t, const mvnet::NetDatagram&, bool) {
                ++nTaken;
                return true;
            });
        }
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
        if (!SourceAddressKept())
            QSKIP("answers from a loopback address of its own leave from 127.0.0.1 here (Wine)");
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
        if (!SourceAddressKept())
            QSKIP("answers from a loopback address of its own leave from 127.0.0.1 here (Wine)");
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
};

DEM_TEST_MAIN(TestGigECore)
#include "tst_gige_core.moc"
