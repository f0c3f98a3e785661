// A scripted GigE Vision device for peer tests and the benchmark: it answers discovery
// and register reads the way a test asks, including ways a real camera or a hostile peer
// may behave. Run inside a namespace of a simulated network, never in the machine's own.
//
//   scripted-camera --ip ADDR [--count N] [--repeat R] [--delay MS] [--mac-low HEX]
//                   [--name TEXT] [--reads answer|silent|from=ADDR|status=HEX] [--privilege V]
//                   [--destination ADDR] [--port N]
//
//   --ip ADDR       address reported in the discovery answer (the camera's own)
//   --count N       answers to each discovery, as N cameras ADDR, ADDR+1, ... with MAC low
//                   words HEX, HEX+1, ... (default 1; up to 1000)
//   --repeat R      every discovery answer sent R times (default 1)
//   --delay MS[,MS...]  discovery answers sent MS milliseconds after the request (default
//                   0); with a list, camera k of --count answers with the k-th delay (the
//                   list repeating)
//   --reads MODE    answer: read acknowledges with every register asked (default);
//                   silent: no answer to reads; from=ADDR: answers sent from local ADDR;
//                   status=HEX: every read refused with that device status, no values
//   --privilege V   value of the control privilege register 0x0A00 (default 0)
//   --destination ADDR, --port N   stream channel 0 destination (0x0D18) and host port
//                   (0x0D00), default 0
//
// Prints "ready" once it listens on port 3956.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gvcp-constants.h"
#include "netns-guard.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct Options
{
    uint32_t nIp = 0;
    int nCount = 1;
    int nRepeat = 1;
    std::vector<int> delaysMs{0};
    uint32_t nMacLow = 0xC0DE0001u;
    std::string strName = "scripted";
    std::string strReads = "answer";
    uint32_t nReplyFrom = 0;
    uint32_t nPrivilege = 0;
    uint16_t nReadStatus = 0;
    uint32_t nDestination = 0;
    uint32_t nPort = 0;
};

bool ParseIp(const char* p, uint32_t* pIp)
{
    in_addr a{};
    if (inet_pton(AF_INET, p, &a) != 1)
        return false;
    *pIp = ntohl(a.s_addr);
    return true;
}

bool Parse(int argc, char** argv, Options* o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* v = argv[i + 1];
        if (key == "--ip") {
            if (!ParseIp(v, &o->nIp))
                return false;
        } else if (key == "--count") {
            o->nCount = std::atoi(v);
        } else if (key == "--repeat") {
            o->nRepeat = std::atoi(v);
        } else if (key == "--delay") {
            o->delaysMs.clear();
            for (const char* p = v; *p != '\0';) {
                char* pEnd = nullptr;
                const long nMs = std::strtol(p, &pEnd, 10);
                if (pEnd == p || nMs < 0 || nMs > 60000 || o->delaysMs.size() >= 1000)
                    return false;
                o->delaysMs.push_back(int(nMs));
                p = *pEnd == ',' ? pEnd + 1 : pEnd;
                if (*pEnd != ',' && *pEnd != '\0')
                    return false;
            }
            if (o->delaysMs.empty())
                return false;
        } else if (key == "--mac-low") {
            o->nMacLow = uint32_t(std::strtoul(v, nullptr, 16));
        } else if (key == "--name") {
            o->strName = v;
        } else if (key == "--privilege") {
            o->nPrivilege = uint32_t(std::strtoul(v, nullptr, 0));
        } else if (key == "--destination") {
            if (!ParseIp(v, &o->nDestination))
                return false;
        } else if (key == "--port") {
            o->nPort = uint32_t(std::strtoul(v, nullptr, 0));
        } else if (key == "--reads") {
            o->strReads = v;
            if (o->strReads.rfind("from=", 0) == 0) {
                if (!ParseIp(v + 5, &o->nReplyFrom))
                    return false;
                o->strReads = "from";
            } else if (o->strReads.rfind("status=", 0) == 0) {
                o->nReadStatus = uint16_t(std::strtoul(v + 7, nullptr, 16));
                if (o->nReadStatus == 0)
                    return false;
                o->strReads = "status";
            } else if (o->strReads != "answer" && o->strReads != "silent") {
                return false;
            }
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && o->nIp != 0 && o->nCount >= 1 && o->nCount <= 1000 && o->nRepeat >= 1 &&
           o->nRepeat <= 100;
}

Bytes DiscoveryAck(const Options& o, int nCamera, uint16_t nId)
{
    using namespace gvcp::discovery;
    Bytes ack(gvcp::kHeaderSize + gvcp::kDiscoveryPayloadSize, 0);
    Put16(&ack[2], gvcp::AckOf(gvcp::kDiscovery));
    Put16(&ack[4], gvcp::kDiscoveryPayloadSize);
    Put16(&ack[6], nId);
    uint8_t* p = &ack[gvcp::kHeaderSize];
    Put16(p + kProtocolVersion, 2);
    Put32(p + kMacHigh, 0x025E);
    Put32(p + kMacLow, o.nMacLow + uint32_t(nCamera));
    Put32(p + kCurrentIp, o.nIp + uint32_t(nCamera));
    Put32(p + kSubnetMask, 0xFFFFFF00u);
    std::memcpy(p + kManufacturer, "Scripted", 8);
    std::memcpy(p + kModel, "Peer", 4);
    const std::string serial = "SCR" + std::to_string(nCamera);
    std::memcpy(p + kSerial, serial.data(), std::min<size_t>(serial.size(), kSerialWidth));
    std::memcpy(p + kUserName, o.strName.data(), std::min<size_t>(o.strName.size(), kUserNameWidth));
    return ack;
}

struct Due
{
    Clock::time_point when;
    sockaddr_in to;
    Bytes bytes;
};

int Bound(uint32_t nIp, uint16_t nPort)
{
    const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int nOn = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(nIp);
    local.sin_port = htons(nPort);
    if (nFd < 0 || setsockopt(nFd, SOL_SOCKET, SO_BROADCAST, &nOn, sizeof nOn) != 0 ||
        bind(nFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("scripted-camera");
        std::exit(1);
    }
    return nFd;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: see the head of scripted-camera.cpp\n");
        return 2;
    }
    // Ends with the process that started it, even when that one is killed or aborts.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1)
        return 1;
    if (inMainNetworkNamespace()) {
        std::fprintf(stderr, "scripted-camera: refusing to run outside a private network namespace\n");
        return 3;
    }
    const int nFd = Bound(INADDR_ANY, gvcp::kPort);
    const int nOn = 1;
    setsockopt(nFd, IPPROTO_IP, IP_PKTINFO, &nOn, sizeof nOn);
    const int nReplyFd = o.strReads == "from" ? Bound(o.nReplyFrom, 0) : nFd;
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<Due> queue;
    uint8_t request[1500];
    for (;;) {
        int nWait = -1;
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < queue.size();) {
            if (queue[i].when <= now) {
                sendto(nFd, queue[i].bytes.data(), queue[i].bytes.size(), 0,
                       reinterpret_cast<const sockaddr*>(&queue[i].to), sizeof queue[i].to);
                queue.erase(queue.begin() + long(i));
                continue;
            }
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(queue[i].when - now).count();
            nWait = nWait < 0 ? int(ms) : std::min(nWait, int(ms));
            ++i;
        }
        pollfd pfd{nFd, POLLIN, 0};
        if (poll(&pfd, 1, nWait) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t nFrom = sizeof from;
        // The address the request was sent to: a read to one of several cameras of this
        // process is answered from that camera's address.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        iovec io{request, sizeof request};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = nFrom;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(nFd, &message, 0);
        nFrom = message.msg_namelen;
        in_addr to{};
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                to = reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c))->ipi_addr;
        if (n < ssize_t(gvcp::kHeaderSize) || request[0] != gvcp::kKey)
            continue;
        const uint16_t nCode = uint16_t(request[2] << 8 | request[3]);
        const uint16_t nId = uint16_t(request[6] << 8 | request[7]);
        if (nCode == gvcp::kDiscovery) {
            const Clock::time_point now = Clock::now();
            for (int c = 0; c < o.nCount; ++c) {
                const int nDelayMs = o.delaysMs[size_t(c) % o.delaysMs.size()];
                for (int r = 0; r < o.nRepeat; ++r)
                    queue.push_back(Due{now + std::chrono::milliseconds(nDelayMs), from, DiscoveryAck(o, c, nId)});
            }
        } else if (nCode == gvcp::kReadReg && o.strReads != "silent" && n >= 12 && (n - 8) % 4 == 0) {
            const size_t nRegisters = o.nReadStatus != 0 ? 0 : std::min<size_t>(size_t(n - 8) / 4, 16);
            Bytes ack(gvcp::kHeaderSize + 4 * nRegisters, 0);
            Put16(&ack[0], o.nReadStatus);
            Put16(&ack[2], gvcp::AckOf(gvcp::kReadReg));
            Put16(&ack[4], uint16_t(4 * nRegisters));
            Put16(&ack[6], nId);
            for (size_t i = 0; i < nRegisters; ++i) {
                const uint32_t nAddress = Get32(request + gvcp::kHeaderSize + 4 * i);
                uint32_t nValue = 0;
                if (nAddress == gvcp::kRegControlPrivilege)
                    nValue = o.nPrivilege;
                else if (nAddress == gvcp::kRegStreamDestination)
                    nValue = o.nDestination;
                else if (nAddress == gvcp::kRegStreamPort)
                    nValue = o.nPort;
                Put32(&ack[gvcp::kHeaderSize + 4 * i], nValue);
            }
            if (nReplyFd != nFd || to.s_addr == 0) {
                sendto(nReplyFd, ack.data(), ack.size(), 0, reinterpret_cast<const sockaddr*>(&from), nFrom);
                continue;
            }
            iovec out{ack.data(), ack.size()};
            alignas(cmsghdr) char outControl[CMSG_SPACE(sizeof(in_pktinfo))] = {};
            msghdr reply{};
            reply.msg_name = &from;
            reply.msg_namelen = nFrom;
            reply.msg_iov = &out;
            reply.msg_iovlen = 1;
            reply.msg_control = outControl;
            reply.msg_controllen = sizeof outControl;
            cmsghdr* c = CMSG_FIRSTHDR(&reply);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info{};
            info.ipi_spec_dst = to;
            std::memcpy(CMSG_DATA(c), &info, sizeof info);
            sendmsg(nFd, &reply, 0);
        }
    }
}
