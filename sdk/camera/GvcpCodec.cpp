#include "GvcpCodec.h"

#include <cstring>

namespace mvgige {
namespace {

uint16_t GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t GetU32(const uint8_t* p)
{
    // Each byte is widened before its shift: as a promoted int, a first byte of 0x80 or more would
    // not fit after shifting by 24.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// nLength counts only the payload bytes after the header, so a read of three registers passes 12.
void PutHeader(uint8_t* p, uint8_t nFlags, uint16_t nCode, uint16_t nLength, uint16_t nId)
{
    p[0] = kKey;
    p[1] = nFlags;
    PutU16(p + 2, nCode);
    PutU16(p + 4, nLength);
    PutU16(p + 6, nId);
}

// Copies a text field of the payload into a record field of the same width. Bytes after
// the first zero are cleared, so nothing but the text itself reaches the record; a field
// that is full stays full (the camera need not terminate it).
template <size_t N>
void CopyText(unsigned char (&dst)[N], const uint8_t* pSrc)
{
    const void* pZero = std::memchr(pSrc, 0, N);
    const size_t nLength = pZero ? static_cast<size_t>(static_cast<const uint8_t*>(pZero) - pSrc) : N;
    std::memset(dst, 0, N);
    std::memcpy(dst, pSrc, nLength);
}

} // namespace

DiscoveryRequest MakeDiscovery(uint16_t nId, bool bBroadcastAck)
{
    DiscoveryRequest req{};
    // With the broadcast flag set, a camera in another subnet that has no route back can still
    // answer.
    PutHeader(req.data(), static_cast<uint8_t>(kFlagAckRequired | (bBroadcastAck ? kFlagBroadcastAck : 0)),
              kCmdDiscovery, 0, nId);
    return req;
}

ReadRegRequest MakeReadReg(uint16_t nId, uint32_t nAddress)
{
    ReadRegRequest req{};
    PutHeader(req.data(), kFlagAckRequired, kCmdReadReg, 4, nId);
    PutU32(req.data() + kHeaderSize, nAddress);
    return req;
}

ForceIpRequest MakeForceIp(uint16_t nId, uint32_t nMacHigh, uint32_t nMacLow, uint32_t nIp, uint32_t nMask,
                           uint32_t nGateway, bool bAck)
{
    ForceIpRequest req{};
    PutHeader(req.data(), bAck ? kFlagAckRequired : 0, kCmdForceIp, static_cast<uint16_t>(kForceIpPayloadSize), nId);
    uint8_t* p = req.data() + kHeaderSize;
    PutU16(p + 2, static_cast<uint16_t>(nMacHigh));
    PutU32(p + 4, nMacLow);
    PutU32(p + 20, nIp);
    PutU32(p + 36, nMask);
    PutU32(p + 52, nGateway);
    return req;
}

WriteRegRequest MakeWriteReg(uint16_t nId, uint32_t nAddress, uint32_t nValue)
{
    WriteRegRequest req{};
    PutHeader(req.data(), kFlagAckRequired, kCmdWriteReg, 8, nId);
    PutU32(req.data() + kHeaderSize, nAddress);
    PutU32(req.data() + kHeaderSize + 4, nValue);
    return req;
}

size_t MakeMultiRead(uint16_t nId, const uint32_t* pAddresses, size_t nCount, MultiReadRequest* pRequest)
{
    // Returns 0 with the buffer untouched; the parallel reads treat that size as a request that
    // cannot be sent and close it.
    if (pAddresses == nullptr || pRequest == nullptr || nCount == 0 || nCount > kMaxReadRegisters)
        return 0;
    PutHeader(pRequest->data(), kFlagAckRequired, kCmdReadReg, static_cast<uint16_t>(4 * nCount), nId);
    for (size_t i = 0; i < nCount; ++i)
        PutU32(pRequest->data() + kHeaderSize + 4 * i, pAddresses[i]);
    return kHeaderSize + 4 * nCount;
}

bool AckRequestId(const uint8_t* pData, size_t nSize, uint16_t* pId)
{
    if (pData == nullptr || nSize < kHeaderSize)
        return false;
    *pId = GetU16(pData + 6);
    return true;
}

AckCheck CheckAck(const uint8_t* pData, size_t nSize, uint16_t nExpectedAck, uint16_t nExpectedId,
                  AckHeader* pHeader)
{
    if (pData == nullptr || nSize < kHeaderSize)
        return AckCheck::TooShort;
    // Receivers can offer a buffer one byte larger than kMaxAckSize, so that an oversized datagram
    // shows up here instead of passing as a cut one.
    if (nSize > kMaxAckSize)
        return AckCheck::TooLong;
    AckHeader header;
    header.nStatus = GetU16(pData);
    header.nAckCode = GetU16(pData + 2);
    header.nLength = GetU16(pData + 4);
    header.nId = GetU16(pData + 6);
    // The subtraction cannot wrap, as shorter data has already returned. Both truncated datagrams
    // and ones with trailing bytes fail here.
    if (header.nLength != nSize - kHeaderSize)
        return AckCheck::LengthMismatch;
    if (header.nAckCode != nExpectedAck)
        return AckCheck::WrongAck;
    if (header.nId != nExpectedId)
        return AckCheck::WrongId;
    if (pHeader != nullptr)
        *pHeader = header;
    // The status is judged last, so DeviceStatus means that the camera refused this very request,
    // and the header is filled in then too.
    return header.nStatus == 0 ? AckCheck::Ok : AckCheck::DeviceStatus;
}

AckCheck ParseDiscoveryAck(const uint8_t* pData, size_t nSize, uint16_t nId, uint32_t nNetExport,
                           MV_CC_DEVICE_INFO* pInfo)
{
    const AckCheck check = CheckAck(pData, nSize, kAckDiscovery, nId, nullptr);
    if (check != AckCheck::Ok)
        return check;
    // The exact size keeps every fixed offset read below inside the datagram.
    if (nSize - kHeaderSize != kDiscoveryPayloadSize)
        return AckCheck::WrongPayload;
    if (pInfo == nullptr)
        return AckCheck::Ok;

    // The payload is the device's bootstrap registers 0x0000 to 0x00F7: offset = address.
    const uint8_t* p = pData + kHeaderSize;
    MV_CC_DEVICE_INFO info;
    // Record fields that the payload does not supply read as zero.
    std::memset(&info, 0, sizeof info);
    info.nMajorVer = GetU16(p + 0x00);
    info.nMinorVer = GetU16(p + 0x02);
    // Only the low 16 bits belong to the MAC address: 0xABCD0011 gives 0x0011. Discovery compares
    // this field to recognise a camera, so stray upper bits would split one camera into two.
    info.nMacAddrHigh = GetU32(p + 0x08) & 0xFFFFu;
    info.nMacAddrLow = GetU32(p + 0x0C);
    info.nTLayerType = MV_GIGE_DEVICE;
    MV_GIGE_DEVICE_INFO& gige = info.SpecialInfo.stGigEInfo;
    gige.nIpCfgOption = GetU32(p + 0x10);
    gige.nIpCfgCurrent = GetU32(p + 0x14);
    gige.nCurrentIp = GetU32(p + 0x24);
    gige.nCurrentSubNetMask = GetU32(p + 0x34);
    gige.nDefaultGateway = GetU32(p + 0x44);
    // The width copied is that of the record's array, so it must match the payload field.
    CopyText(gige.chManufacturerName, p + 0x48);
    CopyText(gige.chModelName, p + 0x68);
    CopyText(gige.chDeviceVersion, p + 0x88);
    CopyText(gige.chManufacturerSpecificInfo, p + 0xA8);
    CopyText(gige.chSerialNumber, p + 0xD8);
    CopyText(gige.chUserDefinedName, p + 0xE8);
    gige.nNetExport = nNetExport;
    *pInfo = info;
    return AckCheck::Ok;
}

AckCheck ParseReadRegAck(const uint8_t* pData, size_t nSize, uint16_t nId, uint32_t* pValue)
{
    const AckCheck check = CheckAck(pData, nSize, kAckReadReg, nId, nullptr);
    if (check != AckCheck::Ok)
        return check;
    // One register per request: a shorter answer lacks it, a longer one is not ours.
    if (nSize - kHeaderSize != 4)
        return AckCheck::WrongPayload;
    if (pValue != nullptr)
        *pValue = GetU32(pData + kHeaderSize);
    return AckCheck::Ok;
}

AckCheck ParseMultiReadAck(const uint8_t* pData, size_t nSize, uint16_t nId, size_t nMaxValues, uint32_t* pValues,
                           size_t* pCount)
{
    const AckCheck check = CheckAck(pData, nSize, kAckReadReg, nId, nullptr);
    // A refusal returns before the size tests, so it is reported as DeviceStatus even when it
    // carries no values.
    if (check != AckCheck::Ok)
        return check;
    const size_t nPayload = nSize - kHeaderSize;
    // With nMaxValues 3, payloads of 4, 8 or 12 bytes pass, while 0, 6 and 16 fail. Fewer values
    // than requested are accepted, and the caller compares *pCount with its request to find the
    // missing ones.
    if (nPayload == 0 || nPayload % 4 != 0 || nPayload / 4 > nMaxValues)
        return AckCheck::WrongPayload;
    const size_t nCount = nPayload / 4;
    if (pValues != nullptr)
        for (size_t i = 0; i < nCount; ++i)
            pValues[i] = GetU32(pData + kHeaderSize + 4 * i);
    if (pCount != nullptr)
        *pCount = nCount;
    return AckCheck::Ok;
}

AckCheck ParseForceIpAck(const uint8_t* pData, size_t nSize, uint16_t nId, AckHeader* pHeader)
{
    const AckCheck check = CheckAck(pData, nSize, kAckForceIp, nId, pHeader);
    if (check != AckCheck::Ok)
        return check;
    return nSize == kHeaderSize ? AckCheck::Ok : AckCheck::WrongPayload;
}

AckCheck ParseWriteRegAck(const uint8_t* pData, size_t nSize, uint16_t nId, AckHeader* pHeader)
{
    const AckCheck check = CheckAck(pData, nSize, kAckWriteReg, nId, pHeader);
    if (check != AckCheck::Ok)
        return check;
    // A success that reports no register written did not write it.
    if (nSize - kHeaderSize != 4)
        return AckCheck::WrongPayload;
    return GetU16(pData + kHeaderSize + 2) == 1 ? AckCheck::Ok : AckCheck::WrongPayload;
}

} // namespace mvgige
