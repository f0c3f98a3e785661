// A GigE Vision device that can only answer by broadcast: bound to an address from which
// no route leads back to the host, it answers every discovery that allows it with a
// datagram to 255.255.255.255 and the sender's port. For the peer test of broadcast
// answers; run inside a namespace the test creates.
//
//   broadcast-answerer INTERFACE ADDRESS MAC_LOW NAME     (MAC_LOW: last four MAC bytes, hex)
//
// It listens on every address of INTERFACE (a discovery arrives as a broadcast) and
// reports ADDRESS, the interface's address, as its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "gvcp-constants.h"

namespace {

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const char* pInterface = argv[1];
    in_addr address{};
    if (inet_pton(AF_INET, argv[2], &address) != 1)
        return 2;
    const uint32_t nMacLow = uint32_t(std::strtoul(argv[3], nullptr, 16));
    const char* pName = argv[4];
    const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int nOn = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(gvcp::kPort);
    // Bound to the interface: the broadcast answer leaves there although no route exists.
    if (nFd < 0 || setsockopt(nFd, SOL_SOCKET, SO_BROADCAST, &nOn, sizeof nOn) != 0 ||
        setsockopt(nFd, SOL_SOCKET, SO_BINDTODEVICE, pInterface, socklen_t(std::strlen(pInterface))) != 0 ||
        bind(nFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("broadcast-answerer");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    uint8_t request[64];
    for (;;) {
        sockaddr_in from{};
        socklen_t nFrom = sizeof from;
        const ssize_t n = recvfrom(nFd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
        if (n < ssize_t(gvcp::kHeaderSize) || request[0] != gvcp::kKey || request[2] != 0
            || request[3] != gvcp::kDiscovery || !(request[1] & gvcp::kFlagAllowBroadcastAck))
            continue;
        using namespace gvcp::discovery;
        uint8_t ack[gvcp::kHeaderSize + gvcp::kDiscoveryPayloadSize] = {};
        ack[3] = gvcp::AckOf(gvcp::kDiscovery);
        ack[5] = uint8_t(gvcp::kDiscoveryPayloadSize);
        ack[6] = request[6];
        ack[7] = request[7];
        uint8_t* p = ack + gvcp::kHeaderSize;
        Put32(p + kMacHigh, 0x025E);
        Put32(p + kMacLow, nMacLow);
        Put32(p + kCurrentIp, ntohl(address.s_addr));
        Put32(p + kSubnetMask, 0xFFFFFF80);
        std::memcpy(p + kManufacturer, "Broadcaster", 11);
        std::memcpy(p + kUserName, pName, std::min<size_t>(std::strlen(pName), kUserNameWidth));
        sockaddr_in to = from;
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        sendto(nFd, ack, sizeof ack, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
}
