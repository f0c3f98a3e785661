/*
 * Turns register addresses, values and raw bytes into command datagrams, and turns received bytes
 * back into checked replies, device identities and address text. On the way out, a payload
 * helper's result goes into makeCommand, which puts the header in front. On the way in, checkReply
 * fills an Ack, whose payload parseDiscoveryPayload can then decode. The getU16 and getU32 readers
 * check no bounds, so their callers test the size first. No state is kept between calls.
 */
#include "gvcp-packet.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace gvcp {

void putU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    putU16(out, static_cast<uint16_t>(v >> 16));
    putU16(out, static_cast<uint16_t>(v));
}

uint16_t getU16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t getU32(const uint8_t* p)
{
    // Each byte is widened before its shift, since a byte of 0x80 or more moved up 24 bits would
    // not fit a signed int.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

std::vector<uint8_t> makeCommand(uint16_t code, uint16_t id, const std::vector<uint8_t>& payload,
                                 bool allowBroadcastAck)
{
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + payload.size());
    out.push_back(kKey);
    out.push_back(static_cast<uint8_t>(kFlagAckRequired | (allowBroadcastAck ? kFlagAllowBroadcastAck : 0)));
    putU16(out, code);
    // The length counts the payload alone, without the header; its 16 bits limit a payload to
    // 65535 bytes.
    putU16(out, static_cast<uint16_t>(payload.size()));
    putU16(out, id);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> readRegPayload(uint32_t address)
{
    std::vector<uint8_t> p;
    putU32(p, address);
    return p;
}

std::vector<uint8_t> writeRegPayload(uint32_t address, uint32_t value)
{
    std::vector<uint8_t> p;
    putU32(p, address);
    putU32(p, value);
    return p;
}

std::vector<uint8_t> writeMemPayload(uint32_t address, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> p;
    putU32(p, address);
    p.insert(p.end(), bytes.begin(), bytes.end());
    return p;
}

ReplyCheck checkReply(const uint8_t* data, size_t size, uint16_t commandCode, uint16_t id,
                      size_t minPayload, Ack& ack)
{
    // Must come before the reads below, which reach up to offset 7.
    if (data == nullptr || size < kHeaderSize)
        return ReplyCheck::Malformed;
    const uint16_t length = getU16(data + 4);
    if (size != kHeaderSize + length)
        return ReplyCheck::Malformed;
    const uint16_t code = getU16(data + 2);
    const uint16_t ackId = getU16(data + 6);
    // Returns before ack is touched, so a caller that keeps waiting still has its earlier
    // contents.
    if (code != AckOf(commandCode) || ackId != id)
        return ReplyCheck::Foreign;
    ack.status = getU16(data);
    ack.code = code;
    ack.id = ackId;
    ack.payload.assign(data + kHeaderSize, data + size);
    // Tested after ack is filled, so the caller can read the status, and before the minimum
    // length, since a refusal may carry no values.
    if (ack.status != 0)
        return ReplyCheck::Refused;
    if (length < minPayload)
        return ReplyCheck::Malformed;
    return ReplyCheck::Accepted;
}

std::string fixedText(const uint8_t* field, size_t width)
{
    // The search stops at width, so a field filled to its last byte needs no terminator.
    const void* end = std::memchr(field, 0, width);
    const size_t n = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - field) : width;
    return std::string(reinterpret_cast<const char*>(field), n);
}

bool parseDiscoveryPayload(const uint8_t* payload, size_t size, DeviceIdentity& out)
{
    // This one test covers every fixed offset read below; a longer payload is accepted and its
    // tail ignored.
    if (payload == nullptr || size < kDiscoveryPayloadSize)
        return false;
    using namespace discovery;
    out.protocolVersion = getU32(payload + kProtocolVersion);
    // The MAC spans two words, and the top two bytes of the high one are skipped: 0x0000025E and
    // 0xC0DE0001 give 02:5E:C0:DE:00:01.
    out.mac[0] = payload[kMacHigh + 2];
    out.mac[1] = payload[kMacHigh + 3];
    std::memcpy(out.mac + 2, payload + kMacLow, 4);
    out.ipConfigCurrent = getU32(payload + kIpConfigCurrent);
    out.ip = getU32(payload + kCurrentIp);
    out.mask = getU32(payload + kSubnetMask);
    out.gateway = getU32(payload + kDefaultGateway);
    out.manufacturer = fixedText(payload + kManufacturer, kNameWidth);
    out.model = fixedText(payload + kModel, kNameWidth);
    out.version = fixedText(payload + kVersion, kNameWidth);
    out.serial = fixedText(payload + kSerial, kSerialWidth);
    out.userName = fixedText(payload + kUserName, kUserNameWidth);
    return true;
}

std::string ipv4ToString(uint32_t a)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return buf;
}

// Writes out only on success. Leading zeros are read as decimal, so "010" is 10.
bool parseIpv4(const std::string& text, uint32_t& out)
{
    uint32_t value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        uint32_t part = 0;
        size_t digits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            part = part * 10 + static_cast<uint32_t>(text[i] - '0');
            // Checked at each digit, so part cannot overflow; the digit limit also rejects "0001".
            if (++digits > 3 || part > 255)
                return false;
            ++i;
        }
        value = (value << 8) | part;
        if (++parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }
    if (i != text.size())
        return false;
    out = value;
    return true;
}

std::string macToString(const uint8_t mac[6])
{
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return buf;
}

// On false, mac may already hold the bytes parsed before the bad character.
bool parseMac(const std::string& text, uint8_t mac[6])
{
    if (text.size() != 17)
        return false;
    for (int i = 0; i < 6; ++i) {
        // Pairs start at 0, 3, ... 15, so the length test above keeps every index in range.
        const size_t at = static_cast<size_t>(i) * 3;
        if (i < 5 && text[at + 2] != ':')
            return false;
        unsigned value = 0;
        for (size_t k = at; k < at + 2; ++k) {
            const char c = text[k];
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return false;
            // For "5E", value goes from 5 to 5 * 16 + 14 = 94.
            value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                           ? c - '0'
                                                           : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        }
        mac[i] = static_cast<uint8_t>(value);
    }
    return true;
}

}  // namespace gvcp
