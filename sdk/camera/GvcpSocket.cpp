#include "GvcpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace mvgige {
namespace {

sockaddr_in MakeAddress(uint32_t nIp, uint16_t nPort)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(nIp);
    addr.sin_port = htons(nPort);
    return addr;
}

// The socket's local IPv4 address; all zero when it has none or is not open.
sockaddr_in LocalAddress(int nFd)
{
    sockaddr_in local{};
    socklen_t nLength = sizeof local;
    if (nFd < 0 || getsockname(nFd, reinterpret_cast<sockaddr*>(&local), &nLength) != 0 ||
        local.sin_family != AF_INET)
        return sockaddr_in{};
    return local;
}

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    // Rounded up, so that a wait never ends before its deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
}

// Reads one datagram without blocking. Returns its full size (which may exceed the
// buffer), 0 when none is waiting, -1 on a socket error (e.g. ICMP port unreachable).
// *pIfIndex (may be null) gets the arrival interface where the socket reports it, else 0.
long ReadOne(int nFd, uint8_t* pBuffer, size_t nCapacity, unsigned* pIfIndex = nullptr)
{
    for (;;) {
        iovec iov{pBuffer, nCapacity};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(nFd, &msg, MSG_DONTWAIT | MSG_TRUNC);
        if (n >= 0) {
            if (pIfIndex != nullptr) {
                *pIfIndex = 0;
                for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
                        c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
                        in_pktinfo info;
                        std::memcpy(&info, CMSG_DATA(c), sizeof info);
                        *pIfIndex = static_cast<unsigned>(info.ipi_ifindex);
                    }
                }
            }
            return static_cast<long>(n);
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

} // namespace

std::vector<InterfaceAddress> ListInterfaceAddresses(size_t nMax)
{
    std::vector<InterfaceAddress> result;
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return result;
    for (ifaddrs* p = pList; p != nullptr && result.size() < nMax; p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(p->ifa_flags & IFF_UP) || (p->ifa_flags & IFF_LOOPBACK))
            continue;
        InterfaceAddress entry;
        entry.nIp = ntohl(reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
        if (p->ifa_netmask != nullptr)
            entry.nMask = ntohl(reinterpret_cast<const sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr);
        entry.nIfIndex = p->ifa_name != nullptr ? if_nametoindex(p->ifa_name) : 0;
        const bool bSeen = std::any_of(result.begin(), result.end(),
                                       [&](const InterfaceAddress& e) { return e.nIp == entry.nIp; });
        if (!bSeen && entry.nIp != 0)
            result.push_back(entry);
    }
    freeifaddrs(pList);
    return result;
}

UdpSocket::~UdpSocket()
{
    Close();
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : m_nFd(other.m_nFd), m_bConnected(other.m_bConnected)
{
    other.m_nFd = -1;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept
{
    if (this != &other) {
        Close();
        m_nFd = other.m_nFd;
        m_bConnected = other.m_bConnected;
        other.m_nFd = -1;
    }
    return *this;
}

void UdpSocket::Close()
{
    if (m_nFd >= 0)
        close(m_nFd);
    m_nFd = -1;
    m_bConnected = false;
}

bool UdpSocket::Create()
{
    Close();
    m_nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return m_nFd >= 0;
}

bool UdpSocket::OpenBound(uint32_t nLocalIp, uint16_t nPort, int nOptionLevel, int nOption)
{
    if (!Create())
        return false;
    const int nOn = 1;
    // Room for the answers of many cameras arriving at once.
    const int nBuffer = 1 << 20;
    setsockopt(m_nFd, SOL_SOCKET, SO_RCVBUF, &nBuffer, sizeof nBuffer);
    const sockaddr_in local = MakeAddress(nLocalIp, nPort);
    if (setsockopt(m_nFd, nOptionLevel, nOption, &nOn, sizeof nOn) != 0 ||
        bind(m_nFd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        Close();
        return false;
    }
    return true;
}

bool UdpSocket::OpenBroadcast(uint32_t nLocalIp, uint16_t nPort)
{
    return OpenBound(nLocalIp, nPort, SOL_SOCKET, SO_BROADCAST);
}

bool UdpSocket::OpenBroadcastReceiver(uint16_t nPort)
{
    return OpenBound(0xFFFFFFFFu, nPort, IPPROTO_IP, IP_PKTINFO);
}

bool UdpSocket::OpenConnected(uint32_t nRemoteIp)
{
    if (!Create())
        return false;
    const sockaddr_in remote = MakeAddress(nRemoteIp, kGvcpPort);
    if (connect(m_nFd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        Close();
        return false;
    }
    m_bConnected = true;
    return true;
}

uint32_t UdpSocket::LocalIp() const
{
    return ntohl(LocalAddress(m_nFd).sin_addr.s_addr);
}

uint16_t UdpSocket::LocalPort() const
{
    return ntohs(LocalAddress(m_nFd).sin_port);
}

bool UdpSocket::Send(const uint8_t* pData, size_t nSize, uint32_t nRemoteIp)
{
    if (m_nFd < 0)
        return false;
    for (;;) {
        ssize_t n;
        if (m_bConnected) {
            n = send(m_nFd, pData, nSize, MSG_NOSIGNAL);
        } else {
            const sockaddr_in remote = MakeAddress(nRemoteIp, kGvcpPort);
            n = sendto(m_nFd, pData, nSize, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
        }
        if (n >= 0)
            return static_cast<size_t>(n) == nSize;
        if (errno != EINTR)
            return false;
    }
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
            pollfd pfd{socket.Fd(), POLLIN, 0};
            const int nReady = poll(&pfd, 1, nWait);
            if (nReady < 0 && errno == EINTR)
                continue;
            if (nReady <= 0)
                break; // this attempt timed out
            const long n = ReadOne(socket.Fd(), buffer, sizeof buffer);
            if (n < 0) {
                // The network refused the request (no such port or host): try again
                // after the rest of this attempt's time, so a refusing peer is not hammered.
                bNetworkError = true;
                const int nLeft = RemainingMs(deadline);
                if (nLeft > 0)
                    poll(nullptr, 0, nLeft);
                break;
            }
            if (n == 0 || static_cast<size_t>(n) > kMaxAckSize)
                continue; // nothing, or too long for any acknowledge: dropped
            const AckCheck check = parser(buffer, static_cast<size_t>(n));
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

void ReceiveUntil(const std::vector<UdpSocket*>& sockets, std::chrono::steady_clock::time_point deadline,
                  const std::function<void(size_t, const uint8_t*, size_t, unsigned)>& onDatagram)
{
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    for (UdpSocket* s : sockets)
        fds.push_back(pollfd{s->Fd(), POLLIN, 0});
    uint8_t buffer[kMaxAckSize + 1];
    for (;;) {
        const int nWait = RemainingMs(deadline);
        if (nWait <= 0)
            return;
        const int nReady = poll(fds.data(), fds.size(), nWait);
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady <= 0)
            return;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            // Read what is waiting on this socket, at most a batch before the next socket
            // has its turn, and never past the deadline: anyone can send to these
            // sockets, and a flood on one must neither extend the wait nor hide the
            // answers that arrive on the others.
            for (int nRead = 0; nRead < kReceiveBatch; ++nRead) {
                if (RemainingMs(deadline) <= 0)
                    return;
                unsigned nIfIndex = 0;
                const long n = ReadOne(fds[i].fd, buffer, sizeof buffer, &nIfIndex);
                if (n <= 0)
                    break;
                if (static_cast<size_t>(n) <= kMaxAckSize)
                    onDatagram(i, buffer, static_cast<size_t>(n), nIfIndex);
            }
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
