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
constexpr uint16_t kCmdForceIp = 0x0004;
constexpr uint16_t kAckForceIp = 0x0005;
constexpr uint16_t kCmdWriteReg = 0x0082;
constexpr uint16_t kAckWriteReg = 0x0083;

// Device status of an acknowledge that refuses a write because another application holds
// control.
constexpr uint16_t kStatusAccessDenied = 0x8006;

// Bootstrap registers read by this SDK.
constexpr uint32_t kRegControlPrivilege = 0x0A00;  // non-zero: an application holds control
constexpr uint32_t kRegStreamPort = 0x0D00;        // stream channel 0 host port, low 16 bits
constexpr uint32_t kRegStreamDestination = 0x0D18; // stream channel 0 destination address

// Bootstrap registers of a camera's IP configuration (first network interface).
constexpr uint32_t kRegIpConfigSupported = 0x0010; // read-only: which of the bits below exist
constexpr uint32_t kRegIpConfigCurrent = 0x0014;   // the bits in use from the next start on
constexpr uint32_t kRegPersistentIp = 0x064C;
constexpr uint32_t kRegPersistentMask = 0x065C;
constexpr uint32_t kRegPersistentGateway = 0x066C;
constexpr uint32_t kIpConfigPersistent = 0x1;
constexpr uint32_t kIpConfigDhcp = 0x2;
constexpr uint32_t kIpConfigLinkLocal = 0x4;     // devices must support it: kept on
// Control channel privilege values (kRegControlPrivilege).
constexpr uint32_t kPrivilegeControl = 0x2;

using DiscoveryRequest = std::array<uint8_t, kHeaderSize>;
using ReadRegRequest = std::array<uint8_t, kHeaderSize + 4>;
// Registers one read of several asks at most.
constexpr size_t kMaxReadRegisters = 4;
using MultiReadRequest = std::array<uint8_t, kHeaderSize + 4 * kMaxReadRegisters>;

// Discovery command; bBroadcastAck lets devices answer by broadcast.
DiscoveryRequest MakeDiscovery(uint16_t nId, bool bBroadcastAck);
// Read of one register.
ReadRegRequest MakeReadReg(uint16_t nId, uint32_t nAddress);
// FORCEIP to the camera with this MAC (the SDK's two words: the high word's low 16 bits hold
// the first two bytes): static address, mask and gateway; address 0 asks the camera to
// start its IP configuration again. bAck: the camera answers FORCEIP_ACK from its address.
constexpr size_t kForceIpPayloadSize = 56;
using ForceIpRequest = std::array<uint8_t, kHeaderSize + kForceIpPayloadSize>;
ForceIpRequest MakeForceIp(uint16_t nId, uint32_t nMacHigh, uint32_t nMacLow, uint32_t nIp, uint32_t nMask,
                           uint32_t nGateway, bool bAck);
// Write of one register.
using WriteRegRequest = std::array<uint8_t, kHeaderSize + 8>;
WriteRegRequest MakeWriteReg(uint16_t nId, uint32_t nAddress, uint32_t nValue);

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

// A FORCEIP acknowledge to request nId (no payload). Ok, or DeviceStatus with the status in
// *pHeader (may be null); any other check for a datagram that is not one.
AckCheck ParseForceIpAck(const uint8_t* pData, size_t nSize, uint16_t nId, AckHeader* pHeader);

// A write-register acknowledge to request nId (2 reserved bytes, then the count of
// registers written). Ok only when the one register was written; DeviceStatus with the
// status in *pHeader (may be null) when the device refused it.
AckCheck ParseWriteRegAck(const uint8_t* pData, size_t nSize, uint16_t nId, AckHeader* pHeader);

} // namespace mvgige

#endif
