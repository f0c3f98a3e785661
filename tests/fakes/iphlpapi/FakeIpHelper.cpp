/*
 * Stands in for the adapter-list and ARP calls of the IP helper API, answering from a script that
 * tests set up beforehand. The setters, the getters and the two extern "C" functions share one
 * state object and lock its mutex, so scripting and calls may come from different threads.
 * GetAdaptersInfo takes a queued result code first and otherwise follows the usual size
 * negotiation over the scripted adapters. SendARP looks the asked address up in a list. Both
 * record their arguments for later checks, and the script and records last until Reset.
 */
#include "FakeIpHelper.h"

#include "IpHelper.h"

#include <cstring>
#include <deque>
#include <mutex>

namespace FakeIpHelper {
namespace {

struct State
{
    std::mutex mutex;
    std::vector<FakeAdapter> vecAdapters;
    std::deque<std::uint32_t> queForced;
    // Zero means that the size really needed is reported.
    std::uint32_t nReportedSize = 0;
    int nCalls = 0;
    std::vector<std::uint32_t> vecSizes;
    std::vector<std::uint32_t> vecArpAnswers;
    // Grows in step with vecArpFrom: the same index in both describes one SendARP call. Both hold
    // host-order addresses.
    std::vector<std::uint32_t> vecArpAsked;
    std::vector<std::uint32_t> vecArpFrom;
};

// Reads the bytes in memory order, so the result is the same on any host: bytes 192, 0, 2, 10 give
// 0xC000020A.
std::uint32_t HostOrder(std::uint32_t nNetworkOrder)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&nNetworkOrder);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

State& TheState()
{
    static State state;
    return state;
}

// The caller must hold the state's mutex. Only whole records that fit are written: three adapters
// in a buffer sized for one give one record, whose Next is null in Chain mode.
void WriteRecords(const std::vector<FakeAdapter>& vecAdapters, unsigned char* pBuffer, std::size_t nBufferSize)
{
    const std::size_t nFit = nBufferSize / sizeof(IP_ADAPTER_INFO);
    const std::size_t nCount = vecAdapters.size() < nFit ? vecAdapters.size() : nFit;
    for (std::size_t i = 0; i < nCount; ++i) {
        const FakeAdapter& adapter = vecAdapters[i];
        IP_ADAPTER_INFO record;
        std::memset(&record, 0, sizeof(record));
        // A description that fills the whole field leaves no terminating zero.
        std::memcpy(record.Description, adapter.strDescription.data(),
                    adapter.strDescription.size() < sizeof(record.Description) ? adapter.strDescription.size()
                                                                               : sizeof(record.Description));
        // Taken from the script as it is, so it can disagree with the number of address bytes
        // copied below.
        record.AddressLength = adapter.nAddressLength;
        if (!adapter.vecAddress.empty())
            std::memcpy(record.Address, adapter.vecAddress.data(),
                        adapter.vecAddress.size() < sizeof(record.Address) ? adapter.vecAddress.size()
                                                                           : sizeof(record.Address));
        record.Index = static_cast<std::uint32_t>(i + 1);
        switch (adapter.eNext) {
        case NextMode::Chain:
            record.Next = i + 1 < nCount ? reinterpret_cast<IP_ADAPTER_INFO*>(pBuffer) + i + 1 : nullptr;
            break;
        case NextMode::IntoEnd:
            // Points inside the buffer but only 8 bytes before its end, so a whole record there
            // would run past it.
            record.Next = reinterpret_cast<IP_ADAPTER_INFO*>(pBuffer + nBufferSize - 8);
            break;
        case NextMode::Wild:
            record.Next = reinterpret_cast<IP_ADAPTER_INFO*>(static_cast<std::uintptr_t>(0x1000));
            break;
        case NextMode::BackToFirst:
            // Makes the list circular, so a reader that waits for a null Next would not end.
            record.Next = reinterpret_cast<IP_ADAPTER_INFO*>(pBuffer);
            break;
        }
        std::memcpy(pBuffer + i * sizeof(IP_ADAPTER_INFO), &record, sizeof(record));
    }
}

} // namespace

void Reset()
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.vecAdapters.clear();
    state.queForced.clear();
    state.nReportedSize = 0;
    state.nCalls = 0;
    state.vecSizes.clear();
    state.vecArpAnswers.clear();
    state.vecArpAsked.clear();
    state.vecArpFrom.clear();
}

void SetArpAnswers(const std::vector<std::uint32_t>& vecAnswering)
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.vecArpAnswers = vecAnswering;
}

std::vector<std::uint32_t> ArpAsked()
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.vecArpAsked;
}

std::vector<std::uint32_t> ArpAskedFrom()
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.vecArpFrom;
}

void SetAdapters(const std::vector<FakeAdapter>& vecAdapters)
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.vecAdapters = vecAdapters;
}

// Codes are used up in the order pushed, one per GetAdaptersInfo call.
void PushResult(std::uint32_t nCode)
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.queForced.push_back(nCode);
}

void SetReportedSize(std::uint32_t nSize)
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.nReportedSize = nSize;
}

int CallCount()
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.nCalls;
}

std::vector<std::uint32_t> PassedSizes()
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.vecSizes;
}

} // namespace FakeIpHelper

extern "C" std::uint32_t GetAdaptersInfo(IP_ADAPTER_INFO* pAdapterInfo, std::uint32_t* pOutBufLen)
{
    using namespace FakeIpHelper;
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.nCalls;
    if (pOutBufLen == nullptr)
        return IPHLP_ERROR_INVALID_PARAMETER;
    // A call with a null size pointer is counted but adds no size, so PassedSizes can be shorter
    // than CallCount.
    state.vecSizes.push_back(*pOutBufLen);

    const std::uint32_t nNeeded = static_cast<std::uint32_t>(state.vecAdapters.size() * sizeof(IP_ADAPTER_INFO));
    // Changes only what the caller is told; the check below still uses nNeeded. A reported size
    // below it makes a caller that allocates just that much overflow again.
    const std::uint32_t nReported = state.nReportedSize != 0 ? state.nReportedSize : nNeeded;
    unsigned char* pBuffer = reinterpret_cast<unsigned char*>(pAdapterInfo);

    // A forced success skips the size check, so the records may be cut to the buffer. Codes other
    // than success and overflow leave buffer and size untouched.
    if (!state.queForced.empty()) {
        const std::uint32_t nCode = state.queForced.front();
        state.queForced.pop_front();
        if (nCode == IPHLP_ERROR_BUFFER_OVERFLOW)
            *pOutBufLen = nReported;
        else if (nCode == IPHLP_ERROR_SUCCESS && pBuffer != nullptr)
            WriteRecords(state.vecAdapters, pBuffer, *pOutBufLen);
        return nCode;
    }

    if (state.vecAdapters.empty())
        return IPHLP_ERROR_NO_DATA;
    if (pBuffer == nullptr || *pOutBufLen < nNeeded) {
        *pOutBufLen = nReported;
        return IPHLP_ERROR_BUFFER_OVERFLOW;
    }
    WriteRecords(state.vecAdapters, pBuffer, *pOutBufLen);
    return IPHLP_ERROR_SUCCESS;
}

extern "C" std::uint32_t IPHLP_CALL SendARP(std::uint32_t DestIP, std::uint32_t SrcIP, void* pMacAddr,
                                                      std::uint32_t* PhyAddrLen)
{
    using namespace FakeIpHelper;
    // Rejected calls return before anything is recorded.
    if (!pMacAddr || !PhyAddrLen || *PhyAddrLen < 6)
        return IPHLP_ERROR_INVALID_PARAMETER;
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    const std::uint32_t nDest = HostOrder(DestIP);
    state.vecArpAsked.push_back(nDest);
    state.vecArpFrom.push_back(HostOrder(SrcIP));
    for (const std::uint32_t nAnswering : state.vecArpAnswers) {
        if (nAnswering == nDest) {
            const unsigned char mac[6] = {0x02, 0xAA, 0, 0, 0, static_cast<unsigned char>(nDest)};
            std::memcpy(pMacAddr, mac, 6);
            *PhyAddrLen = 6;
            return IPHLP_ERROR_SUCCESS;
        }
    }
    return IPHLP_ERROR_BAD_NET_NAME;
}
