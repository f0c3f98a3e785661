// libFuzzer target for the USB3 Vision codec: any bytes as a received acknowledge, as the
// descriptors after a control interface, and as a string descriptor. The expected id is
// taken from the input itself as well as fixed, so that the fuzzer gets past the id check.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "U3vCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const uint16_t nOwnId = nSize >= 12 ? uint16_t(pData[10] | pData[11] << 8) : 1;
    for (uint16_t nId : {uint16_t(1), nOwnId}) {
        for (uint16_t nCount : {uint16_t(4), uint16_t(64), mvu3v::kMaxReadSize}) {
            // The output holds exactly nCount bytes plus a guard that must stay untouched.
            uint8_t out[mvu3v::kMaxReadSize + 1];
            out[nCount] = 0x5A;
            mvu3v::AckHeader header;
            mvu3v::ParseReadMemAck(pData, nSize, nId, nCount, out, &header);
            if (out[nCount] != 0x5A)
                __builtin_trap();
        }
        mvu3v::CheckAck(pData, nSize, mvu3v::kAckReadMem, nId, nullptr);
    }
    mvu3v::DeviceInfoStrings strings;
    mvu3v::FindDeviceInfoStrings(pData, nSize, &strings);
    for (size_t nWidth : {size_t(1), size_t(16), size_t(64), size_t(300)}) {
        unsigned char field[301];
        field[nWidth] = 0x5A;
        mvu3v::DecodeStringDescriptor(pData, nSize, field, nWidth);
        if (field[nWidth] != 0x5A)
            __builtin_trap();
        mvu3v::CopyText(field, nWidth, pData, nSize);
        if (field[nWidth] != 0x5A)
            __builtin_trap();
    }
    return 0;
}
