// SendARP for Linux, over the kernel's own neighbour resolution: an empty UDP datagram
// to the address (discard port) from the interface that holds the source address makes
// the kernel ask the link by ARP; the answer shows in the calling namespace's neighbour
// table (/proc/net/arp), which is read until the entry is complete or the wait ends. An
// entry the kernel already holds complete answers at once, as Windows answers from its
// ARP table.
#include "IpHelper.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// How long an address may take to answer: the kernel's first ARP request leaves at once,
// and a host on the link answers within milliseconds.
constexpr int kAnswerWaitMs = 1000;
constexpr int kPollEveryMs = 10;
constexpr unsigned kArpFlagComplete = 0x2;
constexpr uint16_t kDiscardPort = 9;

// The name of the interface that holds nIp (network order); empty when none does.
std::string InterfaceOf(std::uint32_t nIp)
{
    std::string strName;
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return strName;
    for (const ifaddrs* p = pList; p; p = p->ifa_next) {
        if (p->ifa_addr && p->ifa_addr->sa_family == AF_INET && p->ifa_name
            && reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr == nIp) {
            strName = p->ifa_name;
            break;
        }
    }
    freeifaddrs(pList);
    return strName;
}

// The complete neighbour entry of nIp (network order) on the interface (any when empty):
// true with its hardware address.
bool CompleteEntry(std::uint32_t nIp, const std::string& strInterface, unsigned char (&mac)[6])
{
    FILE* pFile = std::fopen("/proc/net/arp", "re");
    if (!pFile)
        return false;
    char line[256];
    bool bFound = false;
    // First line: the column headers.
    if (std::fgets(line, sizeof line, pFile)) {
        while (!bFound && std::fgets(line, sizeof line, pFile)) {
            char szIp[64] = {}, szType[16] = {}, szFlags[16] = {}, szMac[64] = {}, szMask[16] = {}, szDevice[64] = {};
            if (std::sscanf(line, "%63s %15s %15s %63s %15s %63s", szIp, szType, szFlags, szMac, szMask, szDevice) != 6)
                continue;
            in_addr address{};
            if (inet_pton(AF_INET, szIp, &address) != 1 || address.s_addr != nIp)
                continue;
            if (!strInterface.empty() && strInterface != szDevice)
                continue;
            const unsigned nFlags = static_cast<unsigned>(std::strtoul(szFlags, nullptr, 16));
            unsigned int b[6];
            if ((nFlags & kArpFlagComplete) == 0
                || std::sscanf(szMac, "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
                continue;
            for (int i = 0; i < 6; ++i)
                mac[i] = static_cast<unsigned char>(b[i]);
            bFound = true;
        }
    }
    std::fclose(pFile);
    return bFound;
}

} // namespace

extern "C" std::uint32_t IPHLP_CALL SendARP(std::uint32_t DestIP, std::uint32_t SrcIP, void* pMacAddr,
                                                      std::uint32_t* PhyAddrLen)
{
    if (!pMacAddr || !PhyAddrLen || *PhyAddrLen < 6 || DestIP == 0)
        return IPHLP_ERROR_INVALID_PARAMETER;
    std::string strInterface;
    if (SrcIP != 0) {
        strInterface = InterfaceOf(SrcIP);
        if (strInterface.empty())
            return IPHLP_ERROR_INVALID_PARAMETER;
    }
    unsigned char mac[6] = {};
    if (!CompleteEntry(DestIP, strInterface, mac)) {
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0)
            return IPHLP_ERROR_GEN_FAILURE;
        bool bOk = true;
        if (!strInterface.empty()) {
            // The request leaves through the source's interface only, whatever the routes.
            bOk = setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, strInterface.c_str(),
                             static_cast<socklen_t>(strInterface.size() + 1)) == 0;
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = SrcIP;
            bOk = bOk && bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = DestIP;
        to.sin_port = htons(kDiscardPort);
        // The datagram waits in the kernel until the address answers, then goes; dropped
        // when nothing answers.
        bOk = bOk && sendto(s, "", 0, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
        close(s);
        if (!bOk)
            return IPHLP_ERROR_GEN_FAILURE;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
        bool bAnswered = false;
        while (!bAnswered && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollEveryMs));
            bAnswered = CompleteEntry(DestIP, strInterface, mac);
        }
        if (!bAnswered)
            return IPHLP_ERROR_BAD_NET_NAME;
    }
    std::memcpy(pMacAddr, mac, 6);
    *PhyAddrLen = 6;
    return IPHLP_ERROR_SUCCESS;
}
