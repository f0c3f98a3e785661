#include "GigEDiscovery.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "DiscoveryMemory.h"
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

// Datagrams read from one socket before a discovery, at most.
constexpr int kMaxWaitingPerSocket = 4096;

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
    // The sockets for the interface addresses as they are now, opened anew when these
    // changed. False when no address can send.
    bool OpenFor(const std::vector<InterfaceAddress>& addresses);
    void Open(const std::vector<InterfaceAddress>& addresses);
    // The answers that came after the last waits had ended, as far as they count.
    void TakeWaiting(std::vector<Found>& found, unsigned int nMax);
    // Broadcasts request nId from every address socket; the sockets whose answers are
    // awaited (those that could send, and the receiver), with their indexes.
    void Broadcast(uint16_t nId, std::vector<UdpSocket*>& listening, std::vector<size_t>& socketIndex);
    // Waits for the answers as the wait rule says.
    void Wait(const std::vector<UdpSocket*>& listening, const std::vector<size_t>& socketIndex, bool bFirst,
              Clock::time_point start, std::vector<Found>& found, unsigned int nMax);
    // The records and the probe of the cameras in the subnet of their host address: those
    // read before nReadNow from answers of this enumeration, the rest from memory.
    void Publish(const std::vector<Found>& found, size_t nReadNow, MV_CC_DEVICE_INFO* pRecords);
    // Accepts one datagram: true when it is a discovery answer to one of the recent
    // requests, received within kLateAnswerMs of it, that became or renewed a record (of
    // this enumeration, and of the cameras known from recent ones).
    bool Accept(size_t nSocket, const uint8_t* pData, size_t nSize, const mvnet::NetDatagram& datagram,
              std::vector<Found>& found, unsigned int nMax);

    std::vector<InterfaceAddress> m_addresses; // as listed when the sockets were opened
    std::vector<UdpSocket> m_sockets;          // one per address in m_bound, then the receiver
    std::vector<InterfaceAddress> m_bound;     // address of each address socket
    std::vector<InterfaceAddress> m_sharedPort; // addresses whose socket uses the shared port
    bool m_bOpened = false;
    bool m_bArrivalTimes = false; // every socket tells when each datagram arrived
    // Cameras the first enumeration took only because it waited the whole ceiling: the
    // next one lists them too, as it would have taken their answers late.
    std::vector<Found> m_carried;
    // The recent requests and the cameras that answered them: with cycles closer than a
    // late camera's delay, its answer arrives in another enumeration than the one that
    // asked, and some enumerations read none of its answers; it stays listed until it is
    // gone by the memory's rule.
    DiscoveryMemory m_memory;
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
    m_carried.clear();
    m_memory.Clear();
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

bool DiscoverySession::Accept(size_t nSocket, const uint8_t* pData, size_t nSize, const mvnet::NetDatagram& datagram,
                            std::vector<Found>& found, unsigned int nMax)
{
    // The id tells which request it answers (ids do not repeat within a second); the
    // kernel's receive time tells how long after it the answer came, however long ago
    // that was read.
    uint16_t nId = 0;
    int64_t nSentNs = 0;
    if (!AckRequestId(pData, nSize, &nId) || !m_memory.Counts(nId, datagram.nArrivalNs, &nSentNs))
        return false;
    const bool bBroadcast = nSocket >= m_bound.size();
    MV_CC_DEVICE_INFO info;
    if (ParseDiscoveryAck(pData, nSize, nId, 0, &info) != AckCheck::Ok)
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
    m_memory.Remember(answer, nSentNs, datagram.nArrivalNs);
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

bool DiscoverySession::OpenFor(const std::vector<InterfaceAddress>& addresses)
{
    if (!m_bOpened || !SameAddresses(addresses, m_addresses))
        Open(addresses);
    return !m_bound.empty();
}

void DiscoverySession::TakeWaiting(std::vector<Found>& found, unsigned int nMax)
{
    // As far as they came within kLateAnswerMs of their request; everything else waiting
    // is old or noise.
    std::vector<UdpSocket*> pointers;
    for (UdpSocket& s : m_sockets)
        pointers.push_back(&s);
    ReceiveWaiting(pointers, kMaxWaitingPerSocket, [&](size_t nSocket, const uint8_t* pData, size_t nSize,
                                                       const mvnet::NetDatagram& datagram, bool) {
        return Accept(nSocket, pData, nSize, datagram, found, nMax);
    });
}

void DiscoverySession::Broadcast(uint16_t nId, std::vector<UdpSocket*>& listening, std::vector<size_t>& socketIndex)
{
    const DiscoveryRequest request = MakeDiscovery(nId, true);
    for (size_t i = 0; i < m_sockets.size(); ++i) {
        if (i < m_bound.size() && !m_sockets[i].Send(request.data(), request.size(), 0xFFFFFFFFu))
            continue; // this address could not send: its answers are not awaited
        listening.push_back(&m_sockets[i]);
        socketIndex.push_back(i);
    }
}

void DiscoverySession::Wait(const std::vector<UdpSocket*>& listening, const std::vector<size_t>& socketIndex,
                            bool bFirst, Clock::time_point start, std::vector<Found>& found, unsigned int nMax)
{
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
}

// A digest of what a camera's discovery answer says (FNV-1a over the version, the MAC and
// the GigE fields): tells the probe when the answer changed.
uint64_t RecordDigest(const MV_CC_DEVICE_INFO& info)
{
    uint64_t nHash = 0xCBF29CE484222325ull;
    const auto add = [&](const void* pData, size_t nSize) {
        const unsigned char* p = static_cast<const unsigned char*>(pData);
        for (size_t i = 0; i < nSize; ++i)
            nHash = (nHash ^ p[i]) * 0x100000001B3ull;
    };
    const uint32_t head[] = {info.nMajorVer, info.nMinorVer, info.nMacAddrHigh, info.nMacAddrLow};
    add(head, sizeof head);
    add(&info.SpecialInfo.stGigEInfo, sizeof info.SpecialInfo.stGigEInfo);
    return nHash;
}

void DiscoverySession::Publish(const std::vector<Found>& found, size_t nReadNow, MV_CC_DEVICE_INFO* pRecords)
{
    // A camera outside the subnet of its host address is not probed: it may have no route
    // back, and a caller that wants to reach it anyway asks it directly.
    std::vector<ProbeTarget> targets;
    for (size_t i = 0; i < found.size(); ++i) {
        pRecords[i] = found[i].info;
        if (found[i].bInSubnet)
            targets.push_back(ProbeTarget{found[i].info.SpecialInfo.stGigEInfo.nNetExport,
                                          found[i].info.SpecialInfo.stGigEInfo.nCurrentIp, i >= nReadNow,
                                          RecordDigest(found[i].info)});
    }
    ProbeCameras(targets);
}

unsigned int DiscoverySession::Discover(MV_CC_DEVICE_INFO* pRecords, unsigned int nMax, unsigned int* pAnswered)
{
    if (pAnswered != nullptr)
        *pAnswered = 0;
    if (!OpenFor(ListInterfaceAddresses()))
        return 0;

    // First the late answers to the last discoveries, then a new one and its wait.
    std::vector<Found> found;
    found.swap(m_carried);
    TakeWaiting(found, nMax);

    std::vector<UdpSocket*> listening;
    std::vector<size_t> socketIndex; // by index into listening
    const Clock::time_point start = Clock::now();
    const uint16_t nId = NextRequestId();
    Broadcast(nId, listening, socketIndex);
    // The first discovery on these sockets has no earlier one whose late answers it could
    // take: it waits the whole ceiling, so that a single enumeration is as complete as ever.
    const bool bFirst = m_memory.NoRequestYet();
    m_memory.Sent(nId, NowNs());
    Wait(listening, socketIndex, bFirst, start, found, nMax);

    // The cameras remembered from recent answers but none read in this enumeration, while
    // they are not gone. Every camera with a recent answer is remembered (up to
    // kMaxKnown), also those for which the list had no room: they tell how many answered.
    const size_t nReadNow = found.size();
    const size_t nUnlisted = m_memory.AddRemembered(NowNs(), found, nMax);
    if (pAnswered != nullptr)
        *pAnswered = static_cast<unsigned int>(found.size() + nUnlisted);
    Publish(found, nReadNow, pRecords);
    return static_cast<unsigned int>(found.size());
}

DiscoverySession g_session;

} // namespace

unsigned int DiscoverGigE(MV_CC_DEVICE_INFO* pRecords, unsigned int nMax, unsigned int* pAnswered)
{
    return g_session.Discover(pRecords, nMax, pAnswered);
}

} // namespace mvgige
