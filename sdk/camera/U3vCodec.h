// USB3 Vision control protocol (GenCP over two bulk endpoints): building the commands this
// SDK sends, checking the acknowledges it receives, and reading the camera's descriptor
// and string bytes. Pure functions over byte buffers, no I/O, no state.
//
// An acknowledge is taken only when its 12-byte header is complete, its prefix is
// "U3VC", its declared payload length equals the bytes that follow the header, and its
// request id and command match the command sent. Every multi-byte field is little-endian.
#ifndef MVCAMERA_U3VCODEC_H
#define MVCAMERA_U3VCODEC_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace mvu3v {

constexpr uint32_t kPrefix = 0x43563355u; // "U3VC" as a little-endian number
constexpr size_t kHeaderSize = 12;
constexpr uint16_t kFlagAckRequested = 0x4000;

constexpr uint16_t kCmdReadMem = 0x0800;
constexpr uint16_t kAckReadMem = 0x0801;
constexpr uint16_t kAckPending = 0x0805;

// Largest read this SDK asks for in one command (the bootstrap strings are 64 bytes).
constexpr uint16_t kMaxReadSize = 256;

// Bootstrap registers read by this SDK (address, width in bytes).
constexpr uint64_t kRegManufacturerName = 0x0004;
constexpr uint64_t kRegModelName = 0x0044;
constexpr uint64_t kRegFamilyName = 0x0084;
constexpr uint64_t kRegDeviceVersion = 0x00C4;
constexpr uint64_t kRegManufacturerInfo = 0x0104;
constexpr uint64_t kRegSerialNumber = 0x0144;
constexpr uint64_t kRegUserDefinedName = 0x0184;
constexpr uint64_t kRegMaxResponseTime = 0x01CC;
constexpr uint16_t kBootstrapStringSize = 64;

using ReadMemCommand = std::array<uint8_t, kHeaderSize + 12>;

// READMEM of nCount bytes at nAddress, request id nId, acknowledge requested.
ReadMemCommand MakeReadMem(uint16_t nId, uint64_t nAddress, uint16_t nCount);

enum class AckCheck {
    Ok,
    TooShort,       // fewer bytes than a header
    WrongPrefix,    // not a control-protocol acknowledge
    LengthMismatch, // declared payload length differs from the bytes received
    WrongId,        // answer to another request
    WrongCommand,   // acknowledge of another command
    Pending,        // the device needs longer: keep waiting (time-out in the header struct)
    DeviceStatus,   // well-formed, but the device reports a non-zero status
    WrongPayload,   // well-formed, but the payload does not have the expected size
};

struct AckHeader
{
    uint16_t nStatus = 0;
    uint16_t nCommand = 0;
    uint16_t nLength = 0;
    uint16_t nId = 0;
    uint16_t nPendingMs = 0; // for Pending: how much longer the device asks to wait
};

// Checks an acknowledge of nExpectedAck to request nExpectedId. On Ok, Pending and
// DeviceStatus, *pHeader (may be null) holds the header fields. A pending acknowledge is
// taken only with its status 0, its request's id and its 4-byte payload.
AckCheck CheckAck(const uint8_t* pData, size_t nSize, uint16_t nExpectedAck, uint16_t nExpectedId,
                  AckHeader* pHeader);

// A READMEM acknowledge to request nId carrying exactly nCount bytes. On Ok, those bytes
// are copied to pOut; otherwise pOut is left untouched.
AckCheck ParseReadMemAck(const uint8_t* pData, size_t nSize, uint16_t nId, uint16_t nCount, uint8_t* pOut,
                         AckHeader* pHeader);

// Copies a text of up to nLength bytes into a record field of nWidth bytes: it ends at the
// first zero byte, the rest of the field is cleared, and a text that fills the field stays
// whole without a terminator.
void CopyText(unsigned char* pField, size_t nWidth, const uint8_t* pText, size_t nLength);

// A USB string descriptor (bLength, type 3, UTF-16LE) as UTF-8 in a field of nWidth bytes,
// cut at a character boundary, the rest cleared. Returns false (field untouched) for a
// descriptor that is not a string descriptor or whose length does not fit the bytes.
bool DecodeStringDescriptor(const uint8_t* pData, size_t nSize, unsigned char* pField, size_t nWidth);

// The string indices of the control interface's class-specific device-info descriptor
// (type 0x24, subtype 0x01).
struct DeviceInfoStrings
{
    uint8_t iDeviceGuid = 0;
    uint8_t iVendorName = 0;
    uint8_t iModelName = 0;
    uint8_t iFamilyName = 0;
    uint8_t iDeviceVersion = 0;
    uint8_t iManufacturerInfo = 0;
    uint8_t iSerialNumber = 0;
    uint8_t iUserDefinedName = 0;
};

// Walks the descriptors that follow the control interface descriptor (libusb's "extra"
// bytes) and takes the first complete device-info descriptor. False when there is none;
// a descriptor whose length is 0 or runs past the bytes ends the walk.
bool FindDeviceInfoStrings(const uint8_t* pData, size_t nSize, DeviceInfoStrings* pOut);

} // namespace mvu3v

#endif
