// The numbers of the GigE Vision control protocol (GVCP) that our test peers speak: the
// simulated network's codec and tools (gvcp-packet, gvcp-control, scripted-camera) and the
// SDK suites' cameras (tests/sdk: LoopbackCamera, broadcast-answerer). Header only, no
// code. They are written apart from the SDK's own codec on purpose: a peer that shared the
// code under test would share its misreadings.
#ifndef SIMNET_GVCP_CONSTANTS_H
#define SIMNET_GVCP_CONSTANTS_H

#include <cstddef>
#include <cstdint>

namespace gvcp {

constexpr uint16_t kPort = 3956;
constexpr size_t kHeaderSize = 8;
constexpr size_t kDiscoveryPayloadSize = 248;

// Header: key, flags, command code, payload length, request id (all big-endian).
constexpr uint8_t kKey = 0x42;
constexpr uint8_t kFlagAckRequired = 0x01;
constexpr uint8_t kFlagAllowBroadcastAck = 0x10;

enum Command : uint16_t {
    kDiscovery = 0x0002,
    kForceIp = 0x0004,
    kReadReg = 0x0080,
    kWriteReg = 0x0082,
    kReadMem = 0x0084,
    kWriteMem = 0x0086,
};

// An acknowledge's code is its command's plus one.
constexpr uint16_t AckOf(uint16_t command)
{
    return static_cast<uint16_t>(command + 1);
}

// Bootstrap registers the peers read or write.
enum Register : uint32_t {
    kRegMacHigh = 0x0008,
    kRegIpConfigSupported = 0x0010,
    kRegIpConfigCurrent = 0x0014,
    kRegCurrentIp = 0x0024,
    kRegSubnetMask = 0x0034,
    kRegDefaultGateway = 0x0044,
    kRegUserName = 0x00E8,
    kRegHeartbeatTimeout = 0x0938,
    kRegControlPrivilege = 0x0A00,
    kRegStreamPort = 0x0D00,
    kRegStreamDestination = 0x0D18,
    kRegPersistentIp = 0x064C,
    kRegPersistentMask = 0x065C,
    kRegPersistentGateway = 0x066C,
};

// IP configuration bits (kRegIpConfigCurrent, kRegIpConfigSupported).
constexpr uint32_t kIpConfigPersistent = 0x1;
constexpr uint32_t kIpConfigDhcp = 0x2;
constexpr uint32_t kIpConfigLinkLocal = 0x4;

// FORCEIP's payload: the target's MAC (6 bytes at 2), static address at 20, mask at 36,
// gateway at 52.
namespace forceip {
constexpr size_t kPayloadSize = 56;
constexpr size_t kMac = 2;
constexpr size_t kIp = 20;
constexpr size_t kMask = 36;
constexpr size_t kGateway = 52;
}  // namespace forceip

constexpr uint16_t kStatusAccessDenied = 0x8006;

// Fields of a discovery acknowledge's payload: offsets in the payload, and the widths of
// the text fields.
namespace discovery {
constexpr size_t kProtocolVersion = 0x00;  // major (16 bits), then minor
constexpr size_t kMacHigh = 0x08;       // low 16 bits: the MAC's first two bytes
constexpr size_t kMacLow = 0x0C;
constexpr size_t kIpConfigCurrent = 0x14;
constexpr size_t kCurrentIp = 0x24;
constexpr size_t kSubnetMask = 0x34;
constexpr size_t kDefaultGateway = 0x44;
constexpr size_t kManufacturer = 0x48;
constexpr size_t kModel = 0x68;
constexpr size_t kVersion = 0x88;
constexpr size_t kSerial = 0xD8;
constexpr size_t kUserName = 0xE8;
constexpr size_t kNameWidth = 32;       // manufacturer, model, version
constexpr size_t kSerialWidth = 16;
constexpr size_t kUserNameWidth = 16;
}  // namespace discovery

constexpr size_t kUserNameSize = discovery::kUserNameWidth;

}  // namespace gvcp

#endif
