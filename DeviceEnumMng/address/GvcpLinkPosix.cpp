// GvcpLink over POSIX sockets (Linux: SO_BINDTODEVICE ties the socket to the link).
#include "GvcpLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

GvcpLink::~GvcpLink()
{
    Close();
}

bool GvcpLink::Open(uint32_t nHostIp, const std::string& strInterface)
{
    Close();
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return false;
    m_socket = s;
    const int nOn = 1;
    bool bOk = ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &nOn, sizeof nOn) == 0;
#if defined(SO_BINDTODEVICE)
    // Without it a datagram to 255.255.255.255 leaves by the route of the limited broadcast
    // (the first interface or the default route's), whatever address the socket has.
    if (bOk && !strInterface.empty())
        bOk = ::setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, strInterface.c_str(),
                           static_cast<socklen_t>(strInterface.size() + 1)) == 0;
#else
    (void)strInterface;
#endif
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
    if (m_socket >= 0)
        ::close(static_cast<int>(m_socket));
    m_socket = -1;
}

bool GvcpLink::IsOpen() const
{
    return m_socket >= 0;
}

bool GvcpLink::SendTo(const uint8_t* pData, size_t nSize, uint32_t nIp, uint16_t nPort)
{
    if (m_socket < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(nIp);
    to.sin_port = htons(nPort);
    const ssize_t n = ::sendto(static_cast<int>(m_socket), pData, nSize, MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n == static_cast<ssize_t>(nSize);
}

int GvcpLink::Receive(uint8_t* pBuffer, size_t nCapacity, int nTimeoutMs, uint32_t* pFromIp, uint16_t* pFromPort)
{
    if (m_socket < 0)
        return -1;
    pollfd entry{};
    entry.fd = static_cast<int>(m_socket);
    entry.events = POLLIN;
    const int nReady = ::poll(&entry, 1, nTimeoutMs < 0 ? 0 : nTimeoutMs);
    if (nReady < 0)
        return errno == EINTR ? 0 : -1;
    if (nReady == 0)
        return 0;
    sockaddr_in from{};
    socklen_t nFromSize = sizeof from;
    const ssize_t n = ::recvfrom(static_cast<int>(m_socket), pBuffer, nCapacity, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &nFromSize);
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    if (pFromIp)
        *pFromIp = ntohl(from.sin_addr.s_addr);
    if (pFromPort)
        *pFromPort = ntohs(from.sin_port);
    return static_cast<int>(n);
}
