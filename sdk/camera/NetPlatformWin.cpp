// The SDK's sockets and interface list on Windows (Winsock 2 and the IP Helper).
#include "NetPlatform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <iphlpapi.h>

#include <chrono>
#include <cstring>
#include <limits>

namespace mvnet {
namespace {

// Winsock is started once for the life of the process (the first socket asks for it) and
// left to the process's end: another thread may still hold a socket while a DLL unloads.
bool WinsockReady()
{
    static const bool s_bReady = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return s_bReady;
}

sockaddr_in MakeAddress(uint32_t nIp, uint16_t nPort)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(nIp);
    addr.sin_port = htons(nPort);
    return addr;
}

SOCKET Sock(NetSocket s)
{
    return static_cast<SOCKET>(s);
}

bool SwitchOn(NetSocket s, int nLevel, int nOption)
{
    const DWORD nOn = 1;
    return setsockopt(Sock(s), nLevel, nOption, reinterpret_cast<const char*>(&nOn), sizeof nOn) == 0;
}

int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Winsock's datagram lengths are int.
int ClampLength(size_t nSize)
{
    return nSize > static_cast<size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                          : static_cast<int>(nSize);
}

// WSARecvMsg is reached through a pointer that the provider hands out; the same for every
// IPv4 datagram socket, so it is asked for once (with the first socket that reads).
LPFN_WSARECVMSG RecvMsgFunction(SOCKET s)
{
    static const LPFN_WSARECVMSG s_pRecvMsg = [s] {
        LPFN_WSARECVMSG pFunction = nullptr;
        GUID guid = WSAID_WSARECVMSG;
        DWORD nBytes = 0;
        if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &guid, sizeof guid, &pFunction, sizeof pFunction,
                     &nBytes, nullptr, nullptr) != 0)
            pFunction = nullptr;
        return pFunction;
    }();
    return s_pRecvMsg;
}

// Winsock's receive timestamps (Windows 10 version 2004 and later), which mingw-w64's
// headers do not declare: the ioctl that switches them on (_WSAIOW(IOC_VENDOR, 235)), its
// argument, and the control message that then comes with each datagram (SOL_SOCKET,
// SO_TIMESTAMP: the performance counter's value when the datagram was received).
constexpr DWORD kSioTimestamping = 0x980000EBu;
constexpr ULONG kTimestampingFlagRx = 0x1;
constexpr INT kSoTimestamp = 0x300A;
struct TimestampingConfig
{
    ULONG Flags;
    USHORT TxTimestampsBuffered;
};

// A performance-counter receive time moved onto the steady clock; never later than now.
int64_t SteadyFromPerformanceCounter(uint64_t nStamp)
{
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    const int64_t nSteadyNow = SteadyNowNs();
    if (!QueryPerformanceCounter(&now) || !QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
        static_cast<uint64_t>(now.QuadPart) < nStamp)
        return nSteadyNow;
    const uint64_t nTicks = static_cast<uint64_t>(now.QuadPart) - nStamp;
    const uint64_t nPerSecond = static_cast<uint64_t>(frequency.QuadPart);
    const uint64_t nAgeNs = nTicks / nPerSecond * 1000000000ull + nTicks % nPerSecond * 1000000000ull / nPerSecond;
    return nAgeNs < static_cast<uint64_t>(nSteadyNow) ? nSteadyNow - static_cast<int64_t>(nAgeNs) : nSteadyNow;
}

uint32_t MaskOfPrefix(unsigned nLength)
{
    if (nLength == 0)
        return 0;
    if (nLength >= 32)
        return 0xFFFFFFFFu;
    return ~((1u << (32 - nLength)) - 1u);
}

} // namespace

std::vector<NetInterfaceAddress> NetListInterfaceAddresses()
{
    std::vector<NetInterfaceAddress> result;
    const ULONG nFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list may grow between the size query and the call: a few tries, each with the
    // size that the previous one asked for.
    ULONG nSize = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG nResult = ERROR_BUFFER_OVERFLOW;
    for (int nTry = 0; nTry < 4 && nResult == ERROR_BUFFER_OVERFLOW; ++nTry) {
        buffer.assign(nSize, 0);
        nResult = GetAdaptersAddresses(AF_INET, nFlags, nullptr,
                                       reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &nSize);
    }
    if (nResult != NO_ERROR)
        return result;
    for (const IP_ADAPTER_ADDRESSES* pAdapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
         pAdapter != nullptr; pAdapter = pAdapter->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS* pAddress = pAdapter->FirstUnicastAddress; pAddress != nullptr;
             pAddress = pAddress->Next) {
            const SOCKET_ADDRESS& socketAddress = pAddress->Address;
            if (socketAddress.lpSockaddr == nullptr || socketAddress.lpSockaddr->sa_family != AF_INET ||
                socketAddress.iSockaddrLength < static_cast<INT>(sizeof(sockaddr_in)))
                continue;
            NetInterfaceAddress entry;
            entry.nIp = ntohl(reinterpret_cast<const sockaddr_in*>(socketAddress.lpSockaddr)->sin_addr.s_addr);
            entry.nMask = MaskOfPrefix(pAddress->OnLinkPrefixLength);
            entry.nIfIndex = pAdapter->IfIndex;
            entry.bUp = pAdapter->OperStatus == IfOperStatusUp;
            entry.bLoopback = pAdapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
            result.push_back(entry);
        }
    }
    return result;
}

NetSocket NetOpenUdp()
{
    if (!WinsockReady())
        return kNoSocket;
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return kNoSocket;
    // Reads never block (NetPoll waits); POSIX gets the same per call.
    u_long nNonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nNonBlocking) != 0) {
        closesocket(s);
        return kNoSocket;
    }
    return static_cast<NetSocket>(s);
}

void NetClose(NetSocket s)
{
    if (s != kNoSocket)
        closesocket(Sock(s));
}

bool NetSetReceiveBuffer(NetSocket s, int nBytes)
{
    return setsockopt(Sock(s), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&nBytes), sizeof nBytes) == 0;
}

bool NetSetBroadcast(NetSocket s)
{
    return SwitchOn(s, SOL_SOCKET, SO_BROADCAST);
}

bool NetSetArrivalInterface(NetSocket s)
{
    return SwitchOn(s, IPPROTO_IP, IP_PKTINFO);
}

bool NetSetReceiveTimestamps(NetSocket s)
{
    // The receive time comes as a control message, which only WSARecvMsg reads. Older
    // Windows and Wine refuse the ioctl: the time of the read stands in there.
    if (RecvMsgFunction(Sock(s)) == nullptr)
        return false;
    TimestampingConfig config{kTimestampingFlagRx, 0};
    DWORD nBytes = 0;
    return WSAIoctl(Sock(s), kSioTimestamping, &config, sizeof config, nullptr, 0, &nBytes, nullptr, nullptr) == 0;
}

bool NetSetSendInterface(NetSocket s, unsigned nIfIndex)
{
    if (nIfIndex == 0)
        return false;
    // For IPv4 the option takes the interface index in network byte order.
    const DWORD nIndex = htonl(nIfIndex);
    return setsockopt(Sock(s), IPPROTO_IP, IP_UNICAST_IF, reinterpret_cast<const char*>(&nIndex), sizeof nIndex) == 0;
}

bool NetBind(NetSocket s, uint32_t nIp, uint16_t nPort)
{
    const sockaddr_in local = MakeAddress(nIp, nPort);
    return bind(Sock(s), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool NetConnect(NetSocket s, uint32_t nIp, uint16_t nPort)
{
    const sockaddr_in remote = MakeAddress(nIp, nPort);
    return connect(Sock(s), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0;
}

bool NetLocalAddress(NetSocket s, uint32_t* pIp, uint16_t* pPort)
{
    sockaddr_in local{};
    int nLength = sizeof local;
    if (s == kNoSocket || getsockname(Sock(s), reinterpret_cast<sockaddr*>(&local), &nLength) != 0 ||
        local.sin_family != AF_INET)
        return false;
    if (pIp != nullptr)
        *pIp = ntohl(local.sin_addr.s_addr);
    if (pPort != nullptr)
        *pPort = ntohs(local.sin_port);
    return true;
}

namespace {

NetSendResult SendResultOf(int n, size_t nSize)
{
    if (n != SOCKET_ERROR)
        return static_cast<size_t>(n) == nSize ? NetSendResult::Sent : NetSendResult::Failed;
    return WSAGetLastError() == WSAEWOULDBLOCK ? NetSendResult::WouldBlock : NetSendResult::Failed;
}

} // namespace

NetSendResult NetSend(NetSocket s, const uint8_t* pData, size_t nSize)
{
    const int nLength = ClampLength(nSize);
    return SendResultOf(send(Sock(s), reinterpret_cast<const char*>(pData), nLength, 0), nSize);
}

NetSendResult NetSendTo(NetSocket s, const uint8_t* pData, size_t nSize, uint32_t nIp, uint16_t nPort)
{
    const sockaddr_in remote = MakeAddress(nIp, nPort);
    const int nLength = ClampLength(nSize);
    return SendResultOf(sendto(Sock(s), reinterpret_cast<const char*>(pData), nLength, 0,
                               reinterpret_cast<const sockaddr*>(&remote), sizeof remote),
                        nSize);
}

NetReceiveResult NetReceive(NetSocket s, uint8_t* pBuffer, size_t nCapacity, size_t* pSize, NetDatagram* pInfo)
{
    WSABUF data{static_cast<ULONG>(ClampLength(nCapacity)), reinterpret_cast<CHAR*>(pBuffer)};
    alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO)) + WSA_CMSG_SPACE(sizeof(UINT64))] = {};
    sockaddr_in source{};
    WSAMSG msg{};
    msg.name = reinterpret_cast<LPSOCKADDR>(&source);
    msg.namelen = sizeof source;
    msg.lpBuffers = &data;
    msg.dwBufferCount = 1;
    msg.Control = WSABUF{sizeof control, control};

    DWORD nReceived = 0;
    int nResult = SOCKET_ERROR;
    const LPFN_WSARECVMSG pRecvMsg = RecvMsgFunction(Sock(s));
    if (pRecvMsg != nullptr) {
        nResult = pRecvMsg(Sock(s), &msg, &nReceived, nullptr, nullptr);
    } else {
        // Without WSARecvMsg: the datagram and its sender, no arrival interface.
        int nNameLength = sizeof source;
        const int n = recvfrom(Sock(s), reinterpret_cast<char*>(pBuffer), ClampLength(nCapacity), 0,
                               reinterpret_cast<sockaddr*>(&source), &nNameLength);
        msg.namelen = nNameLength;
        msg.Control.len = 0;
        nResult = n == SOCKET_ERROR ? SOCKET_ERROR : 0;
        nReceived = n == SOCKET_ERROR ? 0 : static_cast<DWORD>(n);
    }
    bool bTruncated = false;
    if (nResult == SOCKET_ERROR) {
        const int nError = WSAGetLastError();
        if (nError == WSAEWOULDBLOCK)
            return NetReceiveResult::Nothing;
        if (nError != WSAEMSGSIZE)
            return NetReceiveResult::Error; // e.g. WSAECONNRESET: the peer's port is unreachable
        // Longer than the buffer: the rest is lost, and Winsock does not say how long it was.
        bTruncated = true;
    }
    *pSize = bTruncated ? nCapacity + 1 : static_cast<size_t>(nReceived);
    if (pInfo == nullptr)
        return NetReceiveResult::Datagram;
    *pInfo = NetDatagram{};
    if (msg.namelen >= static_cast<INT>(sizeof source) && source.sin_family == AF_INET) {
        pInfo->nSourceIp = ntohl(source.sin_addr.s_addr);
        pInfo->nSourcePort = ntohs(source.sin_port);
    }
    if (msg.Control.len > 0) {
        for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c != nullptr; c = WSA_CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
                c->cmsg_len >= WSA_CMSG_LEN(sizeof(IN_PKTINFO))) {
                IN_PKTINFO info;
                std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
                pInfo->nIfIndex = static_cast<unsigned>(info.ipi_ifindex);
            } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == kSoTimestamp &&
                       c->cmsg_len >= WSA_CMSG_LEN(sizeof(UINT64))) {
                UINT64 nStamp;
                std::memcpy(&nStamp, WSA_CMSG_DATA(c), sizeof nStamp);
                pInfo->nArrivalNs = SteadyFromPerformanceCounter(nStamp);
            }
        }
    }
    if (pInfo->nArrivalNs == 0)
        pInfo->nArrivalNs = SteadyNowNs();
    return NetReceiveResult::Datagram;
}

int NetPoll(NetPollEntry* pEntries, size_t nCount, int nTimeoutMs)
{
    if (nCount == 0) {
        // WSAPoll refuses an empty set; wait like poll(nullptr, 0, ...) does.
        Sleep(nTimeoutMs > 0 ? static_cast<DWORD>(nTimeoutMs) : 0);
        return 0;
    }
    constexpr size_t kInline = 16;
    WSAPOLLFD inlineFds[kInline];
    std::vector<WSAPOLLFD> heapFds;
    WSAPOLLFD* pFds = inlineFds;
    if (nCount > kInline) {
        heapFds.resize(nCount);
        pFds = heapFds.data();
    }
    for (size_t i = 0; i < nCount; ++i)
        pFds[i] = WSAPOLLFD{Sock(pEntries[i].s), POLLRDNORM, 0};
    const int nReady = WSAPoll(pFds, static_cast<ULONG>(nCount), nTimeoutMs);
    if (nReady == SOCKET_ERROR)
        return -1;
    for (size_t i = 0; i < nCount; ++i)
        pEntries[i].bReadable = pFds[i].revents != 0;
    return nReady;
}

} // namespace mvnet
