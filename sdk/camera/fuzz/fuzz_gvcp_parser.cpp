// libFuzzer target for the SDK's acknowledge parser: any bytes as a received datagram.
// The expected id is taken from the datagram itself as well as fixed, so that the fuzzer
// reaches the payload mapping and not only the header checks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "DiscoveryWait.h"
#include "GvcpCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const uint16_t nOwnId = nSize >= 8 ? uint16_t(pData[6] << 8 | pData[7]) : 1;
    for (uint16_t nId : {uint16_t(1), nOwnId}) {
        MV_CC_DEVICE_INFO info;
        std::memset(&info, 0xA5, sizeof info);
        if (mvgige::ParseDiscoveryAck(pData, nSize, nId, 0x0A000001, &info) == mvgige::AckCheck::Ok) {
            // Every text field stays within its width; the field after them is ours.
            if (info.SpecialInfo.stGigEInfo.nNetExport != 0x0A000001 || info.nTLayerType != MV_GIGE_DEVICE)
                __builtin_trap();
        }
        uint32_t nValue = 0;
        mvgige::ParseReadRegAck(pData, nSize, nId, &nValue);
        // A read of three registers: never more values than asked.
        uint32_t values[4] = {0, 0, 0, 0xFEEDFACEu};
        size_t nCount = 0;
        if (mvgige::ParseMultiReadAck(pData, nSize, nId, 3, values, &nCount) == mvgige::AckCheck::Ok &&
            (nCount < 1 || nCount > 3 || values[3] != 0xFEEDFACEu))
            __builtin_trap();
        mvgige::AckHeader header;
        mvgige::CheckAck(pData, nSize, mvgige::kAckReadReg, nId, &header);
        // The acknowledges of the address setting: a success is exactly what it should be.
        if (mvgige::ParseForceIpAck(pData, nSize, nId, &header) == mvgige::AckCheck::Ok && nSize != mvgige::kHeaderSize)
            __builtin_trap();
        if (mvgige::ParseWriteRegAck(pData, nSize, nId, &header) == mvgige::AckCheck::Ok && nSize != mvgige::kHeaderSize + 4)
            __builtin_trap();
    }
    // The discovery wait variable's text.
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    const int nWait = mvgige::DiscoveryWaitMs(strText.c_str());
    if (nWait < 1 || nWait > mvgige::kMaxDiscoveryWaitMs)
        __builtin_trap();
    return 0;
}
