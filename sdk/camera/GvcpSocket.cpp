#include "GvcpSocket.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "ArrivalReceiver.h"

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
      m_bArrivalTimes(other.m_bArrivalTimes), m_bServed(other.m_bServed)
{
    other.m_socket = kNoSocket;
    other.m_bServed = false;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept
{
    if (this != &other) {
        Close();
        m_socket = other.m_socket;
        m_bConnected = other.m_bConnected;
        m_nRemoteIp = other.m_nRemoteIp;
        m_bArrivalTimes = other.m_bArrivalTimes;
        m_bServed = other.m_bServed;
        other.m_socket = kNoSocket;
        other.m_bServed = false;
    }
    return *this;
}

void UdpSocket::Close()
{
    // A served socket is closed by the receiver thread, which may be reading it right now.
    if (!m_bServed || !arrival::Release(m_socket))
        NetClose(m_socket);
    m_socket = kNoSocket;
    m_bServed = false;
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

namespace {
std::atomic<bool> g_bReceiverThreadAlways{false};
} // namespace

void SetReceiverThreadForTests(bool bAlways)
{
    g_bReceiverThreadAlways = bAlways;
}

bool UdpSocket::KeepArrivalTimes()
{
    if (!IsOpen())
        return false;
    if (m_bServed || (m_bArrivalTimes && !g_bReceiverThreadAlways))
        return true;
    m_bServed = arrival::Serve(m_socket);
    m_bArrivalTimes = m_bArrivalTimes || m_bServed;
    return m_bArrivalTimes;
}

NetReceiveResult UdpSocket::Receive(uint8_t* pBuffer, size_t nCapacity, size_t* pSize, NetDatagram* pInfo)
{
    return m_bServed ? arrival::Receive(m_socket, pBuffer, nCapacity, pSize, pInfo)
                     : NetReceive(m_socket, pBuffer, nCapacity, pSize, pInfo);
}

int PollSockets(const std::vector<UdpSocket*>& sockets, std::vector<NetPollEntry>& entries, int nTimeoutMs)
{
    std::vector<size_t> kernel, served;
    for (size_t i = 0; i < sockets.size(); ++i)
        (sockets[i]->IsReadByReceiverThread() ? served : kernel).push_back(i);
    if (served.empty())
        return NetPoll(entries.data(), entries.size(), nTimeoutMs);
    if (kernel.empty())
        return arrival::Poll(entries.data(), entries.size(), nTimeoutMs);
    // Both kinds at once (not used by the SDK): short turns on each, until the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        std::vector<NetPollEntry> part;
        for (size_t i : kernel)
            part.push_back(entries[i]);
        int nReady = NetPoll(part.data(), part.size(), 0);
        for (size_t k = 0; k < kernel.size(); ++k)
            entries[kernel[k]].bReadable = part[k].bReadable;
        part.clear();
        for (size_t i : served)
            part.push_back(entries[i]);
        const int nLeft = RemainingMs(deadline);
        nReady += std::max(0, arrival::Poll(part.data(), part.size(), nReady > 0 ? 0 : std::min(nLeft, 5)));
        for (size_t k = 0; k < served.size(); ++k)
            entries[served[k]].bReadable = part[k].bReadable;
        if (nReady > 0 || nLeft <= 0)
            return nReady;
    }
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

// Datagrams read from one socket before the next one is served.
constexpr int kReceiveBatch = 64;

void ReceiveUntil(const std::vector<UdpSocket*>& sockets, const WaitRule& rule, const DatagramHandler& onDatagram)
{
    using Clock = std::chrono::steady_clock;
    std::vector<NetPollEntry> entries;
    entries.reserve(sockets.size());
    for (UdpSocket* s : sockets)
        entries.push_back(NetPollEntry{s->Handle(), false});
    Clock::time_point lastWanted = rule.start;
    bool bQuietPassed = false; // the quiet interval has ended the wait once (bUntilCeiling)
    const auto deadline = [&] {
        if (rule.nQuietMs <= 0)
            return rule.ceiling;
        const Clock::time_point quietEnd = std::max(rule.start + std::chrono::milliseconds(rule.nFloorMs),
                                                    lastWanted + std::chrono::milliseconds(rule.nQuietMs));
        if (!rule.bUntilCeiling)
            return std::min(rule.ceiling, quietEnd);
        if (Clock::now() >= quietEnd)
            bQuietPassed = true;
        return rule.ceiling;
    };
    uint8_t buffer[kMaxAckSize + 1];
    for (;;) {
        const int nWait = RemainingMs(deadline());
        if (nWait <= 0)
            return;
        const int nReady = PollSockets(sockets, entries, nWait);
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
            for (int nRead = 0; nRead < kReceiveBatch; ++nRead) {
                if (RemainingMs(deadline()) <= 0)
                    return;
                size_t n = 0;
                NetDatagram info;
                const NetReceiveResult result = sockets[i]->Receive(buffer, sizeof buffer, &n, &info);
                if (result == NetReceiveResult::Nothing)
                    break;
                if (result == NetReceiveResult::Datagram && n <= kMaxAckSize &&
                    onDatagram(i, buffer, n, info, bQuietPassed) && !bQuietPassed)
                    lastWanted = Clock::now();
            }
        }
    }
}

void ReceiveWaiting(const std::vector<UdpSocket*>& sockets, int nMaxPerSocket, const DatagramHandler& onDatagram)
{
    uint8_t buffer[kMaxAckSize + 1];
    for (size_t i = 0; i < sockets.size(); ++i) {
        for (int nRead = 0; nRead < nMaxPerSocket; ++nRead) {
            size_t n = 0;
            NetDatagram info;
            const NetReceiveResult result = sockets[i]->Receive(buffer, sizeof buffer, &n, &info);
            if (result == NetReceiveResult::Nothing)
                break;
            if (result == NetReceiveResult::Datagram && n <= kMaxAckSize)
                onDatagram(i, buffer, n, info, false);
        }
    }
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
