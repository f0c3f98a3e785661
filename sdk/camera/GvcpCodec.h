// GigE Vision control protocol (GVCP): building the requests this SDK sends and checking
// the acknowledges it receives. Pure functions over byte buffers, no I/O, no state.
//
// An acknowledge is taken only when its 8-byte header is complete, its declared payload
// length equals the bytes that follow the header, and its acknowledge code and id match
// the request. Every multi-byte field is big-endian on the wire.
#ifndef MVCAMERA_GVCPCODEC_H
#define MVCAMERA_GVCPCODEC_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "CameraSdk.h"

namespace mvgige {

constexpr uint16_t kGvcpPort = 3956;
constexpr size_t kHeaderSize = 8;
constexpr size_t kDiscoveryPayloadSize = 248;
// Largest datagram a receive accepts; anything longer is dropped as malformed.
constexpr size_t kMaxAckSize = kHeaderSize + kDiscoveryPayloadSize;

constexpr uint8_t kKey = 0x42;
constexpr uint8_t kFlagAckRequired = 0x01;
constexpr uint8_t kFlagBroadcastAck = 0x10;

constexpr uint16_t kCmdDiscovery = 0x0002;
constexpr uint16_t kAckDiscovery = 0x0003;
constexpr uint16_t kCmdReadReg = 0x0080;
constexpr uint16_t kAckReadReg = 0x0081;

// Bootstrap registers read by this SDK.
constexpr uint32_t kRegControlPrivilege = 0x0A00;  // non-zero: an application holds control
constexpr uint32_t kRegStreamPort = 0x0D00;        // stream channel 0 host port, low 16 bits
constexpr uint32_t kRegStreamDestination = 0x0D18; // stream channel 0 destination address

using DiscoveryRequest = std::array<uint8_t, kHeaderSize>;
using ReadRegRequest = std::array<uint8_t, kHeaderSize + 4>;
// Registers one read of several asks at most.
constexpr size_t kMaxReadRegisters = 4;
using MultiReadRequest = std::array<uint8_t, kHeaderSize + 4 * kMaxReadRegisters>;

// Discovery command; bBroadcastAck lets devices answer by broadcast.
DiscoveryRequest MakeDiscovery(uint16_t nId, bool bBroadcastAck);
// Read of one register.
ReadRegRequest MakeReadReg(uint16_t nId, uint32_t nAddress);
// Read of nCount registers (1 to kMaxReadRegisters, else 0 bytes) in one request; the
// result is the number of bytes of the request to send.
size_t MakeMultiRead(uint16_t nId, const uint32_t* pAddresses, size_t nCount, MultiReadRequest* pRequest);

enum class AckCheck {
    Ok,
    TooShort,     // fewer bytes than a header
    TooLong,      // more bytes than any acknowledge this SDK expects
    LengthMismatch, // declared payload length differs from the bytes received
    WrongAck,     // acknowledge code of another command
    WrongId,      // answer to another request
    DeviceStatus, // well-formed, but the device reports a non-zero status
    WrongPayload, // well-formed, but the payload does not have the expected size
};

struct AckHeader
{
    uint16_t nStatus = 0;
    uint16_t nAckCode = 0;
    uint16_t nLength = 0;
    uint16_t nId = 0;
};

// The request id that the header of a datagram carries, without any other check: the id
// tells which request an answer may belong to before the whole acknowledge is checked
// against that request. False (and *pId untouched) when the datagram is shorter than a
// header.
bool AckRequestId(const uint8_t* pData, size_t nSize, uint16_t* pId);

// Checks the header of an acknowledge of nExpectedAck to request nExpectedId. On Ok and
// DeviceStatus, *pHeader (may be null) holds the header fields.
AckCheck CheckAck(const uint8_t* pData, size_t nSize, uint16_t nExpectedAck, uint16_t nExpectedId,
                  AckHeader* pHeader);

// A discovery acknowledge to request nId. On Ok, *pInfo is rewritten from the payload as a
// GigE record with nNetExport set to nNetExport; otherwise *pInfo is left untouched.
AckCheck ParseDiscoveryAck(const uint8_t* pData, size_t nSize, uint16_t nId, uint32_t nNetExport,
                           MV_CC_DEVICE_INFO* pInfo);

// A read-register acknowledge to request nId carrying exactly one value. On Ok, *pValue
// holds it; otherwise it is left untouched.
AckCheck ParseReadRegAck(const uint8_t* pData, size_t nSize, uint16_t nId, uint32_t* pValue);

// A read-register acknowledge to request nId that carries 1 to nMaxValues whole values
// (devices may answer only the first registers of a read of several). On Ok, the values
// are in pValues[0..*pCount); otherwise nothing is written.
AckCheck ParseMultiReadAck(const uint8_t* pData, size_t nSize, uint16_t nId, size_t nMaxValues, uint32_t* pValues,
                           size_t* pCount);

} // namespace mvgige

#endif
