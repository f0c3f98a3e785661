// libFuzzer target for the discovery session above the codec and the parallel probe that
// follows it: whole enumerations (DiscoverGigE) on a scripted platform that stands in for
// NetPlatform.h (this file implements it; no socket is opened). The input is the script:
// the interface addresses, and for every request the SDK sends, the answers that come back
// (well-formed or not, to this request, an earlier one or none, on the address socket or
// the broadcast receiver, in time or later than a second, read by this enumeration or the
// next), and for every register read the camera's answer (whole, only the first register,
// refused, noise first, from another address).
//
// Checked after every enumeration: no more records than room; each record is a camera that
// gave an answer that counts (a well-formed discovery answer to one of this run's requests,
// arriving within a second of it) on the link its host address belongs to, once per link;
// every probed camera has a result; the probe asks only the camera at the address it was
// found at, out of its host address, and asks the stream registers one by one only after an
// answer of the first register alone from a camera that someone holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "GigEDiscovery.h"
#include "GigEProbe.h"
#include "GvcpCodec.h"
#include "GvcpSocket.h"
#include "NetPlatform.h"

namespace {

using namespace mvnet;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Datagram
{
    std::vector<uint8_t> bytes;
    NetDatagram info;
    int nVisibleFrom = 0; // the enumeration from which on it can be read
    int nCounting = -1;   // its entry in World::counting, if it is an answer that counts
};

struct FakeSocket
{
    uint32_t nIp = 0;
    uint16_t nPort = 0;
    bool bBound = false;
    std::deque<Datagram> queue;
};

// An answer that counts, as the session must see it.
struct Counting
{
    uint32_t nMacHigh;
    uint32_t nMacLow;
    uint32_t nIp;
    unsigned nIfIndex; // the link it arrived on
    bool bRead = false; // the session has read it (a wait may end before all is read)
};

// What the scripted cameras were asked and answered, by (host address, camera address).
struct ProbeLog
{
    int nReads = 0; // in this enumeration
    bool bPartialHeld = false; // answered only the first register while held
    std::vector<uint32_t> privileges; // values of the privilege register answered, in any enumeration
};

struct World
{
    FuzzedDataProvider* pScript = nullptr;
    std::vector<NetInterfaceAddress> interfaces;
    std::map<NetSocket, FakeSocket> sockets;
    NetSocket nNextSocket = 100;
    uint16_t nNextPort = 40000;
    int nEnumeration = 0;
    std::vector<uint16_t> discoveryIds;
    std::vector<Counting> counting;
    std::map<std::pair<uint32_t, uint32_t>, ProbeLog> probes;
};

World g_world;
unsigned g_nIfIndexBase = 1;
unsigned g_nRun = 0;

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, uint16_t(v >> 16));
    Put16(p + 2, uint16_t(v));
}

void Trap()
{
    __builtin_trap();
}

NetSocket ReceiverSocket()
{
    for (auto& [s, socket] : g_world.sockets)
        if (socket.bBound && socket.nIp == 0xFFFFFFFFu)
            return s;
    return kNoSocket;
}

const NetInterfaceAddress* InterfaceWithIp(uint32_t nIp)
{
    for (const NetInterfaceAddress& a : g_world.interfaces)
        if (a.nIp == nIp && a.bUp && !a.bLoopback)
            return &a;
    return nullptr;
}

void Deliver(NetSocket s, std::vector<uint8_t> bytes, uint32_t nSource, unsigned nIfIndex, int64_t nArrivalNs,
             bool bNext, int nCounting = -1)
{
    Datagram d;
    d.nCounting = nCounting;
    d.bytes = std::move(bytes);
    d.info.nSourceIp = nSource;
    d.info.nSourcePort = mvgige::kGvcpPort;
    d.info.nIfIndex = nIfIndex;
    d.info.nArrivalNs = nArrivalNs;
    d.nVisibleFrom = g_world.nEnumeration + (bNext ? 1 : 0);
    g_world.sockets[s].queue.push_back(std::move(d));
}

// The answers to a discovery sent from socket s.
void AnswerDiscovery(NetSocket s, uint16_t nId, int64_t nSentNs)
{
    FuzzedDataProvider& script = *g_world.pScript;
    const FakeSocket& from = g_world.sockets[s];
    const NetInterfaceAddress* pIf = InterfaceWithIp(from.nIp);
    if (pIf == nullptr)
        return;
    const int nAnswers = script.ConsumeIntegralInRange(0, 3);
    for (int n = 0; n < nAnswers; ++n) {
        const int nKind = script.ConsumeIntegralInRange(0, 7); // 0-5 well-formed, 6 noise, 7 cut short
        const int nIdKind = script.ConsumeIntegralInRange(0, 3); // 0-1 this request, 2 an earlier one, 3 none of ours
        uint16_t nAnswerId = nId;
        if (nIdKind == 2)
            nAnswerId = g_world.discoveryIds[script.ConsumeIntegralInRange<size_t>(0, g_world.discoveryIds.size() - 1)];
        if (nIdKind == 3) {
            nAnswerId = uint16_t(nId ^ 0x8000);
            while (nAnswerId == 0 || std::count(g_world.discoveryIds.begin(), g_world.discoveryIds.end(), nAnswerId))
                ++nAnswerId;
        }
        const bool bToReceiver = script.ConsumeBool();
        unsigned nIfIndex = pIf->nIfIndex;
        if (bToReceiver && script.ConsumeIntegralInRange(0, 3) == 0)
            nIfIndex = script.ConsumeBool() ? 0 : g_nIfIndexBase + 7; // a link without our addresses
        const uint32_t nCameraIp = script.ConsumeBool()
                                       ? ((pIf->nIp & pIf->nMask) | script.ConsumeIntegralInRange(1u, 6u))
                                       : (0xC0000200u | script.ConsumeIntegralInRange(1u, 6u));
        const uint32_t nMacLow = script.ConsumeIntegralInRange(0u, 3u);
        const bool bLate = script.ConsumeIntegralInRange(0, 5) == 0;
        const int nDelayMs = bLate ? script.ConsumeIntegralInRange(1100, 2500) : script.ConsumeIntegralInRange(0, 900);
        const bool bNext = script.ConsumeBool();

        std::vector<uint8_t> bytes;
        if (nKind == 6) {
            bytes = script.ConsumeBytes<uint8_t>(script.ConsumeIntegralInRange(0, 40));
        } else {
            bytes.assign(mvgige::kMaxAckSize, 0);
            Put16(&bytes[2], mvgige::kAckDiscovery);
            Put16(&bytes[4], uint16_t(mvgige::kDiscoveryPayloadSize));
            Put16(&bytes[6], nAnswerId);
            uint8_t* p = &bytes[mvgige::kHeaderSize];
            Put32(p + 0x08, 0x025E);
            Put32(p + 0x0C, nMacLow);
            Put32(p + 0x24, nCameraIp);
            Put32(p + 0x34, 0xFFFFFF00u);
            const std::vector<uint8_t> text = script.ConsumeBytes<uint8_t>(script.ConsumeIntegralInRange(0, 32)); // serial and user name
            std::copy(text.begin(), text.end(), p + 0xD8);
            if (nKind == 7)
                bytes.resize(script.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1));
        }
        const bool bOurs = std::count(g_world.discoveryIds.begin(), g_world.discoveryIds.end(), nAnswerId) != 0;
        const NetSocket to = bToReceiver ? ReceiverSocket() : s;
        if (to == kNoSocket)
            continue;
        int nCounting = -1;
        if (nKind <= 5 && bOurs && !bLate) {
            nCounting = int(g_world.counting.size());
            g_world.counting.push_back(Counting{0x025E, nMacLow, nCameraIp, nIfIndex});
        }
        Deliver(to, std::move(bytes), nCameraIp, nIfIndex, nSentNs + int64_t(nDelayMs) * 1000000, bNext, nCounting);
    }
}

// The camera's answer to a register read from socket s; always ends with an answer that
// closes the request (a refusal where the scripted one does not), so that no wait runs out.
void AnswerRead(NetSocket s, const uint8_t* pData, size_t nSize, uint32_t nCameraIp)
{
    FuzzedDataProvider& script = *g_world.pScript;
    const FakeSocket& from = g_world.sockets[s];
    const uint16_t nId = uint16_t(pData[6] << 8 | pData[7]);
    const size_t nRegisters = (nSize - mvgige::kHeaderSize) / 4;
    std::vector<uint32_t> registers;
    for (size_t i = 0; i < nRegisters; ++i) {
        const uint8_t* q = pData + mvgige::kHeaderSize + 4 * i;
        registers.push_back(uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3]);
    }
    ProbeLog& log = g_world.probes[{from.nIp, nCameraIp}];
    ++log.nReads;
    // A read of one stream register is the follow-up: only after the first register
    // alone came from a camera that is held.
    if (nRegisters == 1 && registers[0] != mvgige::kRegControlPrivilege && !log.bPartialHeld)
        Trap();
    if (log.nReads > mvgige::kRequestAttempts * 3)
        Trap();

    const int nMode = script.ConsumeIntegralInRange(0, 6); // 0-1 whole, 2-3 first only, 4 refused, 5 noise, 6 elsewhere
    const uint32_t nPrivilege = script.ConsumeBool() ? 0 : script.ConsumeIntegralInRange(1u, 7u);
    const size_t nAnswered = (nMode == 2 || nMode == 3) ? 1 : nRegisters;
    auto answer = [&](uint16_t nStatus, size_t nValues) {
        std::vector<uint8_t> bytes(mvgige::kHeaderSize + 4 * nValues, 0);
        Put16(&bytes[0], nStatus);
        Put16(&bytes[2], mvgige::kAckReadReg);
        Put16(&bytes[4], uint16_t(4 * nValues));
        Put16(&bytes[6], nId);
        for (size_t i = 0; i < nValues; ++i)
            Put32(&bytes[mvgige::kHeaderSize + 4 * i],
                  registers[i] == mvgige::kRegControlPrivilege ? nPrivilege : script.ConsumeIntegral<uint32_t>());
        return bytes;
    };
    const int64_t nNow = NowNs();
    if (nMode == 5)
        Deliver(s, script.ConsumeBytes<uint8_t>(script.ConsumeIntegralInRange(0, 40)), nCameraIp, 0, nNow, false);
    if (nMode == 6)
        Deliver(s, answer(0, nRegisters), nCameraIp ^ 1, 0, nNow, false);
    if (nMode <= 3) {
        if (registers[0] == mvgige::kRegControlPrivilege)
            log.privileges.push_back(nPrivilege);
        if (nRegisters > 1 && nAnswered == 1 && nPrivilege != 0)
            log.bPartialHeld = true;
        Deliver(s, answer(0, nAnswered), nCameraIp, 0, nNow, false);
    } else {
        Deliver(s, answer(0x8006, 0), nCameraIp, 0, nNow, false);
    }
}

void CheckEnumeration(const MV_CC_DEVICE_INFO* pRecords, unsigned nCount, unsigned nMax, unsigned nAnswered)
{
    if (nCount > nMax || nAnswered < nCount)
        Trap();
    // Every camera with an answer that counts and that the session has read is listed (it
    // is remembered for a second), unless the list is full.
    if (nCount < nMax) {
        for (const Counting& c : g_world.counting) {
            const bool bOurLink = std::any_of(g_world.interfaces.begin(), g_world.interfaces.end(),
                                              [&](const NetInterfaceAddress& a) {
                                                  return a.bUp && a.nIfIndex == c.nIfIndex && InterfaceWithIp(a.nIp) == &a;
                                              });
            if (!c.bRead || !bOurLink)
                continue;
            const bool bListed = std::any_of(pRecords, pRecords + nCount, [&](const MV_CC_DEVICE_INFO& r) {
                const NetInterfaceAddress* pHost = InterfaceWithIp(r.SpecialInfo.stGigEInfo.nNetExport);
                return r.nMacAddrLow == c.nMacLow && r.SpecialInfo.stGigEInfo.nCurrentIp == c.nIp && pHost != nullptr &&
                       pHost->nIfIndex == c.nIfIndex;
            });
            if (!bListed) {
                std::fprintf(stderr, "enumeration %d: camera %08X %u on link %u not listed; %u records:\n",
                             g_world.nEnumeration, c.nIp, c.nMacLow, c.nIfIndex, nCount);
                for (unsigned i = 0; i < nCount; ++i)
                    std::fprintf(stderr, "  %08X %u host %08X\n", pRecords[i].SpecialInfo.stGigEInfo.nCurrentIp,
                                 pRecords[i].nMacAddrLow, pRecords[i].SpecialInfo.stGigEInfo.nNetExport);
                for (const NetInterfaceAddress& a : g_world.interfaces)
                    std::fprintf(stderr, "  interface %08X/%08X link %u%s\n", a.nIp, a.nMask, a.nIfIndex, a.bUp ? "" : " down");
                Trap();
            }
        }
    }
    for (unsigned i = 0; i < nCount; ++i) {
        const MV_CC_DEVICE_INFO& r = pRecords[i];
        const MV_GIGE_DEVICE_INFO& g = r.SpecialInfo.stGigEInfo;
        const NetInterfaceAddress* pHost = InterfaceWithIp(g.nNetExport);
        if (r.nTLayerType != MV_GIGE_DEVICE || pHost == nullptr)
            Trap(); // the host address is one of ours
        const bool bCounts = std::any_of(g_world.counting.begin(), g_world.counting.end(), [&](const Counting& c) {
            return c.nMacHigh == r.nMacAddrHigh && c.nMacLow == r.nMacAddrLow && c.nIp == g.nCurrentIp &&
                   c.nIfIndex == pHost->nIfIndex;
        });
        if (!bCounts)
            Trap();
        for (unsigned j = 0; j < i; ++j) {
            const MV_CC_DEVICE_INFO& o = pRecords[j];
            const NetInterfaceAddress* pOther = InterfaceWithIp(o.SpecialInfo.stGigEInfo.nNetExport);
            if (o.nMacAddrHigh == r.nMacAddrHigh && o.nMacAddrLow == r.nMacAddrLow &&
                o.SpecialInfo.stGigEInfo.nCurrentIp == g.nCurrentIp && pOther->nIfIndex == pHost->nIfIndex)
                Trap(); // one camera twice on one link
        }
        const bool bInSubnet = (g.nCurrentIp & pHost->nMask) == (g.nNetExport & pHost->nMask);
        if (!bInSubnet || !mvgige::IsUnicastAddress(g.nCurrentIp))
            continue;
        mvgige::ProbeResult result;
        const mvgige::ProbeState state = mvgige::LookUpProbe(g.nNetExport, g.nCurrentIp, &result);
        if (state == mvgige::ProbeState::Unknown)
            Trap(); // a camera in its host's subnet is probed
        const auto it = g_world.probes.find({g.nNetExport, g.nCurrentIp});
        if (state == mvgige::ProbeState::Answered && result.bPrivilege &&
            (it == g_world.probes.end() ||
             std::count(it->second.privileges.begin(), it->second.privileges.end(), result.nPrivilege) == 0))
            Trap(); // the privilege value is one the camera gave
    }
}

} // namespace

// The scripted platform.
namespace mvnet {

std::vector<NetInterfaceAddress> NetListInterfaceAddresses()
{
    return g_world.interfaces;
}

NetSocket NetOpenUdp()
{
    const NetSocket s = g_world.nNextSocket++;
    g_world.sockets[s] = FakeSocket{};
    return s;
}

void NetClose(NetSocket s)
{
    g_world.sockets.erase(s);
}

bool NetSetReceiveBuffer(NetSocket, int)
{
    return true;
}

bool NetSetBroadcast(NetSocket)
{
    return true;
}

bool NetSetArrivalInterface(NetSocket)
{
    return true;
}

bool NetSetReceiveTimestamps(NetSocket)
{
    return true;
}

bool NetSetSendInterface(NetSocket, unsigned nIfIndex)
{
    return nIfIndex != 0;
}

bool NetBind(NetSocket s, uint32_t nIp, uint16_t nPort)
{
    FakeSocket& socket = g_world.sockets[s];
    socket.nIp = nIp;
    socket.nPort = nPort != 0 ? nPort : g_world.nNextPort++;
    socket.bBound = true;
    return true;
}

bool NetConnect(NetSocket, uint32_t, uint16_t)
{
    return false; // no unicast exchange is part of an enumeration
}

bool NetLocalAddress(NetSocket s, uint32_t* pIp, uint16_t* pPort)
{
    const auto it = g_world.sockets.find(s);
    if (it == g_world.sockets.end() || !it->second.bBound)
        return false;
    if (pIp != nullptr)
        *pIp = it->second.nIp;
    if (pPort != nullptr)
        *pPort = it->second.nPort;
    return true;
}

NetSendResult NetSend(NetSocket, const uint8_t*, size_t)
{
    return NetSendResult::Failed;
}

NetSendResult NetSendTo(NetSocket s, const uint8_t* pData, size_t nSize, uint32_t nIp, uint16_t nPort)
{
    if (nSize < mvgige::kHeaderSize || pData[0] != mvgige::kKey || nPort != mvgige::kGvcpPort)
        Trap(); // the SDK sends only GVCP commands to the device port
    const uint16_t nCommand = uint16_t(pData[2] << 8 | pData[3]);
    const uint16_t nId = uint16_t(pData[6] << 8 | pData[7]);
    if (nCommand == mvgige::kCmdDiscovery) {
        if (nIp != 0xFFFFFFFFu)
            Trap();
        g_world.discoveryIds.push_back(nId);
        AnswerDiscovery(s, nId, NowNs());
    } else if (nCommand == mvgige::kCmdReadReg) {
        if (!mvgige::IsUnicastAddress(nIp) || nSize < mvgige::kHeaderSize + 4)
            Trap();
        AnswerRead(s, pData, nSize, nIp);
    } else {
        Trap();
    }
    return NetSendResult::Sent;
}

NetReceiveResult NetReceive(NetSocket s, uint8_t* pBuffer, size_t nCapacity, size_t* pSize, NetDatagram* pInfo)
{
    std::deque<Datagram>& queue = g_world.sockets[s].queue;
    const auto it = std::find_if(queue.begin(), queue.end(),
                                 [](const Datagram& d) { return d.nVisibleFrom <= g_world.nEnumeration; });
    if (it == queue.end())
        return NetReceiveResult::Nothing;
    if (!it->bytes.empty())
        std::memcpy(pBuffer, it->bytes.data(), std::min(nCapacity, it->bytes.size()));
    *pSize = it->bytes.size();
    if (it->nCounting >= 0)
        g_world.counting[size_t(it->nCounting)].bRead = true;
    if (pInfo != nullptr)
        *pInfo = it->info;
    queue.erase(it);
    return NetReceiveResult::Datagram;
}

int NetPoll(NetPollEntry* pEntries, size_t nCount, int nTimeoutMs)
{
    int nReady = 0;
    for (size_t i = 0; i < nCount; ++i) {
        const std::deque<Datagram>& queue = g_world.sockets[pEntries[i].s].queue;
        pEntries[i].bReadable = std::any_of(queue.begin(), queue.end(), [](const Datagram& d) {
            return d.nVisibleFrom <= g_world.nEnumeration;
        });
        nReady += pEntries[i].bReadable ? 1 : 0;
    }
    if (nReady == 0 && nTimeoutMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(nTimeoutMs, 1)));
    return nReady;
}

} // namespace mvnet

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A fixed wait of 1 ms: the answers are there at once, and runs stay fast.
    setenv("MV_GIGE_DISCOVERY_WAIT_MS", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzedDataProvider script(pData, nSize);
    g_world.sockets.clear();
    g_world.discoveryIds.clear();
    g_world.counting.clear();
    g_world.probes.clear();
    g_world.nEnumeration = 0;
    g_world.pScript = &script;
    // New interface indexes in every run: the session opens its sockets afresh and forgets
    // what earlier runs told it.
    g_nIfIndexBase += 16;
    ++g_nRun;
    g_world.interfaces.clear();
    const int nAddresses = script.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < nAddresses; ++i) {
        NetInterfaceAddress a;
        const unsigned nLink = script.ConsumeIntegralInRange(0u, 2u);
        const unsigned nPrefix = script.PickValueInArray({24u, 16u, 30u});
        a.nMask = ~((1u << (32 - nPrefix)) - 1u);
        // Addresses of their own in every run too (for 8192 runs, longer than a second):
        // the probe's results are kept by host address for a second.
        a.nIp = 0x0A000000u | ((g_nRun & 0x1FFFu) << 11) | (nLink << 9) | (i > 0 && script.ConsumeBool() ? 0x100u : 0u) |
                script.ConsumeIntegralInRange(1u, 3u);
        a.nIfIndex = g_nIfIndexBase + nLink;
        a.bUp = script.ConsumeIntegralInRange(0, 7) != 0;
        a.bLoopback = false;
        g_world.interfaces.push_back(a);
    }
    const int nEnumerations = script.ConsumeIntegralInRange(1, 3);
    for (; g_world.nEnumeration < nEnumerations; ++g_world.nEnumeration) {
        for (auto& [key, log] : g_world.probes) {
            log.nReads = 0;
            log.bPartialHeld = false;
        }
        const unsigned nMax = script.ConsumeBool() ? MV_MAX_DEVICE_NUM : 2;
        std::vector<MV_CC_DEVICE_INFO> records(nMax);
        unsigned nAnswered = 0;
        const unsigned nCount = mvgige::DiscoverGigE(records.data(), nMax, &nAnswered);
        CheckEnumeration(records.data(), nCount, nMax, nAnswered);
    }
    g_world.pScript = nullptr;
    return 0;
}
