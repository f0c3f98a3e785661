// GvcpLink over Winsock. A socket bound to an interface's address sends its broadcasts out
// of that interface, so the bound address is what ties it to the link.
#include "GvcpLink.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

// Winsock is started once per process and left running, as Qt Network does.
bool StartWinsock()
{
    static const bool bStarted = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return bStarted;
}

SOCKET Handle(std::intptr_t s)
{
    return static_cast<SOCKET>(s);
}

} // namespace

GvcpLink::~GvcpLink()
{
    Close();
}

bool GvcpLink::Open(uint32_t nHostIp, const std::string&)
{
    Close();
    if (!StartWinsock())
        return false;
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return false;
    m_socket = static_cast<std::intptr_t>(s);
    const BOOL bOn = TRUE;
    u_long nNonBlocking = 1;
    bool bOk = ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&bOn), sizeof bOn) == 0
        && ::ioctlsocket(s, FIONBIO, &nNonBlocking) == 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(nHostIp);
    bOk = bOk && ::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    if (!bOk)
        Close();
    return bOk;
}

void GvcpLink::Close()
{
    if (m_socket != -1)
        ::closesocket(Handle(m_socket));
    m_socket = -1;
}

bool GvcpLink::IsOpen() const
{
    return m_socket != -1;
}

bool GvcpLink::SendTo(const uint8_t* pData, size_t nSize, uint32_t nIp, uint16_t nPort)
{
    if (m_socket == -1)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(nIp);
    to.sin_port = htons(nPort);
    const int n = ::sendto(Handle(m_socket), reinterpret_cast<const char*>(pData), static_cast<int>(nSize), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n == static_cast<int>(nSize);
}

int GvcpLink::Receive(uint8_t* pBuffer, size_t nCapacity, int nTimeoutMs, uint32_t* pFromIp, uint16_t* pFromPort)
{
    if (m_socket == -1)
        return -1;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Handle(m_socket), &readable);
    timeval wait{};
    const int nMs = nTimeoutMs < 0 ? 0 : nTimeoutMs;
    wait.tv_sec = nMs / 1000;
    wait.tv_usec = (nMs % 1000) * 1000;
    const int nReady = ::select(0, &readable, nullptr, nullptr, &wait);
    if (nReady < 0)
        return -1;
    if (nReady == 0)
        return 0;
    sockaddr_in from{};
    int nFromSize = sizeof from;
    const int n = ::recvfrom(Handle(m_socket), reinterpret_cast<char*>(pBuffer), static_cast<int>(nCapacity), 0,
                             reinterpret_cast<sockaddr*>(&from), &nFromSize);
    if (n == SOCKET_ERROR) {
        const int nError = WSAGetLastError();
        if (nError == WSAEMSGSIZE)
            return static_cast<int>(nCapacity) + 1;
        return nError == WSAEWOULDBLOCK ? 0 : -1;
    }
    if (pFromIp)
        *pFromIp = ntohl(from.sin_addr.s_addr);
    if (pFromPort)
        *pFromPort = ntohs(from.sin_port);
    return n;
}
