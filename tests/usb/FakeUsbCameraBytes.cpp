/*
 * Builds the byte images of a made-up device from its CameraConfig: descriptors, strings,
 * registers and acknowledges. Multi-byte values are split by shifts, low byte first, so the result
 * does not depend on the host's byte order. The builders keep no state and return fresh vectors.
 * The ioctl handler cuts and alters those vectors at fixed offsets, so a layout here and the
 * offsets there must change together.
 */
#include "FakeUsbCameraBytes.h"

#include <algorithm>
#include <cstring>

namespace usbtest {

void Put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(Bytes& b, uint32_t v)
{
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}

uint16_t Get16(const uint8_t* p)
{
    // The caller guarantees two readable bytes; 0x34, 0x12 gives 0x1234.
    return uint16_t(p[0] | p[1] << 8);
}

namespace {

Bytes Interface(uint8_t nNumber, uint8_t nEndpoints, uint8_t nClass, uint8_t nSub, uint8_t nProtocol)
{
    return {9, 4, nNumber, 0, nEndpoints, nClass, nSub, nProtocol, 0};
}

Bytes Endpoint(uint8_t nAddress, uint8_t nType, uint16_t nMaxPacket)
{
    return {7, 5, nAddress, nType, uint8_t(nMaxPacket), uint8_t(nMaxPacket >> 8), 0};
}

} // namespace

void Append(Bytes& to, const Bytes& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// Device and configuration descriptors as the kernel shows them in sysfs "descriptors".
Bytes BuildDescriptors(const CameraConfig& s)
{
    const bool bSuper = s.nBcdUsb >= 0x300;
    const uint16_t nBulk = bSuper ? 1024 : 512;
    // The device descriptor must come to exactly 18 bytes (2+2+3+1+2+2+2+4), because
    // ControlTransfer splits the blob there.
    Bytes dev{18, 1};
    Put16(dev, s.nBcdUsb);
    if (s.bCamera)
        Append(dev, {0xEF, 0x02, 0x01});
    else
        Append(dev, {0x00, 0x00, 0x00});
    // USB 3 gives the control packet size as a power of two (9 means 512 bytes), USB 2 as the size
    // itself.
    dev.push_back(bSuper ? 9 : 64);
    Put16(dev, s.nVendor);
    Put16(dev, s.nProduct);
    Put16(dev, 0x0100);
    Append(dev, {1, 2, 3, 1});

    Bytes body;
    uint8_t nInterfaces = 1;
    if (s.bCamera) {
        // Must agree with the interfaces appended below; with both optional ones it is 3.
        nInterfaces = uint8_t(1 + (s.bEventInterface ? 1 : 0) + (s.bStreamInterface ? 1 : 0));
        Append(body, {8, 0x0B, 0, nInterfaces, 0xEF, 0x05, 0x00, 0});
        Append(body, Interface(0, s.bCtrlOutEndpoint ? 2 : 1, s.nControlClass, 0x05, 0x00));
        if (s.bDeviceInfoDescriptor)
            Append(body, {20, 0x24, 0x01, 0, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2, 5, 6, 7, s.nInfoSerialIndex, 8,
                          uint8_t(bSuper ? 0x0F : 0x07)});
        Append(body, Endpoint(kEpCtrlIn, s.nCtrlInType, nBulk));
        if (s.bCtrlOutEndpoint)
            Append(body, Endpoint(kEpCtrlOut, 2, nBulk));
        // Numbers stay without gaps: when the event interface is absent, the stream interface
        // becomes 1 instead of 2.
        uint8_t nNext = 1;
        if (s.bEventInterface) {
            Append(body, Interface(nNext++, 1, 0xEF, 0x05, 0x01));
            Append(body, Endpoint(kEpEvent, 2, nBulk));
        }
        if (s.bStreamInterface) {
            Append(body, Interface(nNext++, 1, 0xEF, 0x05, 0x02));
            Append(body, Endpoint(kEpStream, 2, nBulk));
        }
    } else {
        // A keyboard-like HID device.
        Append(body, Interface(0, 1, 0x03, 0x01, 0x01));
        Append(body, {9, 0x21, 0x11, 0x01, 0, 1, 0x22, 63, 0});
        Append(body, Endpoint(0x81, 3, 8));
    }
    Bytes config{9, 2};
    // The total counts this 9-byte header too: the HID branch has a body of 9+9+7 = 25 and
    // declares 34.
    Put16(config, uint16_t(9 + body.size()));
    Append(config, {nInterfaces, 1, 0, 0x80, 50});
    Append(config, body);
    Append(dev, config);
    return dev;
}

Bytes StringDescriptor(const std::string& s)
{
    Bytes b{0, 3};
    for (unsigned char c : s)
        Put16(b, c); // the tests' strings are ASCII
    // Two bytes per character plus the header, so "abc" gives 8; one byte holds this for at most
    // 126 characters.
    b[0] = uint8_t(b.size());
    return b;
}

namespace {

void PutText(Bytes& map, size_t nAt, const std::string& s)
{
    // A text of 64 characters or more fills its field with no closing zero; shorter ones end in
    // the map's zeros.
    std::memcpy(map.data() + nAt, s.data(), std::min<size_t>(s.size(), 64));
}

} // namespace

Bytes BuildRegisters(const CameraConfig& s)
{
    Bytes map(kRegisterMapSize, 0);
    map[0] = 0x00; map[2] = 0x01; // GenCP 1.0
    PutText(map, 0x0004, s.strManufacturer);
    PutText(map, 0x0044, s.strModel);
    PutText(map, 0x0084, s.strFamily);
    PutText(map, 0x00C4, s.strVersion);
    PutText(map, 0x0104, s.strManufacturerInfo);
    PutText(map, 0x0144, s.strSerial);
    PutText(map, 0x0184, s.strUserName);
    for (int i = 0; i < 4; ++i)
        map[0x01CC + i] = uint8_t(s.nMaxResponseMs >> (8 * i));
    return map;
}

Bytes Ack(uint16_t nStatus, uint16_t nCommand, uint16_t nId, const Bytes& payload)
{
    // The header takes 12 bytes: status at 4, command at 6, length at 8, id at 10.
    Bytes b;
    Put32(b, kPrefix);
    Put16(b, nStatus);
    Put16(b, nCommand);
    Put16(b, uint16_t(payload.size()));
    Put16(b, nId);
    Append(b, payload);
    return b;
}

std::string Hex(const Bytes& b)
{
    static const char* kDigits = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += kDigits[c >> 4];
        s += kDigits[c & 15];
    }
    return s;
}


} // namespace usbtest
