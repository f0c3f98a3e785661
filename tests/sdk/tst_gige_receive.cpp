// The SDK's socket layer on loopback addresses, as the discovery wait uses it: when a wait
// for many answers ends, when a datagram read a while later arrived, and the receiver
// thread that tells it where the kernel cannot (Wine, older Windows). Everywhere, through
// the SDK's own platform layer. No discovery broadcast is sent here.
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "GvcpCodec.h"
#include "GvcpSocket.h"
#include "SdkTestSupport.h"
#include "TestApplication.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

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

class TestGigEReceive : public QObject
{
    Q_OBJECT

private slots:
    // The adaptive wait: it ends once wanted answers have stopped for the quiet interval
    // (counted from the last one, not from the start), never before the floor, and at the
    // ceiling at the latest however many answers keep coming; datagrams the waiter does
    // not want never restart the quiet interval. Floor 40 ms, quiet interval 25 ms.
    // The end is checked against the rule applied to the answers as they were taken (a
    // loaded machine may hold the sender back past the quiet interval, which then rightly
    // ends the wait); the rows' own bounds say what the rule gives when nothing is held
    // back, and only bound the end from above.
    void waitEndsAsTheRuleSays_data()
    {
        QTest::addColumn<bool>("thread"); // datagrams read by the receiver thread
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<int>("duration"); // datagrams every 10 ms for this long, 0: none
        QTest::addColumn<int>("ceiling");
        QTest::addColumn<int>("atMost");
        for (bool bThread : {false, true}) {
            const char* szHow = bThread ? ", receiver thread" : "";
            QTest::newRow(qPrintable(QString("nothing comes: the floor%1").arg(szHow))) << bThread << true << 0 << 1000 << 40;
            QTest::newRow(qPrintable(QString("answers for 200 ms: quiet interval after the last%1").arg(szHow)))
                << bThread << true << 200 << 1000 << 200 + 25;
            QTest::newRow(qPrintable(QString("answers for 2.5 s: the ceiling%1").arg(szHow)))
                << bThread << true << 2500 << 300 << 300;
            QTest::newRow(qPrintable(QString("noise for 2.5 s: the floor%1").arg(szHow)))
                << bThread << false << 2500 << 2000 << 40;
        }
    }

    void waitEndsAsTheRuleSays()
    {
        using Clock = std::chrono::steady_clock;
        QFETCH(bool, thread);
        QFETCH(bool, wanted);
        QFETCH(int, duration);
        QFETCH(int, ceiling);
        QFETCH(int, atMost);
        const ReceiverThreadAlways receiverThread(thread);
        mvgige::UdpSocket socket;
        QVERIFY(socket.OpenBroadcast(kLoopback));
        if (thread) {
            QVERIFY(socket.KeepArrivalTimes());
            QVERIFY(socket.IsReadByReceiverThread());
        }
        mvgige::WaitRule rule;
        rule.start = Clock::now();
        rule.ceiling = rule.start + std::chrono::milliseconds(ceiling);
        rule.nFloorMs = 40;
        rule.nQuietMs = 25;
        int nTaken = 0;
        Clock::time_point lastWanted = rule.start;
        Clock::time_point end;
        {
            Sender sender(socket.LocalPort(), wanted, 10, duration);
            mvgige::ReceiveUntil({&socket}, rule, [&](size_t, const uint8_t* p, size_t n, const mvnet::NetDatagram&, bool) {
                ++nTaken;
                const bool bWanted = n == 1 && p[0] == 1;
                if (bWanted)
                    lastWanted = Clock::now();
                return bWanted;
            });
            end = Clock::now();
        }
        auto ms = [&](Clock::time_point t) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(t - rule.start).count();
        };
        const Clock::time_point due = std::min(rule.ceiling, std::max(rule.start + std::chrono::milliseconds(rule.nFloorMs),
                                                                     lastWanted + std::chrono::milliseconds(rule.nQuietMs)));
        const QString strWhat = QString("ended at %1 ms, due at %2 ms (last wanted answer at %3 ms), %4 datagrams")
                                    .arg(ms(end)).arg(ms(due)).arg(ms(lastWanted)).arg(nTaken);
        QVERIFY2(end >= due, qPrintable(strWhat));
        QVERIFY2(ms(end) <= ms(due) + kSlackMs, qPrintable(strWhat));
        QVERIFY2(ms(end) <= atMost + kSlackMs, qPrintable(strWhat));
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

};

DEM_TEST_MAIN(TestGigEReceive)
#include "tst_gige_receive.moc"
