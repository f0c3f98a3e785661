#include "GigEDiscovery.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <vector>

#include "DiscoveryWait.h"
#include "GigEProbe.h"
#include "GvcpCodec.h"
#include "GvcpSocket.h"

namespace mvgige {
namespace {

// The host address a camera on link nIfIndex is reached through: of that link's
// addresses, the one whose subnet holds the camera, else the link's first. 0: none.
uint32_t AddressOnLink(const std::vector<InterfaceAddress>& addresses, unsigned nIfIndex, uint32_t nCameraIp)
{
    uint32_t nFirst = 0;
    for (const InterfaceAddress& a : addresses) {
        if (a.nIfIndex == 0 || a.nIfIndex != nIfIndex)
            continue;
        if ((a.nIp & a.nMask) == (nCameraIp & a.nMask))
            return a.nIp;
        if (nFirst == 0)
            nFirst = a.nIp;
    }
    return nFirst;
}

// One found camera: the record and the link it was found on (the interface index, or,
// where the platform gives none, the address that received it).
struct Found
{
    MV_CC_DEVICE_INFO info;
    uint64_t nLink;
    bool bInSubnet; // in the subnet of the host address that reaches it
};

bool SameCameraOnLink(const Found& a, const MV_CC_DEVICE_INFO& b, uint64_t nLink)
{
    return a.nLink == nLink && a.info.nMacAddrHigh == b.nMacAddrHigh && a.info.nMacAddrLow == b.nMacAddrLow &&
           a.info.SpecialInfo.stGigEInfo.nCurrentIp == b.SpecialInfo.stGigEInfo.nCurrentIp;
}

uint64_t LinkKey(unsigned nIfIndex, uint32_t nAddress)
{
    return nIfIndex != 0 ? nIfIndex : (uint64_t(1) << 32) | nAddress;
}

bool SameAddresses(const std::vector<InterfaceAddress>& a, const std::vector<InterfaceAddress>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].nIp != b[i].nIp || a[i].nMask != b[i].nMask || a[i].nIfIndex != b[i].nIfIndex)
            return false;
    return true;
}

using Clock = std::chrono::steady_clock;

// A late answer counts when it arrived at most this long after the request it answers
// (the longest that common tools wait for discovery answers). A camera that answered a
// discovery stays listed for this long after its latest answer arrived.
constexpr int kLateAnswerMs = 1000;
// Cameras remembered between enumerations, at most.
constexpr size_t kMaxKnown = 4 * MV_MAX_DEVICE_NUM;
// Datagrams read from one socket before a discovery, at most.
constexpr int kMaxWaitingPerSocket = 4096;
// Recent discoveries remembered, at most.
constexpr size_t kMaxRecent = 64;

// The discovery sockets, kept open from one enumeration to the next, so that the kernel
// keeps the answers that come after a wait ended; closed when the SDK is unloaded, and
// opened anew when the interface addresses change. Used under the enumeration lock only.
//
// Devices answer to the sender's address, or by broadcast when they cannot (a camera in
// another subnet without a route back). So every socket is bound to one interface
// address, all of them to the same port where possible, and one more socket bound to the
// limited broadcast address and that port receives the broadcast answers, each with the
// interface it arrived on. A link with several addresses sends one discovery from each;
// a camera that answers several of them is still one camera on that link.
class DiscoverySession
{
public:
    unsigned int Discover(MV_CC_DEVICE_INFO* pRecords, unsigned int nMax, unsigned int* pAnswered);

private:
    void Open(const std::vector<InterfaceAddress>& addresses);
    // Accepts one datagram: true when it is a discovery answer to one of the recent
    // requests, received within kLateAnswerMs of it, that became or renewed a record (of
    // this enumeration, and of the cameras known from recent ones).
    bool Accept(size_t nSocket, const uint8_t* pData, size_t nSize, const mvnet::NetDatagram& datagram,
              std::vector<Found>& found, unsigned int nMax);
    // Remembers the answer as the camera's latest: it answers a request sent at nSentNs
    // and arrived at nArrivalNs.
    void Remember(const Found& answer, int64_t nSentNs, int64_t nArrivalNs);

    std::vector<InterfaceAddress> m_addresses; // as listed when the sockets were opened
    std::vector<UdpSocket> m_sockets;          // one per address in m_bound, then the receiver
    std::vector<InterfaceAddress> m_bound;     // address of each address socket
    std::vector<InterfaceAddress> m_sharedPort; // addresses whose socket uses the shared port
    bool m_bOpened = false;
    bool m_bArrivalTimes = false; // every socket tells when each datagram arrived
    // The discoveries sent within kLateAnswerMs before the last one, and the last one:
    // their answers count whenever they are read.
    struct Sent
    {
        uint16_t nId;
        int64_t nSentNs;
    };
    std::deque<Sent> m_recent;
    // Cameras the first enumeration took only because it waited the whole ceiling: the
    // next one lists them too, as it would have taken their answers late.
    std::vector<Found> m_carried;
    // Every camera that answered a recent discovery, with its latest answer, when the
    // request of that answer was sent and when an answer of it last arrived. With cycles
    // closer than a late camera's delay, its answer arrives in another enumeration than
    // the one that asked, and some enumerations read none of its answers: it stays listed
    // in every enumeration until none of its answers has arrived for kLateAnswerMs.
    struct Known
    {
        Found answer;
        int64_t nSentNs;
        int64_t nArrivalNs;
    };
    std::vector<Known> m_known;
};

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void DiscoverySession::Open(const std::vector<InterfaceAddress>& addresses)
{
    m_sockets.clear();
    m_bound.clear();
    m_sharedPort.clear();
    m_addresses = addresses;
    m_bOpened = true;
    m_recent.clear();
    m_carried.clear();
    m_known.clear();
    m_sockets.reserve(addresses.size() + 1);
    uint16_t nPort = 0;
    for (const InterfaceAddress& address : addresses) {
        UdpSocket socket;
        const bool bShared = nPort != 0 && socket.OpenBroadcast(address.nIp, nPort);
        if (!bShared && !socket.OpenBroadcast(address.nIp))
            continue;
        if (nPort == 0)
            nPort = socket.LocalPort();
        socket.KeepArrivalTimes();
        if (bShared || socket.LocalPort() == nPort)
            m_sharedPort.push_back(address);
        m_sockets.push_back(std::move(socket));
        m_bound.push_back(address);
    }
    UdpSocket receiver;
    if (nPort != 0 && receiver.OpenBroadcastReceiver(nPort)) {
        receiver.KeepArrivalTimes();
        m_sockets.push_back(std::move(receiver));
    }
    m_bArrivalTimes = !m_sockets.empty() && std::all_of(m_sockets.begin(), m_sockets.end(),
                                                        [](const UdpSocket& s) { return s.HasArrivalTimes(); });
}

void DiscoverySession::Remember(const Found& answer, int64_t nSentNs, int64_t nArrivalNs)
{
    for (Known& k : m_known) {
        if (SameCameraOnLink(k.answer, answer.info, answer.nLink)) {
            // Answers may be read out of order (late ones at the next start): the answer
            // to the newest request gives the fields.
            if (nSentNs >= k.nSentNs) {
                k.answer = answer;
                k.nSentNs = nSentNs;
            }
            k.nArrivalNs = std::max(k.nArrivalNs, nArrivalNs);
            return;
        }
    }
    if (m_known.size() < kMaxKnown)
        m_known.push_back(Known{answer, nSentNs, nArrivalNs});
}

bool DiscoverySession::Accept(size_t nSocket, const uint8_t* pData, size_t nSize, const mvnet::NetDatagram& datagram,
                            std::vector<Found>& found, unsigned int nMax)
{
    if (nSize < kHeaderSize)
        return false;
    const uint16_t nId = uint16_t((pData[6] << 8) | pData[7]);
    // The id tells which request it answers (ids do not repeat within a second); the
    // kernel's receive time tells how long after it the answer came, however long ago
    // that was read. (Receive times may be a few milliseconds off: only the upper bound
    // is checked.)
    bool bRecent = false;
    int64_t nSentNs = 0;
    for (const Sent& s : m_recent) {
        if (s.nId == nId && datagram.nArrivalNs - s.nSentNs <= int64_t(kLateAnswerMs) * 1000000) {
            bRecent = true;
            nSentNs = s.nSentNs;
        }
    }
    const bool bBroadcast = nSocket >= m_bound.size();
    MV_CC_DEVICE_INFO info;
    if (!bRecent || ParseDiscoveryAck(pData, nSize, nId, 0, &info) != AckCheck::Ok)
        return false;
    const uint32_t nCameraIp = info.SpecialInfo.stGigEInfo.nCurrentIp;
    const unsigned nIfIndex = bBroadcast ? datagram.nIfIndex : m_bound[nSocket].nIfIndex;
    uint32_t nLocal = 0;
    if (bBroadcast)
        nLocal = AddressOnLink(m_sharedPort, nIfIndex, nCameraIp);
    else
        nLocal = nIfIndex != 0 ? AddressOnLink(m_bound, nIfIndex, nCameraIp) : m_bound[nSocket].nIp;
    if (nLocal == 0)
        return false; // arrived where no discovery of ours was sent
    info.SpecialInfo.stGigEInfo.nNetExport = nLocal;
    const uint64_t nLink = LinkKey(nIfIndex, nLocal);
    uint32_t nMask = 0;
    for (const InterfaceAddress& a : m_bound)
        if (a.nIp == nLocal)
            nMask = a.nMask;
    const Found answer{info, nLink, (nCameraIp & nMask) == (nLocal & nMask)};
    Remember(answer, nSentNs, datagram.nArrivalNs);
    for (Found& f : found) {
        if (SameCameraOnLink(f, info, nLink)) {
            f.info = info; // the same camera again on this link: its latest answer
            return true;
        }
    }
    if (found.size() < nMax)
        found.push_back(answer);
    return true;
}

unsigned int DiscoverySession::Discover(MV_CC_DEVICE_INFO* pRecords, unsigned int nMax, unsigned int* pAnswered)
{
    const std::vector<InterfaceAddress> addresses = ListInterfaceAddresses();
    if (!m_bOpened || !SameAddresses(addresses, m_addresses))
        Open(addresses);
    if (pAnswered != nullptr)
        *pAnswered = 0;
    if (m_bound.empty())
        return 0;
    std::vector<UdpSocket*> pointers;
    for (UdpSocket& s : m_sockets)
        pointers.push_back(&s);

    // First the answers that came after the last waits had ended, as far as they came
    // within kLateAnswerMs of their request; everything else waiting is old or noise.
    std::vector<Found> found;
    found.swap(m_carried);
    ReceiveWaiting(pointers, kMaxWaitingPerSocket, [&](size_t nSocket, const uint8_t* pData, size_t nSize,
                                                       const mvnet::NetDatagram& datagram, bool) {
        return Accept(nSocket, pData, nSize, datagram, found, nMax);
    });

    const uint16_t nId = NextRequestId();
    const DiscoveryRequest request = MakeDiscovery(nId, true);
    std::vector<UdpSocket*> listening;
    std::vector<size_t> socketIndex; // by index into listening
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < m_sockets.size(); ++i) {
        if (i < m_bound.size() && !m_sockets[i].Send(request.data(), request.size(), 0xFFFFFFFFu))
            continue; // this address could not send: its answers are not awaited
        listening.push_back(&m_sockets[i]);
        socketIndex.push_back(i);
    }
    // The first discovery on these sockets has no earlier one whose late answers it could
    // take: it waits the whole ceiling, so that a single enumeration is as complete as ever.
    const bool bFirst = m_recent.empty();
    const int64_t nSentNs = NowNs();
    while (!m_recent.empty() && (m_recent.size() >= kMaxRecent ||
                                 m_recent.front().nSentNs < nSentNs - int64_t(kLateAnswerMs) * 1000000))
        m_recent.pop_front();
    m_recent.push_back(Sent{nId, nSentNs});

    const WaitRule rule = DiscoveryWaitRule(start, std::getenv(kDiscoveryWaitVariable), bFirst, m_bArrivalTimes);
    ReceiveUntil(listening, rule, [&](size_t nSocket, const uint8_t* pData, size_t nSize,
                                      const mvnet::NetDatagram& datagram, bool bAfterQuiet) {
        const size_t nBefore = found.size();
        if (!Accept(socketIndex[nSocket], pData, nSize, datagram, found, nMax))
            return false;
        if (bAfterQuiet && found.size() > nBefore)
            m_carried.push_back(found.back());
        return true;
    });

    // The cameras with an answer of the last kLateAnswerMs but none read in this
    // enumeration, with their latest answers; the others are forgotten.
    const int64_t nOldestNs = NowNs() - int64_t(kLateAnswerMs) * 1000000;
    m_known.erase(std::remove_if(m_known.begin(), m_known.end(),
                                 [&](const Known& k) { return k.nArrivalNs < nOldestNs; }),
                  m_known.end());
    // Every camera with a recent answer is known (up to kMaxKnown), also those for which
    // the list had no room: they tell how many answered.
    const size_t nReadNow = found.size(); // the records of answers read in this enumeration
    size_t nUnlisted = 0;
    for (const Known& k : m_known) {
        const bool bListed = std::any_of(found.begin(), found.end(), [&](const Found& f) {
            return SameCameraOnLink(f, k.answer.info, k.answer.nLink);
        });
        if (bListed)
            continue;
        if (found.size() < nMax)
            found.push_back(k.answer);
        else
            ++nUnlisted;
    }
    if (pAnswered != nullptr)
        *pAnswered = static_cast<unsigned int>(found.size() + nUnlisted);

    // A camera outside the subnet of its host address is not probed: it may have no route
    // back, and a caller that wants to reach it anyway asks it directly.
    std::vector<ProbeTarget> targets;
    for (size_t i = 0; i < found.size(); ++i) {
        pRecords[i] = found[i].info;
        if (found[i].bInSubnet)
            targets.push_back(ProbeTarget{found[i].info.SpecialInfo.stGigEInfo.nNetExport,
                                          found[i].info.SpecialInfo.stGigEInfo.nCurrentIp, i >= nReadNow});
    }
    ProbeCameras(targets);
    return static_cast<unsigned int>(found.size());
}

DiscoverySession g_session;

} // namespace

unsigned int DiscoverGigE(MV_CC_DEVICE_INFO* pRecords, unsigned int nMax, unsigned int* pAnswered)
{
    return g_session.Discover(pRecords, nMax, pAnswered);
}

} // namespace mvgige
