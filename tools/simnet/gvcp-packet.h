// GigE Vision control protocol (GVCP) packets: building commands and checking replies.
//
// Pure functions over byte buffers, no I/O. Every multi-byte field is big-endian.
// A reply is accepted only when its header is complete, its declared length equals the
// bytes received, and its acknowledge code and id match the command that was sent.
#ifndef SIMNET_GVCP_PACKET_H
#define SIMNET_GVCP_PACKET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gvcp-constants.h"

namespace gvcp {

void putU16(std::vector<uint8_t>& out, uint16_t v);
void putU32(std::vector<uint8_t>& out, uint32_t v);
uint16_t getU16(const uint8_t* p);
uint32_t getU32(const uint8_t* p);

// Command datagram: header (key 0x42, flags, code, payload length, id) and payload.
// allowBroadcastAck sets the flag that lets a device answer a discovery by broadcast.
std::vector<uint8_t> makeCommand(uint16_t code, uint16_t id, const std::vector<uint8_t>& payload,
                                 bool allowBroadcastAck = false);

std::vector<uint8_t> readRegPayload(uint32_t address);
std::vector<uint8_t> writeRegPayload(uint32_t address, uint32_t value);
std::vector<uint8_t> writeMemPayload(uint32_t address, const std::vector<uint8_t>& bytes);

struct Ack {
    uint16_t status = 0;
    uint16_t code = 0;
    uint16_t id = 0;
    std::vector<uint8_t> payload;
};

enum class ReplyCheck {
    Accepted,   // the reply to this command, status success, payload of the expected size
    Foreign,    // well formed but answers another command (other code or id): keep waiting
    Malformed,  // not a complete, consistent acknowledge: drop it
    Refused,    // the reply to this command, with a non-zero status
};

// Checks one received datagram against the command (code, id) that was sent.
// minPayload is the smallest payload a successful reply must carry. On Accepted and
// Refused, ack holds the reply.
ReplyCheck checkReply(const uint8_t* data, size_t size, uint16_t commandCode, uint16_t id,
                      size_t minPayload, Ack& ack);

// Decoded discovery acknowledge payload.
struct DeviceIdentity {
    uint32_t protocolVersion = 0;  // major in the high 16 bits, minor in the low 16
    uint8_t mac[6] = {};
    uint32_t ipConfigCurrent = 0;
    uint32_t ip = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
    std::string manufacturer;
    std::string model;
    std::string version;
    std::string serial;
    std::string userName;
};

// Decodes a discovery acknowledge payload; false when it is shorter than the bootstrap block.
bool parseDiscoveryPayload(const uint8_t* payload, size_t size, DeviceIdentity& out);

// Text field of fixed width: up to the first zero byte, never past the width.
std::string fixedText(const uint8_t* field, size_t width);

std::string ipv4ToString(uint32_t hostOrder);
bool parseIpv4(const std::string& text, uint32_t& hostOrder);
std::string macToString(const uint8_t mac[6]);
bool parseMac(const std::string& text, uint8_t mac[6]);

}  // namespace gvcp

#endif
