// Socket layer of the SDK: the host's IPv4 interface addresses, UDP sockets that own their
// descriptor, and request/acknowledge exchanges with a time-out and a bounded number of
// attempts. Every received datagram goes through a parser before it is believed.
#ifndef MVCAMERA_GVCPSOCKET_H
#define MVCAMERA_GVCPSOCKET_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "GvcpCodec.h"
#include "NetPlatform.h"

namespace mvgige {

// Per attempt of a unicast request, and the number of attempts: a device that never
// answers costs at most kRequestTimeoutMs * kRequestAttempts.
constexpr int kRequestTimeoutMs = 200;
constexpr int kRequestAttempts = 3;
// Interface addresses one discovery uses at most.
constexpr size_t kMaxInterfaceAddresses = 64;

struct InterfaceAddress
{
    uint32_t nIp = 0;      // host order
    uint32_t nMask = 0;    // host order
    unsigned nIfIndex = 0; // kernel index of the interface
};

// A unicast address that may be asked: not 0, not broadcast, not multicast.
inline bool IsUnicastAddress(uint32_t nIp)
{
    const uint32_t nFirstOctet = nIp >> 24;
    return nIp != 0 && nIp != 0xFFFFFFFFu && !(nFirstOctet >= 224 && nFirstOctet <= 239);
}

// IPv4 addresses of the interfaces that are up and not loopback, at most nMax, each once.
std::vector<InterfaceAddress> ListInterfaceAddresses(size_t nMax = kMaxInterfaceAddresses);

// The interface that holds host address nHostIp (a record's nNetExport: the address
// through which the camera answered), from the last listing, else from a fresh one.
// False when no interface holds it.
bool InterfaceOfAddress(uint32_t nHostIp, InterfaceAddress* pInterface);

// Outcome of one exchange.
enum class Exchange { Ok, Timeout, DeviceStatus, NetworkError };

// Parser of one received datagram (at most kMaxAckSize bytes): Ok takes it, DeviceStatus
// ends the exchange, anything else drops it and waits on.
using AckParser = std::function<AckCheck(const uint8_t*, size_t)>;

// A UDP socket; the descriptor is closed when the object goes.
class UdpSocket
{
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Bound to nLocalIp (host order) and nPort (0: any), broadcast allowed.
    bool OpenBroadcast(uint32_t nLocalIp, uint16_t nPort = 0);
    // Bound to 255.255.255.255:nPort: receives only datagrams sent to the limited
    // broadcast address, each with the index of the interface it arrived on.
    bool OpenBroadcastReceiver(uint16_t nPort);
    // Connected to the device port of nRemoteIp: receives only what that address sends.
    // With pVia, from that host address and out of its interface only, so that of two
    // cameras with one address on two links the one on pVia's link is asked.
    bool OpenConnected(uint32_t nRemoteIp, const InterfaceAddress* pVia = nullptr);
    // From now on each datagram read carries the time it arrived: the kernel's receive
    // time where the platform gives one, else the time at which a thread that reads the
    // socket as soon as a datagram arrives read it (ArrivalReceiver.h). False when neither
    // is possible (then the time of the read stands in).
    bool KeepArrivalTimes();
    // Unicast sends leave through this interface (and, on POSIX, only what arrives there
    // is received). False when the platform refused.
    bool SetSendInterface(unsigned nIfIndex);
    void Close();

    mvnet::NetSocket Handle() const { return m_socket; }
    bool IsOpen() const { return m_socket != mvnet::kNoSocket; }
    // The peer of a connected socket, else 0.
    uint32_t RemoteIp() const { return m_bConnected ? m_nRemoteIp : 0; }
    // Whether each datagram read carries the time it arrived (else the time of the read
    // stands in): the kernel's receive time, known for the sockets opened with
    // OpenBroadcast and OpenBroadcastReceiver where the platform can tell, or the receiver
    // thread's after KeepArrivalTimes.
    bool HasArrivalTimes() const { return m_bArrivalTimes; }
    // Read by the receiver thread (after KeepArrivalTimes where the kernel gives no times).
    bool IsReadByReceiverThread() const { return m_bServed; }
    // A datagram waiting on the socket, read as NetReceive reads it.
    mvnet::NetReceiveResult Receive(uint8_t* pBuffer, size_t nCapacity, size_t* pSize, mvnet::NetDatagram* pInfo);
    // Local address the socket uses (host order), 0 when unknown.
    uint32_t LocalIp() const;
    uint16_t LocalPort() const;

    // Sends to nRemoteIp's device port (broadcast sockets) or to the connected peer
    // (nRemoteIp ignored), never waiting. False when the kernel refused the datagram. A
    // datagram that finds the send buffer full is dropped and counts as sent: it is lost
    // as on the wire, and the request's next attempt covers it (a blocking send would
    // wait seconds while neighbours that do not answer ARP hold the buffer).
    bool Send(const uint8_t* pData, size_t nSize, uint32_t nRemoteIp = 0);

private:
    // A fresh datagram socket in place of any open one.
    bool Create();
    // A datagram socket with a large receive buffer, bound to nLocalIp:nPort.
    bool OpenBound(uint32_t nLocalIp, uint16_t nPort, bool bArrivalInterface);

    mvnet::NetSocket m_socket = mvnet::kNoSocket;
    bool m_bConnected = false;
    uint32_t m_nRemoteIp = 0; // the peer of a connected socket
    bool m_bArrivalTimes = false;
    bool m_bServed = false; // read by the receiver thread, which also closes it
};

// Tests only: KeepArrivalTimes uses the receiver thread even where the kernel gives
// receive times, so that the thread's way is checked on every platform.
void SetReceiverThreadForTests(bool bAlways);

// Waits as NetPoll does on the sockets (entries[i] belongs to sockets[i]), whether the
// kernel or the receiver thread holds their datagrams.
int PollSockets(const std::vector<UdpSocket*>& sockets, std::vector<mvnet::NetPollEntry>& entries, int nTimeoutMs);

// Sends the request on a connected socket and waits for an acknowledge from the connected
// address that the parser takes; resends after each kRequestTimeoutMs, at most kRequestAttempts times in all.
Exchange Transact(UdpSocket& socket, const uint8_t* pRequest, size_t nSize, const AckParser& parser,
                  int nTimeoutMs = kRequestTimeoutMs, int nAttempts = kRequestAttempts);

// When a wait for many answers ends: at the ceiling at the latest (never later, however
// many datagrams keep arriving); with nQuietMs > 0 already once nFloorMs have passed since
// the start and nothing wanted has arrived for nQuietMs.
struct WaitRule
{
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point ceiling;
    int nFloorMs = 0;
    int nQuietMs = 0; // 0: wait until the ceiling
    // With nQuietMs > 0: wait until the ceiling all the same, but tell which datagrams came
    // after the quiet interval would have ended the wait.
    bool bUntilCeiling = false;
};

// Waits on several sockets as the rule says and hands every datagram of plausible size
// to onDatagram(socket index, bytes, size, what the platform tells about it, whether it
// came after the quiet interval had passed), which returns true for a wanted answer
// (that restarts the quiet interval). Longer datagrams are read and dropped.
using DatagramHandler = std::function<bool(size_t, const uint8_t*, size_t, const mvnet::NetDatagram&, bool)>;
void ReceiveUntil(const std::vector<UdpSocket*>& sockets, const WaitRule& rule, const DatagramHandler& onDatagram);

// Reads, without waiting, what is already waiting on the sockets: at most nMaxPerSocket
// datagrams from each (the rest is left for the kernel to drop as new ones come).
void ReceiveWaiting(const std::vector<UdpSocket*>& sockets, int nMaxPerSocket, const DatagramHandler& onDatagram);

// Next request id: never 0, shared by every thread.
uint16_t NextRequestId();

} // namespace mvgige

#endif
