/*
 * Sends GVCP commands over one UDP socket and matches the replies to them. The register, memory
 * and unicast discovery calls build a payload and hand it to transact, which resends until
 * checkReply accepts or refuses an answer or the attempts run out. Broadcast discovery has its own
 * loop, since many devices may answer one datagram. Both loops read through receive and draw
 * request ids from the same counter. open must succeed before a command is sent, and a failed
 * transact leaves its reason in error_.
 */
#include "gvcp-client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gvcp {

namespace {

// Datagrams larger than this are not GVCP acknowledges we can use; they are dropped.
constexpr size_t kReceiveCapacity = 1500;

using Clock = std::chrono::steady_clock;

// Truncates to whole milliseconds, so 0.7 ms left gives 0 and ends the callers' loops. The result
// is never negative, which poll would take as a wait without end.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

sockaddr_in endpoint(uint32_t address, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

std::string statusText(uint16_t status)
{
    char buf[64];
    snprintf(buf, sizeof buf, "device refused the command (status 0x%04X)", status);
    return buf;
}

}  // namespace

Client::Client(const ClientOptions& options) : options_(options)
{
    // Start ids at a value that depends on the process, so that two runs rarely share ids.
    id_ = static_cast<uint16_t>(getpid() * 131u);
}

Client::~Client()
{
    // fd_ is -1 until open has obtained a socket, so a client that was never opened closes
    // nothing.
    if (fd_ >= 0)
        ::close(fd_);
}

bool Client::open(bool broadcast)
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    if (broadcast) {
        const int on = 1;
        if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            error_ = std::string("SO_BROADCAST: ") + std::strerror(errno);
            return false;
        }
    }
    // Port 0 lets the kernel pick a free local port, so several clients can run side by side.
    const sockaddr_in local = endpoint(options_.bindAddress, 0);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error_ = "bind " + ipv4ToString(options_.bindAddress) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Skips 0 on wrap-around: 0xFFFF is followed by 1.
uint16_t Client::nextId()
{
    if (++id_ == 0)
        id_ = 1;
    return id_;
}

long Client::receive(uint8_t* buffer, size_t capacity, int timeoutMs, uint32_t& source)
{
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeoutMs);
    // An interrupted wait counts as silence: the callers work out the time left and wait again.
    // After -1 they read errno for their message, so nothing here may disturb it.
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
        // An ICMP error queued on the socket (port unreachable) is not fatal: keep waiting.
        return (errno == EINTR || errno == ECONNREFUSED || errno == EAGAIN) ? 0 : -1;
    }
    source = ntohl(from.sin_addr.s_addr);
    // MSG_TRUNC reports the datagram's full size: an oversized datagram reads as too long
    // and is dropped by the reply check.
    return static_cast<long>(n);
}

bool Client::transact(uint32_t device, uint16_t code, const std::vector<uint8_t>& payload, size_t minPayload,
                      Ack& ack)
{
    if (fd_ < 0) {
        error_ = "socket not open";
        return false;
    }
    // One id serves all attempts, so a late answer to the first datagram still completes the
    // exchange after a resend.
    const uint16_t id = nextId();
    const std::vector<uint8_t> command = makeCommand(code, id, payload);
    const sockaddr_in to = endpoint(device, kPort);
    uint8_t buffer[kReceiveCapacity];

    for (int attempt = 0; attempt <= options_.retries; ++attempt) {
        if (::sendto(fd_, command.data(), command.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
            error_ = "send to " + ipv4ToString(device) + ": " + std::strerror(errno);
            return false;
        }
        // The deadline is fixed per attempt, so unrelated datagrams cannot prolong it. With the
        // default options a silent device costs 4 attempts of 300 ms, about 1200 ms in all.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
        for (int left = options_.timeoutMs; left > 0; left = remainingMs(deadline)) {
            uint32_t source = 0;
            const long n = receive(buffer, sizeof buffer, left, source);
            if (n < 0) {
                error_ = std::string("receive: ") + std::strerror(errno);
                return false;
            }
            // n can exceed the buffer: a 2000-byte datagram gives n = 2000 with only 1500 bytes
            // stored, and checkReply would read past the end.
            if (n == 0 || source != device || static_cast<size_t>(n) > sizeof buffer)
                continue;
            switch (checkReply(buffer, static_cast<size_t>(n), code, id, minPayload, ack)) {
            case ReplyCheck::Accepted:
                return true;
            // A refusal is a definite answer, so it ends the exchange at once instead of using up
            // the retries.
            case ReplyCheck::Refused:
                error_ = statusText(ack.status);
                return false;
            case ReplyCheck::Foreign:
            case ReplyCheck::Malformed:
                // Leaves only the switch: the loop goes on listening for the real reply in the
                // time left.
                break;
            }
        }
    }
    error_ = "no answer from " + ipv4ToString(device) + " after " + std::to_string(options_.retries + 1) +
             " attempts of " + std::to_string(options_.timeoutMs) + " ms";
    return false;
}

bool Client::readReg(uint32_t device, uint32_t address, uint32_t& value)
{
    Ack ack;
    // The minimum of 4 bytes is what getU32 needs below; value stays untouched on failure.
    if (!transact(device, kReadReg, readRegPayload(address), 4, ack))
        return false;
    value = getU32(ack.payload.data());
    return true;
}

bool Client::writeReg(uint32_t device, uint32_t address, uint32_t value)
{
    Ack ack;
    return transact(device, kWriteReg, writeRegPayload(address, value), 4, ack);
}

bool Client::writeMem(uint32_t device, uint32_t address, const std::vector<uint8_t>& bytes)
{
    Ack ack;
    return transact(device, kWriteMem, writeMemPayload(address, bytes), 4, ack);
}

bool Client::discover(uint32_t device, DeviceIdentity& identity)
{
    Ack ack;
    if (!transact(device, kDiscovery, {}, kDiscoveryPayloadSize, ack))
        return false;
    return parseDiscoveryPayload(ack.payload.data(), ack.payload.size(), identity);
}

// Sends once, without retries, and listens for the full waitMs because the number of answers is
// unknown. Returns true even if nobody answered; false means a socket error. found is not cleared,
// so devices already in it also count as duplicates.
bool Client::discoverBroadcast(int waitMs, std::vector<DiscoveredDevice>& found)
{
    if (fd_ < 0) {
        error_ = "socket not open";
        return false;
    }
    const uint16_t id = nextId();
    const std::vector<uint8_t> command = makeCommand(kDiscovery, id, {}, true);
    const sockaddr_in to = endpoint(INADDR_BROADCAST, kPort);
    if (::sendto(fd_, command.data(), command.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        error_ = std::string("broadcast: ") + std::strerror(errno);
        return false;
    }
    uint8_t buffer[kReceiveCapacity];
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (int left = waitMs; left > 0; left = remainingMs(deadline)) {
        uint32_t source = 0;
        const long n = receive(buffer, sizeof buffer, left, source);
        if (n < 0) {
            error_ = std::string("receive: ") + std::strerror(errno);
            return false;
        }
        if (n == 0 || static_cast<size_t>(n) > sizeof buffer)
            continue;
        Ack ack;
        // Unlike in transact, a refusal or a stray datagram is skipped, so that one odd answer
        // does not end the gathering.
        if (checkReply(buffer, static_cast<size_t>(n), kDiscovery, id, kDiscoveryPayloadSize, ack) !=
            ReplyCheck::Accepted)
            continue;
        DiscoveredDevice device;
        device.source = source;
        if (!parseDiscoveryPayload(ack.payload.data(), ack.payload.size(), device.identity))
            continue;
        bool seen = false;
        for (const DiscoveredDevice& d : found)
            seen = seen || (d.identity.ip == device.identity.ip &&
                            std::memcmp(d.identity.mac, device.identity.mac, 6) == 0);
        if (!seen)
            found.push_back(device);
    }
    return true;
}

}  // namespace gvcp
