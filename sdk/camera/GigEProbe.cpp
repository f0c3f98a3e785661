#include "GigEProbe.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

#include "GvcpCodec.h"
#include "GvcpSocket.h"

namespace mvgige {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kProbeRegisters[] = {kRegControlPrivilege, kRegStreamDestination, kRegStreamPort};
constexpr size_t kProbeRegisterCount = sizeof kProbeRegisters / sizeof kProbeRegisters[0];

using ProbeKey = std::pair<uint32_t, uint32_t>; // (host address, camera address)

struct TimedResult
{
    ProbeResult result;
    Clock::time_point time;       // when the camera was asked
    Clock::time_point validUntil; // given out until then
    int nMisses = 0;              // probes in a row that it answered none of
    Clock::time_point nextAsk;    // backed off: not asked again before then
    uint64_t nAnswerDigest = 0;   // of the discovery answer it was asked for
};

// How long a camera that missed nMisses probes in a row is not asked again.
std::chrono::milliseconds BackOff(int nMisses)
{
    if (nMisses < kProbeMissesBeforeBackOff)
        return std::chrono::milliseconds(0);
    long long nMs = kProbeBackOffFirstMs;
    for (int i = kProbeMissesBeforeBackOff; i < nMisses && nMs < kProbeBackOffMaxMs; ++i)
        nMs *= 2;
    return std::chrono::milliseconds(std::min<long long>(nMs, kProbeBackOffMaxMs));
}

std::mutex g_probeMutex;
std::map<ProbeKey, TimedResult> g_probes;

// One read request in flight to one camera.
struct Request
{
    size_t nCamera = 0; // index into the results
    size_t nSocket = 0; // the socket of the camera's host interface
    uint32_t nIp = 0;
    uint16_t nId = 0;
    int nAttempts = kRequestAttempts;
    uint32_t registers[kProbeRegisterCount] = {};
    size_t nRegisters = 0;
    MultiReadRequest bytes{};
    size_t nSize = 0;
    int nSent = 0;
    Clock::time_point deadline;
    bool bDone = false;
};

// Request ids are unique among the requests in flight; the socket and the source address
// make sure that only the camera that was asked, on the link it was asked on, answers.
uint64_t Key(size_t nSocket, uint32_t nIp, uint16_t nId)
{
    return (uint64_t(nSocket) << 48) | (uint64_t(nIp) << 16) | nId;
}

void Store(ProbeResult& result, uint32_t nRegister, uint32_t nValue)
{
    if (nRegister == kRegControlPrivilege) {
        result.bPrivilege = true;
        result.nPrivilege = nValue;
    } else if (nRegister == kRegStreamDestination) {
        result.bDestination = true;
        result.nDestination = nValue;
    } else if (nRegister == kRegStreamPort) {
        result.bPort = true;
        result.nPort = nValue;
    }
}

// Exchanges with many cameras at once, one socket per host interface (bound to the host
// address and sending out of its link); each request has its own time-out and attempts,
// as a request of its own would.
class ParallelReads
{
public:
    explicit ParallelReads(std::vector<ProbeResult>& results) : m_results(results) {}

    // The socket for cameras behind host address nHostIp: of its interface where one
    // holds that address, else one that the routing table steers. SIZE_MAX when none
    // can be opened.
    size_t SocketFor(uint32_t nHostIp)
    {
        InterfaceAddress via;
        const bool bVia = InterfaceOfAddress(nHostIp, &via);
        const uint32_t nKey = bVia ? nHostIp : 0;
        for (size_t i = 0; i < m_socketHosts.size(); ++i)
            if (m_socketHosts[i] == nKey)
                return m_sockets[i].IsOpen() ? i : SIZE_MAX;
        UdpSocket socket;
        if (socket.OpenBroadcast(nKey) && bVia)
            socket.SetSendInterface(via.nIfIndex);
        m_socketHosts.push_back(nKey);
        m_sockets.push_back(std::move(socket));
        return m_sockets.back().IsOpen() ? m_sockets.size() - 1 : SIZE_MAX;
    }

    void Add(size_t nCamera, size_t nSocket, uint32_t nIp, const uint32_t* pRegisters, size_t nCount,
             int nAttempts = kRequestAttempts)
    {
        Request request;
        request.nCamera = nCamera;
        request.nAttempts = nAttempts;
        request.nSocket = nSocket;
        request.nIp = nIp;
        request.nId = NextRequestId();
        std::copy(pRegisters, pRegisters + nCount, request.registers);
        request.nRegisters = nCount;
        request.nSize = MakeMultiRead(request.nId, pRegisters, nCount, &request.bytes);
        m_index[Key(nSocket, nIp, request.nId)] = m_requests.size();
        m_requests.push_back(request);
        Send(m_requests.back());
    }

    // Until every request is answered or has used its attempts.
    void Run()
    {
        for (;;) {
            const Clock::time_point now = Clock::now();
            bool bPending = false;
            Clock::time_point next = Clock::time_point::max();
            for (Request& r : m_requests) {
                if (r.bDone)
                    continue;
                if (r.deadline <= now) {
                    if (r.nSent >= r.nAttempts) {
                        r.bDone = true;
                        continue;
                    }
                    Send(r);
                }
                bPending = true;
                next = std::min(next, r.deadline);
            }
            if (!bPending)
                return;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            std::vector<mvnet::NetPollEntry> entries;
            for (const UdpSocket& socket : m_sockets)
                entries.push_back(mvnet::NetPollEntry{socket.Handle(), false});
            if (left > 0 && mvnet::NetPoll(entries.data(), entries.size(), int(std::min<long long>(left, 1000))) <= 0)
                continue;
            for (size_t nSocket = 0; nSocket < m_sockets.size(); ++nSocket) {
                if (!entries[nSocket].bReadable)
                    continue;
                // A batch, then the deadlines again: a flood must not hold the time-outs off.
                ReceiveBatch(m_sockets[nSocket], kReceiveBatch, nullptr,
                             [&](const uint8_t* pData, size_t nSize, const mvnet::NetDatagram& info) {
                                 Take(nSocket, pData, nSize, info.nSourceIp);
                             });
            }
        }
    }

private:
    void Send(Request& r)
    {
        ++r.nSent;
        r.deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
        // Refused at once (no route): the camera cannot be reached now.
        if (r.nSize == 0 || !m_sockets[r.nSocket].Send(r.bytes.data(), r.nSize, r.nIp))
            r.bDone = true;
    }

    // Only an answer from the address that was asked, on the socket it was asked from, to
    // a request still open, counts.
    void Take(size_t nSocket, const uint8_t* pData, size_t nSize, uint32_t nSource)
    {
        uint16_t nId = 0;
        if (!AckRequestId(pData, nSize, &nId))
            return;
        const auto it = m_index.find(Key(nSocket, nSource, nId));
        if (it == m_index.end() || m_requests[it->second].bDone)
            return;
        const size_t nRequest = it->second;
        uint32_t values[kProbeRegisterCount] = {};
        size_t nCount = 0;
        const Request& r = m_requests[nRequest];
        const AckCheck check = ParseMultiReadAck(pData, nSize, r.nId, r.nRegisters, values, &nCount);
        if (check != AckCheck::Ok && check != AckCheck::DeviceStatus)
            return; // malformed or not ours: the request stays open
        m_requests[nRequest].bDone = true;
        ProbeResult& result = m_results[r.nCamera];
        result.bAnswered = true;
        if (check != AckCheck::Ok)
            return; // the camera refused: its registers stay unknown and are asked again when needed
        for (size_t i = 0; i < nCount; ++i)
            Store(result, r.registers[i], values[i]);
        // A camera that answers only the first register of a read: its stream registers
        // matter only when someone holds it, and are then asked one by one.
        if (r.nRegisters > 1 && nCount < r.nRegisters && result.bPrivilege && result.nPrivilege != 0) {
            const size_t nCamera = r.nCamera;
            const size_t nRequestSocket = r.nSocket;
            const uint32_t nIp = r.nIp;
            std::vector<uint32_t> missing(r.registers + nCount, r.registers + r.nRegisters);
            for (uint32_t nRegister : missing)
                Add(nCamera, nRequestSocket, nIp, &nRegister, 1);
        }
    }

    std::vector<ProbeResult>& m_results;
    std::vector<UdpSocket> m_sockets;
    std::vector<uint32_t> m_socketHosts; // host address of each socket, 0: routed
    std::vector<Request> m_requests;
    std::unordered_map<uint64_t, size_t> m_index;
};

} // namespace

void ProbeCameras(const std::vector<ProbeTarget>& targets)
{
    struct Ask
    {
        ProbeKey key;
        uint64_t nDigest;
        int nMisses; // probes missed in a row before this one
    };
    std::map<ProbeKey, TimedResult> fresh;
    std::vector<Ask> unique;
    {
        std::lock_guard<std::mutex> lock(g_probeMutex);
        const Clock::time_point now = Clock::now();
        const Clock::time_point oldest = now - std::chrono::milliseconds(kProbeFreshMs);
        for (const ProbeTarget& t : targets) {
            const ProbeKey key(t.nHostIp, t.nCameraIp);
            if (!IsUnicastAddress(t.nCameraIp) || fresh.count(key) != 0 ||
                std::any_of(unique.begin(), unique.end(), [&](const Ask& a) { return a.key == key; }))
                continue;
            const auto it = g_probes.find(key);
            if (it == g_probes.end()) {
                unique.push_back(Ask{key, t.nAnswerDigest, 0});
                continue;
            }
            const TimedResult& last = it->second;
            const bool bSameAnswer = last.nAnswerDigest == t.nAnswerDigest;
            if (t.bKeepFresh && last.time >= oldest) {
                fresh[key] = last;
            } else if (bSameAnswer && last.nMisses >= kProbeMissesBeforeBackOff && now < last.nextAsk) {
                // Backed off: its last result holds while it is listed.
                TimedResult kept = last;
                kept.validUntil = now + std::chrono::milliseconds(kProbeFreshMs);
                fresh[key] = kept;
            } else {
                unique.push_back(Ask{key, t.nAnswerDigest, bSameAnswer ? last.nMisses : 0});
            }
        }
    }
    std::vector<ProbeResult> results(unique.size());
    const Clock::time_point asked = Clock::now();
    {
        ParallelReads reads(results);
        for (size_t i = 0; i < unique.size(); ++i) {
            const size_t nSocket = reads.SocketFor(unique[i].key.first);
            if (nSocket != SIZE_MAX)
                reads.Add(i, nSocket, unique[i].key.second, kProbeRegisters, kProbeRegisterCount,
                          unique[i].nMisses >= kProbeMissesBeforeBackOff ? 1 : kRequestAttempts);
        }
        reads.Run();
    }
    // The back-off counts from the end of the probe, which may itself take a whole chain.
    const Clock::time_point done = Clock::now();
    for (size_t i = 0; i < unique.size(); ++i) {
        TimedResult r;
        r.result = results[i];
        r.time = asked;
        r.validUntil = asked + std::chrono::milliseconds(kProbeFreshMs);
        r.nMisses = results[i].bAnswered ? 0 : unique[i].nMisses + 1;
        r.nextAsk = done + BackOff(r.nMisses);
        r.nAnswerDigest = unique[i].nDigest;
        fresh[unique[i].key] = r;
    }
    std::lock_guard<std::mutex> lock(g_probeMutex);
    g_probes.swap(fresh);
}

ProbeState LookUpProbe(uint32_t nHostIp, uint32_t nCameraIp, ProbeResult* pResult)
{
    std::lock_guard<std::mutex> lock(g_probeMutex);
    const auto it = g_probes.find(ProbeKey(nHostIp, nCameraIp));
    if (it == g_probes.end() || Clock::now() > it->second.validUntil)
        return ProbeState::Unknown;
    if (!it->second.result.bAnswered)
        return ProbeState::Unreachable;
    if (pResult != nullptr)
        *pResult = it->second.result;
    return ProbeState::Answered;
}

} // namespace mvgige
