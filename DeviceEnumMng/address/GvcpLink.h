// The library's own UDP socket for the commands that set a camera's address: one socket
// whose datagrams leave through one host interface only, broadcasts to 255.255.255.255
// included, so that a FORCEIP reaches the camera's link and no other. One implementation
// file per platform, chosen by the build (GvcpLinkPosix.cpp, GvcpLinkWin.cpp). Addresses
// and ports are in host order. Not shared between threads.
#ifndef DEVICEENUMMNG_ADDRESS_GVCPLINK_H
#define DEVICEENUMMNG_ADDRESS_GVCPLINK_H

#include <cstddef>
#include <cstdint>
#include <string>

class GvcpLink
{
public:
    GvcpLink() = default;
    ~GvcpLink();
    GvcpLink(const GvcpLink&) = delete;
    GvcpLink& operator=(const GvcpLink&) = delete;

    // Opens the socket bound to nHostIp (port chosen by the system) with broadcast allowed,
    // tied to the interface strInterface (its system name) where the platform needs more
    // than the bound address for that: on Linux the socket is bound to the device, so that
    // broadcasts and unicasts leave by that link whatever the routing table says, and only
    // what arrives there is read. False (and closed) when any step fails.
    bool Open(uint32_t nHostIp, const std::string& strInterface);
    void Close();
    bool IsOpen() const;

    // Sends one datagram, never waiting for room; false when the system refused it.
    bool SendTo(const uint8_t* pData, size_t nSize, uint32_t nIp, uint16_t nPort);
    // Waits at most nTimeoutMs for one datagram. Its size (more than nCapacity when it was
    // cut), 0 when none came in time, -1 on an error (consumed).
    int Receive(uint8_t* pBuffer, size_t nCapacity, int nTimeoutMs, uint32_t* pFromIp, uint16_t* pFromPort);

private:
    std::intptr_t m_socket = -1;
};

#endif
