// What discovery remembers between enumerations, driven by a simulated network on a
// simulated clock: cameras that answer every discovery a fixed time late (with a little
// jitter), enumerations spaced as applications space them, each with the adaptive wait.
// A camera that keeps answering must be listed in every enumeration once it has been
// listed, and one that stops must be gone soon after it has had time to answer.
#include <QtTest/QtTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "DiscoveryMemory.h"
#include "DiscoveryWait.h"
#include "TestApplication.h"

namespace {

constexpr int64_t kMs = 1000000;

// When the next enumeration starts, from the index of the one that just ended (1 for the
// first), its start and its end.
using Schedule = std::function<int64_t(int nEnded, int64_t nStart, int64_t nEnd)>;

// Gaps from one enumeration's end to the next one's start, in a repeating order.
Schedule Gaps(std::vector<int> gapsMs)
{
    return [gapsMs](int nEnded, int64_t, int64_t nEnd) {
        return nEnd + gapsMs[size_t(nEnded - 1) % gapsMs.size()] * kMs;
    };
}

// A periodic refresh every 2 s, and after two of every three periodic cycles an
// on-change cycle 100 to 300 ms after the periodic one has ended (a host event elsewhere).
Schedule PeriodicWithEvents()
{
    struct State
    {
        int64_t nPeriodicStart = 0;
        int nPeriodic = 0;
        bool bLastWasPeriodic = true;
    };
    auto state = std::make_shared<State>();
    return [state](int, int64_t nStart, int64_t nEnd) {
        if (state->bLastWasPeriodic) {
            state->nPeriodicStart = nStart;
            ++state->nPeriodic;
            if (state->nPeriodic % 3 != 0) {
                state->bLastWasPeriodic = false;
                return nEnd + (100 + (state->nPeriodic * 73) % 200) * kMs;
            }
        }
        state->bLastWasPeriodic = true;
        return std::max(nEnd, state->nPeriodicStart + 2000 * kMs);
    };
}

struct Answer
{
    int nCamera;
    uint16_t nId;
    int64_t nSentNs;
    int64_t nArrivalNs;
    bool bRead;
};

// The simulated network: cameras at 10.0.0.10 and up, each answering every request
// nDelayMs late plus 0 to 10 ms of jitter, until it stops.
class Network
{
public:
    explicit Network(const std::vector<int>& delaysMs)
        : m_delaysMs(delaysMs), m_stopNs(delaysMs.size(), INT64_MAX), m_firstMissedNs(delaysMs.size(), INT64_MAX)
    {
    }

    void Request(uint16_t nId, int64_t nSentNs)
    {
        for (size_t c = 0; c < m_delaysMs.size(); ++c) {
            const int64_t nArrival = nSentNs + m_delaysMs[c] * kMs + int64_t(m_jitter() % 11) * kMs;
            if (nArrival <= m_stopNs[c])
                m_answers.push_back(Answer{int(c), nId, nSentNs, nArrival, false});
            else
                m_firstMissedNs[c] = std::min(m_firstMissedNs[c], nSentNs);
        }
    }
    // Camera c sends nothing after nAtNs; the arrival of its last answer, or -1.
    int64_t Stop(int c, int64_t nAtNs)
    {
        m_stopNs[size_t(c)] = nAtNs;
        int64_t nLast = -1;
        for (const Answer& a : m_answers) {
            if (a.nCamera != c)
                continue;
            if (a.nArrivalNs <= nAtNs)
                nLast = std::max(nLast, a.nArrivalNs);
            else
                m_firstMissedNs[size_t(c)] = std::min(m_firstMissedNs[size_t(c)], a.nSentNs);
        }
        m_answers.erase(std::remove_if(m_answers.begin(), m_answers.end(),
                                       [&](const Answer& a) { return a.nCamera == c && a.nArrivalNs > nAtNs; }),
                        m_answers.end());
        return nLast;
    }
    // When the first request that camera c did not answer was sent (INT64_MAX: none yet).
    int64_t FirstMissed(int c) const { return m_firstMissedNs[size_t(c)]; }
    // The unread answers that arrived by nToNs, in arrival order.
    std::vector<Answer*> Arrived(int64_t nToNs)
    {
        std::vector<Answer*> result;
        for (Answer& a : m_answers)
            if (!a.bRead && a.nArrivalNs <= nToNs)
                result.push_back(&a);
        std::sort(result.begin(), result.end(), [](Answer* a, Answer* b) { return a->nArrivalNs < b->nArrivalNs; });
        return result;
    }
    size_t Cameras() const { return m_delaysMs.size(); }

private:
    std::vector<int> m_delaysMs;
    std::vector<int64_t> m_stopNs;
    std::vector<int64_t> m_firstMissedNs;
    std::vector<Answer> m_answers;
    std::mt19937 m_jitter{7};
};

mvgige::Found Record(int c)
{
    mvgige::Found f;
    std::memset(&f, 0, sizeof f);
    f.info.nTLayerType = MV_GIGE_DEVICE;
    f.info.nMacAddrHigh = 0x025E;
    f.info.nMacAddrLow = 0x100 + uint32_t(c);
    f.info.SpecialInfo.stGigEInfo.nCurrentIp = 0x0A00000Au + uint32_t(c);
    f.nLink = 1;
    f.bInSubnet = true;
    return f;
}

// One enumeration as the SDK runs it, on the simulated clock: the answers waiting, a new
// request, the adaptive wait (the whole ceiling on the first, whose cameras that only that
// long wait caught are carried into the next one), then the cameras remembered. Returns
// which cameras were listed; *pEndNs: when it ended.
std::vector<bool> Enumerate(mvgige::DiscoveryMemory& memory, Network& net, uint16_t nId, int64_t nStartNs,
                            int64_t* pEndNs, std::vector<mvgige::Found>& carried)
{
    std::vector<mvgige::Found> found;
    found.swap(carried);
    std::vector<bool> listed(net.Cameras(), false);
    for (const mvgige::Found& f : found)
        listed[f.info.nMacAddrLow - 0x100] = true;
    const auto take = [&](Answer* a) {
        a->bRead = true;
        int64_t nSentNs = 0;
        if (!memory.Counts(a->nId, a->nArrivalNs, &nSentNs))
            return false;
        memory.Remember(Record(a->nCamera), nSentNs, a->nArrivalNs);
        if (listed[size_t(a->nCamera)])
            return true;
        found.push_back(Record(a->nCamera));
        listed[size_t(a->nCamera)] = true;
        return true;
    };
    for (Answer* a : net.Arrived(nStartNs))
        take(a);
    const bool bFirst = memory.NoRequestYet();
    net.Request(nId, nStartNs);
    memory.Sent(nId, nStartNs);
    int64_t nEnd = nStartNs + mvgige::kDefaultDiscoveryWaitMs * kMs;
    if (!bFirst) {
        int64_t nLastWanted = nStartNs;
        nEnd = nStartNs + mvgige::kDiscoveryFloorMs * kMs;
        for (Answer* a : net.Arrived(nStartNs + mvgige::kDefaultDiscoveryWaitMs * kMs)) {
            if (a->nArrivalNs > nEnd)
                break;
            if (take(a))
                nLastWanted = a->nArrivalNs;
            nEnd = std::min(nStartNs + mvgige::kDefaultDiscoveryWaitMs * kMs,
                            std::max(nEnd, nLastWanted + mvgige::kDiscoveryQuietMs * kMs));
        }
    } else {
        int64_t nQuietEnd = nStartNs + mvgige::kDiscoveryFloorMs * kMs;
        for (Answer* a : net.Arrived(nEnd)) {
            const size_t nBefore = found.size();
            if (!take(a))
                continue;
            if (a->nArrivalNs > nQuietEnd && found.size() > nBefore)
                carried.push_back(found.back());
            else
                nQuietEnd = std::max(nQuietEnd, a->nArrivalNs + mvgige::kDiscoveryQuietMs * kMs);
        }
    }
    memory.AddRemembered(nEnd, found, MV_MAX_DEVICE_NUM);
    for (const mvgige::Found& f : found)
        listed[f.info.nMacAddrLow - 0x100] = true;
    *pEndNs = nEnd + 2 * kMs; // the probe and the signals
    return listed;
}

const std::vector<int> kDelaysMs = {0, 200, 600, 900};

} // namespace

Q_DECLARE_METATYPE(Schedule)

class TestDiscoveryMemory : public QObject
{
    Q_OBJECT

private slots:
    // Cameras 0, 200, 600 and 900 ms late, 40 enumerations after the first, spaced in
    // the ways applications space them: never reported gone and then listed again. Then
    // every camera stops, and each is gone as soon as it has had time to answer a request
    // that it missed, and 1.5 s after its last answer.
    void lateCamerasNeverFlap_data()
    {
        QTest::addColumn<Schedule>("schedule");
        QTest::newRow("back to back") << Gaps({0});
        QTest::newRow("300 ms apart") << Gaps({300});
        QTest::newRow("900, 450, 150 ms") << Gaps({900, 450, 150});
        std::mt19937 random(25);
        std::vector<int> gaps;
        for (int i = 0; i < 80; ++i)
            gaps.push_back(int(random() % 1501));
        QTest::newRow("0 to 1500 ms at random") << Gaps(gaps);
        QTest::newRow("on change between 2 s cycles") << PeriodicWithEvents();
        QTest::newRow("2 s apart") << Gaps({2000});
        QTest::newRow("5 s apart") << Gaps({5000});
    }

    void lateCamerasNeverFlap()
    {
        QFETCH(Schedule, schedule);
        mvgige::DiscoveryMemory memory;
        std::vector<mvgige::Found> carried;
        Network net(kDelaysMs);
        uint16_t nId = 1;
        int64_t nStart = 1000 * kMs, nEnd = 0;
        std::vector<bool> seen(net.Cameras(), false), gone(net.Cameras(), false);
        std::vector<int> flaps(net.Cameras(), 0);
        for (int nCycle = 1; nCycle <= 41; ++nCycle) {
            const std::vector<bool> listed = Enumerate(memory, net, nId++, nStart, &nEnd, carried);
            for (size_t c = 0; c < net.Cameras(); ++c) {
                if (seen[c] && !listed[c])
                    gone[c] = true;
                if (gone[c] && listed[c]) {
                    ++flaps[c];
                    gone[c] = false;
                }
                seen[c] = seen[c] || listed[c];
            }
            nStart = schedule(nCycle, nStart, nEnd);
        }
        QString strFlaps;
        bool bSteady = true;
        for (size_t c = 0; c < net.Cameras(); ++c) {
            QVERIFY2(seen[c], qPrintable(QString("%1 ms camera never listed").arg(kDelaysMs[c])));
            strFlaps += QString(" %1 ms: %2%3;").arg(kDelaysMs[c]).arg(flaps[c]).arg(gone[c] ? " (gone at the end)" : "");
            bSteady = bSteady && flaps[c] == 0 && !gone[c];
        }
        QVERIFY2(bSteady, qPrintable("gone/new pairs:" + strFlaps));

        // Every camera stops halfway between the last end and the next start.
        const int64_t nStop = nEnd + (nStart - nEnd) / 2;
        std::vector<int64_t> lastAnswer(net.Cameras()), goneAt(net.Cameras(), -1);
        for (size_t c = 0; c < net.Cameras(); ++c)
            lastAnswer[c] = net.Stop(int(c), nStop);
        std::vector<int64_t> starts, ends;
        for (int nCycle = 42; nCycle < 200; ++nCycle) {
            starts.push_back(nStart);
            const std::vector<bool> listed = Enumerate(memory, net, nId++, nStart, &nEnd, carried);
            ends.push_back(nEnd);
            for (size_t c = 0; c < net.Cameras(); ++c)
                if (goneAt[c] < 0 && !listed[c])
                    goneAt[c] = starts.back();
            nStart = schedule(nCycle, nStart, nEnd);
            if (std::all_of(goneAt.begin(), goneAt.end(), [](int64_t t) { return t >= 0; }) &&
                starts.back() > nStop + 10000 * kMs)
                break;
        }
        for (size_t c = 0; c < net.Cameras(); ++c) {
            // A camera that answers within the wait: in the first enumeration that starts
            // 1.5 s after its last answer. A later one: in the first that ends 1.5 s after
            // its last answer and its delay and half again, plus 50 ms, after the first
            // request it missed.
            size_t nBy = 0;
            if (kDelaysMs[c] + 10 < mvgige::kDiscoveryFloorMs) {
                nBy = size_t(std::lower_bound(starts.begin(), starts.end(), lastAnswer[c] + 1500 * kMs) - starts.begin());
            } else {
                const int64_t nDue =
                    std::max(lastAnswer[c] + 1500 * kMs, net.FirstMissed(int(c)) + (kDelaysMs[c] * 3 / 2 + 50) * kMs);
                nBy = size_t(std::lower_bound(ends.begin(), ends.end(), nDue) - ends.begin());
            }
            QVERIFY(nBy < starts.size());
            QVERIFY2(goneAt[c] >= 0 && goneAt[c] <= starts[nBy],
                     qPrintable(QString("%1 ms camera: gone %2 ms after its last answer, due by the enumeration %3 ms after it")
                                    .arg(kDelaysMs[c]).arg(goneAt[c] < 0 ? -1 : (goneAt[c] - lastAnswer[c]) / kMs)
                                    .arg((starts[nBy] - lastAnswer[c]) / kMs)));
        }
    }
};

DEM_TEST_MAIN(TestDiscoveryMemory)
#include "tst_discovery_memory.moc"
