#include "GvcpSocket.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace mvgige {
namespace {

using namespace mvnet;

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    // Rounded up, so that a wait never ends before its deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
}

std::mutex g_listedMutex;
std::vector<InterfaceAddress> g_listed; // the last listing

bool FindAddress(const std::vector<InterfaceAddress>& addresses, uint32_t nHostIp, InterfaceAddress* pInterface)
{
    for (const InterfaceAddress& a : addresses) {
        if (a.nIp == nHostIp && a.nIfIndex != 0) {
            *pInterface = a;
            return true;
        }
    }
    return false;
}

} // namespace

bool InterfaceOfAddress(uint32_t nHostIp, InterfaceAddress* pInterface)
{
    if (nHostIp == 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(g_listedMutex);
        if (FindAddress(g_listed, nHostIp, pInterface))
            return true;
    }
    return FindAddress(ListInterfaceAddresses(), nHostIp, pInterface);
}

std::vector<InterfaceAddress> ListInterfaceAddresses(size_t nMax)
{
    std::vector<InterfaceAddress> result;
    for (const NetInterfaceAddress& address : NetListInterfaceAddresses()) {
        if (result.size() >= nMax)
            break;
        if (!address.bUp || address.bLoopback || address.nIp == 0)
            continue;
        const bool bSeen = std::any_of(result.begin(), result.end(),
                                       [&](const InterfaceAddress& e) { return e.nIp == address.nIp; });
        if (!bSeen)
            result.push_back(InterfaceAddress{address.nIp, address.nMask, address.nIfIndex});
    }
    std::lock_guard<std::mutex> lock(g_listedMutex);
    g_listed = result;
    return result;
}

UdpSocket::~UdpSocket()
{
    Close();
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : m_socket(other.m_socket), m_bConnected(other.m_bConnected), m_nRemoteIp(other.m_nRemoteIp),
      m_bArrivalTimes(other.m_bArrivalTimes)
{
    other.m_socket = kNoSocket;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept
{
    if (this != &other) {
        Close();
        m_socket = other.m_socket;
        m_bConnected = other.m_bConnected;
        m_nRemoteIp = other.m_nRemoteIp;
        m_bArrivalTimes = other.m_bArrivalTimes;
        other.m_socket = kNoSocket;
    }
    return *this;
}

void UdpSocket::Close()
{
    NetClose(m_socket);
    m_socket = kNoSocket;
    m_bConnected = false;
    m_bArrivalTimes = false;
}

bool UdpSocket::Create()
{
    Close();
    m_socket = NetOpenUdp();
    return IsOpen();
}

bool UdpSocket::OpenBound(uint32_t nLocalIp, uint16_t nPort, bool bArrivalInterface)
{
    if (!Create())
        return false;
    // Room for the answers of many cameras arriving at once, and the time each arrived.
    NetSetReceiveBuffer(m_socket, 1 << 20);
    m_bArrivalTimes = NetSetReceiveTimestamps(m_socket);
    const bool bOption = bArrivalInterface ? NetSetArrivalInterface(m_socket) : NetSetBroadcast(m_socket);
    if (!bOption || !NetBind(m_socket, nLocalIp, nPort)) {
        Close();
        return false;
    }
    return true;
}

bool UdpSocket::OpenBroadcast(uint32_t nLocalIp, uint16_t nPort)
{
    return OpenBound(nLocalIp, nPort, false);
}

bool UdpSocket::OpenBroadcastReceiver(uint16_t nPort)
{
    return OpenBound(0xFFFFFFFFu, nPort, true);
}

bool UdpSocket::OpenConnected(uint32_t nRemoteIp, const InterfaceAddress* pVia)
{
    if (!Create())
        return false;
    // The interface before the bind and the connect, so that the route and the local
    // address are those of that link. Where the platform refuses the interface, the
    // routing table decides, as for a record without a host address.
    if (pVia != nullptr) {
        SetSendInterface(pVia->nIfIndex);
        if (!NetBind(m_socket, pVia->nIp, 0)) {
            Close();
            return false;
        }
    }
    if (!NetConnect(m_socket, nRemoteIp, kGvcpPort)) {
        Close();
        return false;
    }
    m_bConnected = true;
    m_nRemoteIp = nRemoteIp;
    return true;
}

bool UdpSocket::SetSendInterface(unsigned nIfIndex)
{
    return IsOpen() && NetSetSendInterface(m_socket, nIfIndex);
}

uint32_t UdpSocket::LocalIp() const
{
    uint32_t nIp = 0;
    return NetLocalAddress(m_socket, &nIp, nullptr) ? nIp : 0;
}

uint16_t UdpSocket::LocalPort() const
{
    uint16_t nPort = 0;
    return NetLocalAddress(m_socket, nullptr, &nPort) ? nPort : 0;
}

bool UdpSocket::Send(const uint8_t* pData, size_t nSize, uint32_t nRemoteIp)
{
    if (!IsOpen())
        return false;
    const NetSendResult result =
        m_bConnected ? NetSend(m_socket, pData, nSize) : NetSendTo(m_socket, pData, nSize, nRemoteIp, kGvcpPort);
    return result != NetSendResult::Failed;
}

Exchange Transact(UdpSocket& socket, const uint8_t* pRequest, size_t nSize, const AckParser& parser,
                  int nTimeoutMs, int nAttempts)
{
    uint8_t buffer[kMaxAckSize + 1];
    bool bNetworkError = false;
    for (int nAttempt = 0; nAttempt < nAttempts; ++nAttempt) {
        if (!socket.Send(pRequest, nSize)) {
            bNetworkError = true;
            continue;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        for (;;) {
            // The deadline holds even while datagrams keep arriving: a peer that sends
            // faster than they are read would otherwise keep the wait going for ever.
            const int nWait = RemainingMs(deadline);
            if (nWait <= 0)
                break; // this attempt timed out
            NetPollEntry entry{socket.Handle(), false};
            const int nReady = NetPoll(&entry, 1, nWait);
            if (nReady < 0)
                break;
            if (nReady == 0)
                continue; // interrupted or timed out: the deadline decides
            size_t n = 0;
            NetDatagram info;
            const NetReceiveResult result = NetReceive(socket.Handle(), buffer, sizeof buffer, &n, &info);
            if (result == NetReceiveResult::Error) {
                // The network refused the request (no such port or host): try again
                // after the rest of this attempt's time, so a refusing peer is not hammered.
                bNetworkError = true;
                std::this_thread::sleep_until(deadline);
                break;
            }
            if (result == NetReceiveResult::Nothing || n > kMaxAckSize)
                continue; // nothing, or too long for any acknowledge: dropped
            if (socket.RemoteIp() != 0 && info.nSourceIp != socket.RemoteIp())
                continue; // only the address that was asked may answer
            const AckCheck check = parser(buffer, n);
            if (check == AckCheck::Ok)
                return Exchange::Ok;
            if (check == AckCheck::DeviceStatus)
                return Exchange::DeviceStatus;
            // Malformed or not ours: dropped, keep waiting.
        }
    }
    return bNetworkError ? Exchange::NetworkError : Exchange::Timeout;
}

bool ReceiveBatch(mvnet::NetSocket s, int nMax, const std::function<bool()>& mayRead, const ReceivedHandler& onDatagram)
{
    uint8_t buffer[kMaxAckSize + 1];
    for (int nRead = 0; nRead < nMax; ++nRead) {
        if (mayRead && !mayRead())
            return false;
        size_t n = 0;
        NetDatagram info;
        const NetReceiveResult result = NetReceive(s, buffer, sizeof buffer, &n, &info);
        if (result == NetReceiveResult::Nothing)
            return true;
        if (result == NetReceiveResult::Datagram && n <= kMaxAckSize)
            onDatagram(buffer, n, info);
    }
    return true;
}

void ReceiveUntil(const std::vector<UdpSocket*>& sockets, const WaitRule& rule, const DatagramHandler& onDatagram)
{
    using Clock = std::chrono::steady_clock;
    std::vector<NetPollEntry> entries;
    entries.reserve(sockets.size());
    for (UdpSocket* s : sockets)
        entries.push_back(NetPollEntry{s->Handle(), false});
    Clock::time_point lastWanted = rule.start;
    // When the quiet interval ends the wait: nothing wanted for nQuietMs, the floor passed.
    const auto quietEnd = [&] {
        return std::max(rule.start + std::chrono::milliseconds(rule.nFloorMs),
                        lastWanted + std::chrono::milliseconds(rule.nQuietMs));
    };
    const bool bQuiet = rule.nQuietMs > 0;
    const auto deadline = [&] {
        return bQuiet && !rule.bUntilCeiling ? std::min(rule.ceiling, quietEnd()) : rule.ceiling;
    };
    // With bUntilCeiling the wait goes on to the ceiling; from the moment the quiet
    // interval would have ended it, the datagrams are marked as having come after it.
    bool bQuietPassed = false;
    const auto notePassed = [&] {
        if (bQuiet && rule.bUntilCeiling && !bQuietPassed && Clock::now() >= quietEnd())
            bQuietPassed = true;
    };
    for (;;) {
        notePassed();
        const int nWait = RemainingMs(deadline());
        if (nWait <= 0)
            return;
        const int nReady = NetPoll(entries.data(), entries.size(), nWait);
        if (nReady < 0)
            return;
        if (nReady == 0)
            continue; // interrupted or timed out: the deadline decides
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].bReadable)
                continue;
            // Read what is waiting on this socket, at most a batch before the next socket
            // has its turn, and never past the deadline: anyone can send to these
            // sockets, and a flood on one must neither extend the wait nor hide the
            // answers that arrive on the others.
            const bool bInTime = ReceiveBatch(
                entries[i].s, kReceiveBatch,
                [&] {
                    notePassed();
                    return RemainingMs(deadline()) > 0;
                },
                [&](const uint8_t* pData, size_t nSize, const NetDatagram& info) {
                    if (onDatagram(i, pData, nSize, info, bQuietPassed) && !bQuietPassed)
                        lastWanted = Clock::now();
                });
            if (!bInTime)
                return;
        }
    }
}

void ReceiveWaiting(const std::vector<UdpSocket*>& sockets, int nMaxPerSocket, const DatagramHandler& onDatagram)
{
    for (size_t i = 0; i < sockets.size(); ++i)
        ReceiveBatch(sockets[i]->Handle(), nMaxPerSocket, nullptr,
                     [&](const uint8_t* pData, size_t nSize, const NetDatagram& info) {
                         onDatagram(i, pData, nSize, info, false);
                     });
}

uint16_t NextRequestId()
{
    static std::atomic<uint32_t> s_nNext{0};
    for (;;) {
        const uint16_t nId = static_cast<uint16_t>(s_nNext.fetch_add(1, std::memory_order_relaxed) + 1);
        if (nId != 0)
            return nId;
    }
}

} // namespace mvgige
