// The SDK's sockets and interface list on POSIX systems (Linux).
#include "NetPlatform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace mvnet {
namespace {

sockaddr_in MakeAddress(uint32_t nIp, uint16_t nPort)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(nIp);
    addr.sin_port = htons(nPort);
    return addr;
}

// File descriptors are int, so the narrowing loses nothing. kNoSocket stays -1, which system calls
// refuse as a bad descriptor.
int Fd(NetSocket s)
{
    return static_cast<int>(s);
}

bool SwitchOn(NetSocket s, int nLevel, int nOption)
{
    const int nOn = 1;
    return setsockopt(Fd(s), nLevel, nOption, &nOn, sizeof nOn) == 0;
}

int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A kernel receive time (wall clock) moved onto the steady clock; never later than now.
int64_t SteadyFromWallNs(const timespec& wall)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The nanosecond difference may be negative and the seconds make up for it: stamped at 10 s +
    // 900000000 ns and read at 11 s + 100000000 ns, the age is 1000000000 - 800000000 = 200000000
    // ns.
    const int64_t nAge = (int64_t(now.tv_sec) - int64_t(wall.tv_sec)) * 1000000000LL +
                         (int64_t(now.tv_nsec) - int64_t(wall.tv_nsec));
    const int64_t nSteadyNow = SteadyNowNs();
    // The wall clock can be set back between arrival and read, which makes the age negative; such
    // a datagram counts as arriving now instead of in the future.
    return nAge > 0 ? nSteadyNow - nAge : nSteadyNow;
}

} // namespace

std::vector<NetInterfaceAddress> NetListInterfaceAddresses()
{
    std::vector<NetInterfaceAddress> result;
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return result;
    for (ifaddrs* p = pList; p != nullptr; p = p->ifa_next) {
        // An interface without an address has a null ifa_addr, so the pointer is tested before its
        // family is read. The list has one node per address, so an interface with two IPv4
        // addresses yields two entries.
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET)
            continue;
        NetInterfaceAddress entry;
        entry.nIp = ntohl(reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
        if (p->ifa_netmask != nullptr)
            entry.nMask = ntohl(reinterpret_cast<const sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr);
        // if_nametoindex also returns 0 when it fails, which matches the "unknown" value of
        // nIfIndex.
        entry.nIfIndex = p->ifa_name != nullptr ? if_nametoindex(p->ifa_name) : 0;
        entry.bUp = (p->ifa_flags & IFF_UP) != 0;
        entry.bLoopback = (p->ifa_flags & IFF_LOOPBACK) != 0;
        result.push_back(entry);
    }
    // The entries hold copies of the numbers and no pointers into the list, so it can be freed
    // before they are returned.
    freeifaddrs(pList);
    return result;
}

NetSocket NetOpenUdp()
{
    // SOCK_CLOEXEC takes effect with the creation itself; a later fcntl would leave a gap in which
    // another thread could start a child that inherits the socket. The socket stays in blocking
    // mode, so every send and read here has to pass MSG_DONTWAIT.
    const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return nFd >= 0 ? NetSocket(nFd) : kNoSocket;
}

void NetClose(NetSocket s)
{
    if (s != kNoSocket)
        close(Fd(s));
}

bool NetSetReceiveBuffer(NetSocket s, int nBytes)
{
    // Linux quietly limits the request to its system-wide maximum, so true does not prove that the
    // full size was granted.
    return setsockopt(Fd(s), SOL_SOCKET, SO_RCVBUF, &nBytes, sizeof nBytes) == 0;
}

bool NetSetBroadcast(NetSocket s)
{
    return SwitchOn(s, SOL_SOCKET, SO_BROADCAST);
}

bool NetSetArrivalInterface(NetSocket s)
{
    // Makes the kernel attach the IP_PKTINFO control message from which NetReceive takes nIfIndex.
    return SwitchOn(s, IPPROTO_IP, IP_PKTINFO);
}

bool NetSetReceiveTimestamps(NetSocket s)
{
    return SwitchOn(s, SOL_SOCKET, SO_TIMESTAMPNS);
}

bool NetSetSendInterface(NetSocket s, unsigned nIfIndex)
{
    char name[IF_NAMESIZE] = {};
    // An empty device name would remove a binding instead of setting one, so an index without a
    // name must not reach setsockopt.
    if (nIfIndex == 0 || if_indextoname(nIfIndex, name) == nullptr)
        return false;
    return setsockopt(Fd(s), SOL_SOCKET, SO_BINDTODEVICE, name, socklen_t(std::strlen(name) + 1)) == 0;
}

bool NetBind(NetSocket s, uint32_t nIp, uint16_t nPort)
{
    // Port 0 lets the system choose a free port, which NetLocalAddress can then report.
    const sockaddr_in local = MakeAddress(nIp, nPort);
    return bind(Fd(s), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool NetConnect(NetSocket s, uint32_t nIp, uint16_t nPort)
{
    const sockaddr_in remote = MakeAddress(nIp, nPort);
    // On a datagram socket connect only records the peer and sends nothing, so success does not
    // show that the peer exists.
    return connect(Fd(s), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0;
}

bool NetLocalAddress(NetSocket s, uint32_t* pIp, uint16_t* pPort)
{
    sockaddr_in local{};
    socklen_t nLength = sizeof local;
    if (s == kNoSocket || getsockname(Fd(s), reinterpret_cast<sockaddr*>(&local), &nLength) != 0 ||
        local.sin_family != AF_INET)
        return false;
    // Either output may be null when the caller wants just the other; on failure neither is
    // written.
    if (pIp != nullptr)
        *pIp = ntohl(local.sin_addr.s_addr);
    if (pPort != nullptr)
        *pPort = ntohs(local.sin_port);
    return true;
}

namespace {

// Has to run straight after the send, because a failure is classified by errno and any call in
// between could change it. An empty datagram gives 0 == 0 and counts as Sent.
NetSendResult SendResultOf(ssize_t n, size_t nSize)
{
    if (n >= 0)
        return static_cast<size_t>(n) == nSize ? NetSendResult::Sent : NetSendResult::Failed;
    return errno == EAGAIN || errno == EWOULDBLOCK ? NetSendResult::WouldBlock : NetSendResult::Failed;
}

} // namespace

NetSendResult NetSend(NetSocket s, const uint8_t* pData, size_t nSize)
{
    for (;;) {
        const ssize_t n = send(Fd(s), pData, nSize, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A signal that interrupts the call before anything was sent is no failure, so the same
        // datagram is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        return SendResultOf(n, nSize);
    }
}

NetSendResult NetSendTo(NetSocket s, const uint8_t* pData, size_t nSize, uint32_t nIp, uint16_t nPort)
{
    const sockaddr_in remote = MakeAddress(nIp, nPort);
    for (;;) {
        const ssize_t n = sendto(Fd(s), pData, nSize, MSG_NOSIGNAL | MSG_DONTWAIT,
                                 reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
        if (n < 0 && errno == EINTR)
            continue;
        return SendResultOf(n, nSize);
    }
}

NetReceiveResult NetReceive(NetSocket s, uint8_t* pBuffer, size_t nCapacity, size_t* pSize, NetDatagram* pInfo)
{
    for (;;) {
        // The message header is rebuilt on every pass because recvmsg writes the name and control
        // lengths back into it.
        iovec iov{pBuffer, nCapacity};
        // Has room for both control messages that the socket options can switch on; in a smaller
        // buffer the kernel would cut off the second. The alignment is needed because it is read
        // through cmsghdr pointers.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(timespec))];
        sockaddr_in source{};
        msghdr msg{};
        msg.msg_name = &source;
        msg.msg_namelen = sizeof source;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // MSG_TRUNC makes recvmsg return the datagram's true length: 1500 bytes arriving in a
        // 576-byte buffer give n = 1500 with 576 stored. A result of 0 is an empty datagram, not
        // an end of stream.
        const ssize_t n = recvmsg(Fd(s), &msg, MSG_DONTWAIT | MSG_TRUNC);
        if (n >= 0) {
            *pSize = static_cast<size_t>(n);
            if (pInfo == nullptr)
                return NetReceiveResult::Datagram;
            *pInfo = NetDatagram{};
            if (msg.msg_namelen >= sizeof source && source.sin_family == AF_INET) {
                pInfo->nSourceIp = ntohl(source.sin_addr.s_addr);
                pInfo->nSourcePort = ntohs(source.sin_port);
            }
            bool bStamped = false;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
                    c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
                    in_pktinfo info;
                    // Copied out because the payload of a control message need not be aligned for
                    // the structure.
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    pInfo->nIfIndex = static_cast<unsigned>(info.ipi_ifindex);
                } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
                           c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
                    timespec stamp;
                    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                    pInfo->nArrivalNs = SteadyFromWallNs(stamp);
                    bStamped = true;
                }
            }
            if (!bStamped)
                pInfo->nArrivalNs = SteadyNowNs();
            return NetReceiveResult::Datagram;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return NetReceiveResult::Nothing;
        return NetReceiveResult::Error;
    }
}

int NetPoll(NetPollEntry* pEntries, size_t nCount, int nTimeoutMs)
{
    // A small fixed array serves the usual case without allocating.
    constexpr size_t kInline = 16;
    pollfd inlineFds[kInline];
    std::vector<pollfd> heapFds;
    pollfd* pFds = inlineFds;
    if (nCount > kInline) {
        // heapFds is declared outside this block, so the pointer taken from it stays valid for the
        // poll and the loop after it.
        heapFds.resize(nCount);
        pFds = heapFds.data();
    }
    // An entry with kNoSocket becomes descriptor -1, which poll skips with revents 0, so it ends
    // up not readable.
    for (size_t i = 0; i < nCount; ++i)
        pFds[i] = pollfd{Fd(pEntries[i].s), POLLIN, 0};
    const int nReady = poll(nCount == 0 ? nullptr : pFds, nCount, nTimeoutMs);
    // An interrupting signal looks like a time-out to the caller. Neither return here updates
    // bReadable, so the flags count only after a positive result.
    if (nReady < 0)
        return errno == EINTR ? 0 : -1;
    // Any event counts, not just POLLIN: poll reports POLLERR unasked, and the caller must then
    // call NetReceive to fetch and clear that error.
    for (size_t i = 0; i < nCount; ++i)
        pEntries[i].bReadable = pFds[i].revents != 0;
    return nReady;
}

} // namespace mvnet
