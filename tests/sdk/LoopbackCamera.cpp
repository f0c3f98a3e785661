/*
 * One background thread answers UDP requests on a loopback socket, while the test steers it
 * through setters that store their value under m_mutex. The constructor binds the sockets before
 * it starts that thread, and the destructor joins the threads before it closes a descriptor, so
 * descriptors are used without the lock. For each request Serve collects a list of datagrams under
 * the mutex, releases it, and then sends the list in order to the requester.
 */
#include "LoopbackCamera.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

#include "gvcp-constants.h"

using gvcptest::Ack;
using gvcptest::Put16;
using gvcptest::Put32;

LoopbackCamera::LoopbackCamera()
{
    std::random_device rd;
    std::mt19937 gen(rd());
    // A loopback address of its own, so that tests running side by side never meet.
    for (int nTry = 0; nTry < 20 && m_nFd < 0; ++nTry) {
        const uint32_t nIp = (127u << 24) | (uint32_t(gen() % 200 + 20) << 16) | (uint32_t(gen() % 250 + 1) << 8) |
                             uint32_t(gen() % 250 + 1);
        const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (nFd < 0)
            break;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(nIp);
        addr.sin_port = htons(gvcp::kPort);
        // Bind fails when the address and port are taken; the next try draws another. After 20
        // failures m_nFd stays -1, no thread starts and IsRunning() is false.
        if (bind(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            m_nFd = nFd;
            m_nIp = nIp;
        } else {
            close(nFd);
        }
    }
    m_payload = Payload(m_nIp, "loopback");
    if (m_nFd >= 0) {
        m_nOtherFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in other{};
        other.sin_family = AF_INET;
        other.sin_addr.s_addr = htonl(m_nIp ^ 0x00000100u); // same /16, another host
        if (m_nOtherFd >= 0 && bind(m_nOtherFd, reinterpret_cast<sockaddr*>(&other), sizeof other) != 0) {
            close(m_nOtherFd);
            m_nOtherFd = -1;
        }
    }
    if (m_nFd >= 0 && pipe2(m_nWake, O_CLOEXEC) == 0)
        m_thread = std::thread([this] { Serve(); });
}

LoopbackCamera::~LoopbackCamera()
{
    if (m_thread.joinable()) {
        // The poll in Serve has no timeout; this byte wakes it to return. Serve is joined before
        // the flooders because it may add to m_flooders until then.
        const char c = 0;
        (void)!write(m_nWake[1], &c, 1);
        m_thread.join();
    }
    for (std::thread& t : m_flooders)
        t.join();
    for (int fd : {m_nFd, m_nOtherFd, m_nWake[0], m_nWake[1]})
        if (fd >= 0)
            close(fd);
}

void LoopbackCamera::SetRegister(uint32_t nAddress, uint32_t nValue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_registers[nAddress] = nValue;
}

void LoopbackCamera::SetDiscoveryPayload(const Bytes& payload)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payload = payload;
}

void LoopbackCamera::SetSilent(bool bSilent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSilent = bSilent;
}

void LoopbackCamera::SetDropFirst(int nCount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nDropFirst = nCount;
}

void LoopbackCamera::SetAnswerFromOtherAddress(bool bOther)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFromOther = bOther;
}

void LoopbackCamera::SetStatus(uint16_t nStatus)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nStatus = nStatus;
}

void LoopbackCamera::SetNoise(Noise noise)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noise = std::move(noise);
}

void LoopbackCamera::SetFlood(int nMs, int nThreads)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nFloodMs = nMs;
    m_nFloodThreads = nThreads;
}

// Called on the serving thread with m_mutex held.
void LoopbackCamera::StartFlood(const sockaddr_in& to)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nFloodMs);
    for (int i = 0; i < m_nFloodThreads; ++i) {
        // The address is copied because it is a local of Serve's loop and the thread outlives that
        // pass.
        m_flooders.emplace_back([this, to, until] {
            // A read acknowledge whose length field disagrees with its size.
            const uint8_t junk[12] = {0, 0, 0, gvcp::AckOf(gvcp::kReadReg), 0, 8, 0, 0, 1, 2, 3, 4};
            while (std::chrono::steady_clock::now() < until)
                sendto(m_nFd, junk, sizeof junk, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        });
    }
    // Makes the flood fire once: Serve starts one only while this is above 0.
    m_nFloodMs = 0;
}

// The buffer starts as zeros, so shorter texts end in zero bytes, while a name of kUserNameWidth
// bytes or more fills its field with no terminator.
LoopbackCamera::Bytes LoopbackCamera::Payload(uint32_t nIp, const char* strName)
{
    using namespace gvcp::discovery;
    Bytes p(gvcp::kDiscoveryPayloadSize, 0);
    Put16(p, kProtocolVersion, 2);
    Put32(p, kMacHigh, 0x025E);
    Put32(p, kMacLow, nIp);
    Put32(p, kCurrentIp, nIp);
    Put32(p, kSubnetMask, 0xFF000000);
    std::memcpy(&p[kManufacturer], "Loopback", 8);
    std::memcpy(&p[kSerial], "LB0001", 6);
    std::memcpy(&p[kUserName], strName, std::min<size_t>(std::strlen(strName), kUserNameWidth));
    return p;
}

void LoopbackCamera::Serve()
{
    uint8_t buffer[1500];
    for (;;) {
        pollfd fds[2] = {{m_nFd, POLLIN, 0}, {m_nWake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        sockaddr_in from{};
        socklen_t nFrom = sizeof from;
        const ssize_t n = recvfrom(m_nFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
        // The signed comparison also catches the -1 of a failed receive. Datagrams skipped here
        // are not counted as requests; those left unanswered further down are.
        if (n < ssize_t(gvcp::kHeaderSize) || buffer[0] != gvcp::kKey)
            continue;
        ++m_nRequests;
        const uint16_t nCode = uint16_t(buffer[2] << 8 | buffer[3]);
        const uint16_t nId = uint16_t(buffer[6] << 8 | buffer[7]);
        std::vector<Bytes> out;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_nFloodMs > 0)
                StartFlood(from);
            // Checked after the flood and before the drop count: a silent camera can still flood,
            // and its requests do not use up drops.
            if (m_bSilent)
                continue;
            if (m_nDropFirst > 0) {
                --m_nDropFirst;
                continue;
            }
            // Runs with m_mutex held, so the function must not call a setter of this object, which
            // would lock the mutex again. Its datagrams go out only if an answer follows; a read
            // of an unmapped register discards them.
            if (m_noise)
                out = m_noise(nCode, nId);
            // A set status wins over the request code, so even requests of other kinds are
            // acknowledged, with their code + 1.
            if (m_nStatus != 0) {
                out.push_back(Ack(m_nStatus, uint16_t(nCode + 1), nId, Bytes()));
            } else if (nCode == gvcp::kDiscovery) {
                out.push_back(Ack(0, gvcp::AckOf(gvcp::kDiscovery), nId, m_payload));
            } else if (nCode == gvcp::kReadReg && n >= 12) {
                // Taken from the datagram's size, not its length field: 16 bytes received count as
                // 8.
                const int nPayload = int(n - 8);
                int nSeen = m_nLargestRead.load();
                while (nPayload > nSeen && !m_nLargestRead.compare_exchange_weak(nSeen, nPayload)) {
                }
                // Like the reference peer: only the first register of a request is answered.
                const uint32_t nAddress = uint32_t(buffer[8]) << 24 | uint32_t(buffer[9]) << 16 |
                                          uint32_t(buffer[10]) << 8 | buffer[11];
                const auto it = m_registers.find(nAddress);
                if (it == m_registers.end())
                    continue; // unmapped: no answer at all
                Bytes value(4);
                Put32(value, 0, it->second);
                out.push_back(Ack(0, gvcp::AckOf(gvcp::kReadReg), nId, value));
            } else {
                continue;
            }
        }
        int nSender = m_nFd;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bFromOther && m_nOtherFd >= 0)
                nSender = m_nOtherFd;
        }
        for (const Bytes& b : out)
            sendto(nSender, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from), nFrom);
    }
}
