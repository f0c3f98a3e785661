// The bytes of a made-up USB3 Vision camera: its descriptors as the kernel shows them in
// sysfs, its string descriptors, its bootstrap register map and its acknowledges.
#ifndef DEVICEENUMMNG_TESTS_USB_FAKEUSBCAMERABYTES_H
#define DEVICEENUMMNG_TESTS_USB_FAKEUSBCAMERABYTES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FakeUsbCamera.h"

namespace usbtest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPrefix = 0x43563355u;
constexpr uint8_t kEpCtrlIn = 0x81, kEpCtrlOut = 0x01, kEpEvent = 0x82, kEpStream = 0x83;
constexpr size_t kRegisterMapSize = 0x250;

void Put16(Bytes& b, uint16_t v);
void Put32(Bytes& b, uint32_t v);
uint16_t Get16(const uint8_t* p);
void Append(Bytes& to, const Bytes& from);

// Device descriptor followed by the configuration with its interfaces and endpoints.
Bytes BuildDescriptors(const CameraConfig& s);
Bytes StringDescriptor(const std::string& s);
Bytes BuildRegisters(const CameraConfig& s);
Bytes Ack(uint16_t nStatus, uint16_t nCommand, uint16_t nId, const Bytes& payload);
std::string Hex(const Bytes& b);

} // namespace usbtest

#endif
