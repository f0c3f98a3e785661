/*
 * Turns read requests into bytes and checks and unpacks what the camera sends back. The caller
 * picks a request id, passes it to MakeReadMem and hands the same id to ParseReadMemAck, which
 * leaves the header checks to CheckAck and copies the payload only after they pass. Numbers go
 * through small helpers that work byte by byte, so neither the host's byte order nor the alignment
 * of a buffer matters. Descriptor parsing is separate and tests each length before it reads the
 * bytes behind it.
 */
#include "U3vCodec.h"

#include <cstring>

namespace mvu3v {
namespace {

// Does no bounds check: the caller must have made sure that two bytes are there.
uint16_t GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t GetU32(const uint8_t* p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Appends one code point as UTF-8 if it fits in the bytes left; false when it does not.
bool PutUtf8(uint32_t nCode, unsigned char* pOut, size_t nWidth, size_t* pUsed)
{
    // The character is built here first, so that it reaches the output whole or not at all.
    unsigned char buffer[4];
    size_t n = 0;
    if (nCode < 0x80) {
        buffer[n++] = static_cast<unsigned char>(nCode);
    } else if (nCode < 0x800) {
        // For example 0xE9 gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
        buffer[n++] = static_cast<unsigned char>(0xC0 | (nCode >> 6));
        buffer[n++] = static_cast<unsigned char>(0x80 | (nCode & 0x3F));
    } else if (nCode < 0x10000) {
        buffer[n++] = static_cast<unsigned char>(0xE0 | (nCode >> 12));
        buffer[n++] = static_cast<unsigned char>(0x80 | ((nCode >> 6) & 0x3F));
        buffer[n++] = static_cast<unsigned char>(0x80 | (nCode & 0x3F));
    } else {
        buffer[n++] = static_cast<unsigned char>(0xF0 | (nCode >> 18));
        buffer[n++] = static_cast<unsigned char>(0x80 | ((nCode >> 12) & 0x3F));
        buffer[n++] = static_cast<unsigned char>(0x80 | ((nCode >> 6) & 0x3F));
        buffer[n++] = static_cast<unsigned char>(0x80 | (nCode & 0x3F));
    }
    if (*pUsed + n > nWidth)
        return false;
    std::memcpy(pOut + *pUsed, buffer, n);
    *pUsed += n;
    return true;
}

} // namespace

ReadMemCommand MakeReadMem(uint16_t nId, uint64_t nAddress, uint16_t nCount)
{
    ReadMemCommand cmd{};
    PutU32(cmd.data(), kPrefix);
    PutU16(cmd.data() + 4, kFlagAckRequested);
    PutU16(cmd.data() + 6, kCmdReadMem);
    // The payload length leaves out the header: 8 bytes of address, 2 zero bytes and 2 bytes of
    // count.
    PutU16(cmd.data() + 8, 12);
    PutU16(cmd.data() + 10, nId);
    PutU64(cmd.data() + kHeaderSize, nAddress);
    PutU16(cmd.data() + kHeaderSize + 8, 0);
    PutU16(cmd.data() + kHeaderSize + 10, nCount);
    return cmd;
}

AckCheck CheckAck(const uint8_t* pData, size_t nSize, uint16_t nExpectedAck, uint16_t nExpectedId,
                  AckHeader* pHeader)
{
    // Must come first: it covers every header read below and keeps nSize - kHeaderSize from
    // wrapping around.
    if (pData == nullptr || nSize < kHeaderSize)
        return AckCheck::TooShort;
    if (GetU32(pData) != kPrefix)
        return AckCheck::WrongPrefix;
    AckHeader header;
    header.nStatus = GetU16(pData + 4);
    header.nCommand = GetU16(pData + 6);
    header.nLength = GetU16(pData + 8);
    header.nId = GetU16(pData + 10);
    // A 64-byte read arrives as 76 bytes and must declare 64.
    if (header.nLength != nSize - kHeaderSize)
        return AckCheck::LengthMismatch;
    // Tested before the command, so a late answer to an earlier request is reported as WrongId
    // whatever its command.
    if (header.nId != nExpectedId)
        return AckCheck::WrongId;
    if (header.nCommand == kAckPending && nExpectedAck != kAckPending) {
        if (header.nStatus != 0 || header.nLength != 4)
            return AckCheck::WrongPayload;
        // The time is the second half of the 4-byte payload, which the length test above has shown
        // to be present.
        header.nPendingMs = GetU16(pData + kHeaderSize + 2);
        if (pHeader != nullptr)
            *pHeader = header;
        return AckCheck::Pending;
    }
    if (header.nCommand != nExpectedAck)
        return AckCheck::WrongCommand;
    if (pHeader != nullptr)
        *pHeader = header;
    return header.nStatus == 0 ? AckCheck::Ok : AckCheck::DeviceStatus;
}

AckCheck ParseReadMemAck(const uint8_t* pData, size_t nSize, uint16_t nId, uint16_t nCount, uint8_t* pOut,
                         AckHeader* pHeader)
{
    // A local header is used because the length is needed below even when the caller passes no
    // pHeader. If CheckAck stops early it stays zeroed, and the caller receives those zeros.
    AckHeader header;
    const AckCheck check = CheckAck(pData, nSize, kAckReadMem, nId, &header);
    if (pHeader != nullptr)
        *pHeader = header;
    if (check != AckCheck::Ok)
        return check;
    // CheckAck has already matched nLength to the bytes received, so equality here also proves
    // that the copy stays inside pData.
    if (header.nLength != nCount)
        return AckCheck::WrongPayload;
    std::memcpy(pOut, pData + kHeaderSize, nCount);
    return AckCheck::Ok;
}

void CopyText(unsigned char* pField, size_t nWidth, const uint8_t* pText, size_t nLength)
{
    if (nLength > nWidth)
        nLength = nWidth;
    // memchr is skipped for an empty text, so pText may be null when nLength is 0.
    const void* pZero = nLength ? std::memchr(pText, 0, nLength) : nullptr;
    if (pZero != nullptr)
        nLength = static_cast<size_t>(static_cast<const uint8_t*>(pZero) - pText);
    std::memset(pField, 0, nWidth);
    if (nLength)
        std::memcpy(pField, pText, nLength);
}

bool DecodeStringDescriptor(const uint8_t* pData, size_t nSize, unsigned char* pField, size_t nWidth)
{
    if (pData == nullptr || nSize < 2 || pData[1] != 3 || pData[0] < 2 || pData[0] > nSize)
        return false;
    // The two leading bytes are not text, and an odd byte at the end is dropped. The largest
    // bLength, 255, gives 126 units.
    const size_t nUnits = (pData[0] - 2) / 2;
    unsigned char text[256];
    // 126 units can need up to 378 bytes of UTF-8, so the text is cut at 256 bytes even when the
    // field is wider.
    const size_t nRoom = nWidth < sizeof text ? nWidth : sizeof text;
    size_t nUsed = 0;
    for (size_t i = 0; i < nUnits; ++i) {
        uint32_t nCode = GetU16(pData + 2 + 2 * i);
        if (nCode == 0)
            break;
        if (nCode >= 0xD800 && nCode <= 0xDBFF && i + 1 < nUnits) {
            const uint32_t nLow = GetU16(pData + 2 + 2 * (i + 1));
            if (nLow >= 0xDC00 && nLow <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra
                // step of i then skips the low half.
                nCode = 0x10000 + ((nCode - 0xD800) << 10) + (nLow - 0xDC00);
                ++i;
            } else {
                // Only the high half is replaced; the unit after it is decoded on the next pass.
                nCode = '?';
            }
        } else if (nCode >= 0xD800 && nCode <= 0xDFFF) {
            nCode = '?'; // an unpaired surrogate is not a character
        }
        // Stops at the first character that does not fit, so no shorter one from further on is
        // appended after a gap.
        if (!PutUtf8(nCode, text, nRoom, &nUsed))
            break;
    }
    std::memset(pField, 0, nWidth);
    std::memcpy(pField, text, nUsed);
    return true;
}

bool FindDeviceInfoStrings(const uint8_t* pData, size_t nSize, DeviceInfoStrings* pOut)
{
    constexpr size_t kDeviceInfoSize = 20;
    size_t nOffset = 0;
    while (pData != nullptr && nOffset + 2 <= nSize) {
        const size_t nLength = pData[nOffset];
        // A length of 0 would keep the walk on the same spot forever. Comparing with the bytes
        // left keeps the reads below inside the buffer.
        if (nLength < 2 || nLength > nSize - nOffset)
            return false;
        const uint8_t* p = pData + nOffset;
        if (p[1] == 0x24 && nLength >= kDeviceInfoSize && p[2] == 0x01) {
            pOut->iDeviceGuid = p[11];
            pOut->iVendorName = p[12];
            pOut->iModelName = p[13];
            pOut->iFamilyName = p[14];
            pOut->iDeviceVersion = p[15];
            pOut->iManufacturerInfo = p[16];
            pOut->iSerialNumber = p[17];
            pOut->iUserDefinedName = p[18];
            return true;
        }
        // Other descriptors, and device-info ones that are too short, are stepped over by their
        // own length.
        nOffset += nLength;
    }
    return false;
}

} // namespace mvu3v
