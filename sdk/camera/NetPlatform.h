// The operating system's part of the SDK: IPv4 UDP sockets and the host's interface
// addresses, behind plain C++ types. One implementation file per platform, chosen by the
// build (NetPlatformPosix.cpp, NetPlatformWin.cpp). Addresses and ports are in host byte order.
//
// Every call is non-blocking (sends too) except NetPoll, which waits at most its time-out. No call
// keeps state of its own beyond what the socket holds, so calls on different sockets may
// run on different threads at once.
#ifndef MVCAMERA_NETPLATFORM_H
#define MVCAMERA_NETPLATFORM_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvnet {

// A socket as the platform names it; kNoSocket is none.
using NetSocket = std::intptr_t;
constexpr NetSocket kNoSocket = -1;

// One IPv4 address of an interface.
struct NetInterfaceAddress
{
    uint32_t nIp = 0;
    uint32_t nMask = 0;
    unsigned nIfIndex = 0; // the platform's index of the interface, 0 when unknown
    bool bUp = false;
    bool bLoopback = false;
};

// Every IPv4 address of every interface, in the platform's order. Empty on failure.
std::vector<NetInterfaceAddress> NetListInterfaceAddresses();

// A new IPv4 datagram socket (not inherited by child processes), or kNoSocket.
NetSocket NetOpenUdp();
// Closes the socket; kNoSocket is ignored.
void NetClose(NetSocket s);

// Socket options; false when the platform refused.
bool NetSetReceiveBuffer(NetSocket s, int nBytes);
bool NetSetBroadcast(NetSocket s);
// Each received datagram then reports the interface it arrived on (NetDatagram::nIfIndex).
bool NetSetArrivalInterface(NetSocket s);
// Each received datagram then carries the time the kernel received it
// (NetDatagram::nArrivalNs); without it the arrival time is the time of the read. POSIX:
// SO_TIMESTAMPNS. Windows: Winsock's receive timestamps (SIO_TIMESTAMPING, Windows 10
// version 2004 and later), false where they are missing (older Windows, Wine).
bool NetSetReceiveTimestamps(NetSocket s);

// Unicast datagrams of the socket then leave through interface nIfIndex, whatever route
// the table would pick: links may share one subnet (one NIC per camera, cameras with the
// same factory address), and only the link on which a camera answered reaches it. On
// POSIX the socket is bound to that device and so also receives only what arrives there.
bool NetSetSendInterface(NetSocket s, unsigned nIfIndex);

bool NetBind(NetSocket s, uint32_t nIp, uint16_t nPort);
// Afterwards the socket sends to and receives from this peer only.
bool NetConnect(NetSocket s, uint32_t nIp, uint16_t nPort);
// The socket's local address; false when it has none.
bool NetLocalAddress(NetSocket s, uint32_t* pIp, uint16_t* pPort);

// Outcome of one send. WouldBlock: the socket's send buffer is full (for instance while
// the kernel holds datagrams for neighbours that do not answer ARP); the datagram was not
// sent and the call did not wait.
enum class NetSendResult { Sent, WouldBlock, Failed };

// Sends one datagram to the connected peer (NetSend) or to nIp:nPort (NetSendTo), never
// waiting. Sent when the whole datagram was handed to the network.
NetSendResult NetSend(NetSocket s, const uint8_t* pData, size_t nSize);
NetSendResult NetSendTo(NetSocket s, const uint8_t* pData, size_t nSize, uint32_t nIp, uint16_t nPort);

// What the platform tells about one received datagram.
struct NetDatagram
{
    uint32_t nSourceIp = 0;
    uint16_t nSourcePort = 0;
    unsigned nIfIndex = 0;  // arrival interface where switched on and known, else 0
    int64_t nArrivalNs = 0; // on std::chrono::steady_clock, nanoseconds since its epoch
};

enum class NetReceiveResult { Datagram, Nothing, Error };

// Reads one waiting datagram without blocking. Datagram: *pSize holds its size, larger
// than nCapacity when it was longer than the buffer (the rest is lost), and *pInfo (may
// be null) describes it. Nothing: no datagram waits. Error: the socket reported an error
// (for example the peer's port is unreachable); the error is consumed.
NetReceiveResult NetReceive(NetSocket s, uint8_t* pBuffer, size_t nCapacity, size_t* pSize, NetDatagram* pInfo);

// One socket to wait on; bReadable is set by NetPoll.
struct NetPollEntry
{
    NetSocket s = kNoSocket;
    bool bReadable = false;
};

// Waits until a datagram (or an error) waits on one of the sockets, or nTimeoutMs passed
// (negative: no time-out).
// Returns the number of readable sockets; 0 on time-out or when the wait was
// interrupted early (callers check their own deadline); -1 on failure.
int NetPoll(NetPollEntry* pEntries, size_t nCount, int nTimeoutMs);

} // namespace mvnet

#endif
