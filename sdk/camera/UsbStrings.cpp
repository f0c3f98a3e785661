/*
 * Fills the text fields of one USB camera's record from up to three sources: bootstrap registers,
 * then USB string descriptors, then the kernel's sysfs attributes. The constructor builds a table
 * that ties each destination to its places in those sources, and Take marks an entry filled once
 * its text counts as final. The descriptor and sysfs steps ask only for unfilled entries, but the
 * register step does not look at that mark, so it has to run first. Gone reports a lost device;
 * Done says only that the step ended, not that it filled anything.
 */
#include "UsbStrings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <libusb.h>

namespace mvu3v {
namespace {

constexpr unsigned int kStringTimeoutMs = 200;
// Take writes every field with this one width, so no destination array may be narrower than
// chSerialNumber.
constexpr size_t kTextWidth = sizeof(MV_USB3_DEVICE_INFO::chSerialNumber);
constexpr uint64_t kFirstStringRegister = kRegManufacturerName;
constexpr size_t kStringRegisters = 7;
static_assert(kStringBlockSize * kStringBlockReads == kStringRegisters * kBootstrapStringSize,
              "the blocks cover the string registers exactly");
static_assert(kStringBlockSize <= kMaxReadSize, "a block fits one read");

// A remainder below one millisecond truncates to 0 and so counts as expired. time_point::max()
// stands for no end and gives the largest unsigned value.
unsigned int MsUntil(UsbClock::time_point end)
{
    if (end == UsbClock::time_point::max())
        return ~0u;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - UsbClock::now()).count();
    return left <= 0 ? 0u : static_cast<unsigned int>(std::min<long long>(left, ~0u));
}

// Registers arrive least significant byte first: F4 01 00 00 gives 0x1F4, or 500.
uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// The table keeps pointers into usb, which must outlive this object; desc and ifaces are only read
// here.
CameraTexts::CameraTexts(const libusb_device_descriptor& desc, const U3vInterfaces& ifaces, MV_USB3_DEVICE_INFO& usb)
    : m_nCtrlIn(ifaces.nCtrlIn), m_nCtrlOut(ifaces.nCtrlOut)
{
    const DeviceInfoStrings& s = ifaces.strings;
    const bool bInfo = ifaces.bDeviceInfo;
    // Vendor, model and serial: the device-info descriptor's string, else the device
    // descriptor's (a camera without a device-info descriptor has only those).
    auto pair = [bInfo](uint8_t nInfo, uint8_t nDevice) {
        // The preferred index goes first and 0 means none. Info 4 with device 3 gives {4, 3}; info
        // 0 with device 3 is swapped to {3, 0}; equal indices are kept once, so the same string is
        // not requested twice.
        std::array<uint8_t, 2> a{bInfo ? nInfo : nDevice, bInfo && nDevice != nInfo ? nDevice : uint8_t(0)};
        if (a[0] == 0)
            std::swap(a[0], a[1]);
        return a;
    };
    auto field = [](unsigned char* p, uint64_t nRegister, std::array<uint8_t, 2> indices, const char* pSysfs,
                    bool bNonEmpty) {
        Field f{p, nRegister, {indices[0], indices[1]}, pSysfs, bNonEmpty};
        return f;
    };
    // A literal 0 would turn the conditionals below into int, which the array's braces reject as
    // narrowing.
    const uint8_t nOnlyInfo = 0;
    m_fields = {
        field(usb.chDeviceGUID, 0, {bInfo ? s.iDeviceGuid : nOnlyInfo, 0}, nullptr, false),
        field(usb.chVendorName, kRegManufacturerName, pair(s.iVendorName, desc.iManufacturer), "manufacturer", false),
        field(usb.chModelName, kRegModelName, pair(s.iModelName, desc.iProduct), "product", false),
        field(usb.chFamilyName, kRegFamilyName, {bInfo ? s.iFamilyName : nOnlyInfo, 0}, nullptr, false),
        field(usb.chDeviceVersion, kRegDeviceVersion, {bInfo ? s.iDeviceVersion : nOnlyInfo, 0}, nullptr, false),
        field(usb.chManufacturerName, kRegManufacturerInfo, {bInfo ? s.iManufacturerInfo : nOnlyInfo, 0}, nullptr,
              false),
        field(usb.chSerialNumber, kRegSerialNumber, pair(s.iSerialNumber, desc.iSerialNumber), "serial", true),
        field(usb.chUserDefinedName, kRegUserDefinedName, {bInfo ? s.iUserDefinedName : nOnlyInfo, 0}, nullptr,
              false),
    };
}

// An empty text is final for most fields and stops later sources from replacing it. A bNonEmpty
// field, here the serial number, stays open until some source gives at least one character.
void CameraTexts::Take(Field& field, const uint8_t* pText, size_t nLength)
{
    CopyText(field.pField, kTextWidth, pText, nLength);
    field.bFilled = !field.bNonEmpty || field.pField[0] != 0;
}

// Bus 1 with ports 2 and 3 gives /sys/bus/usb/devices/1-2.3. The result is empty for a root hub,
// which has no port, or on failure; IsUsbCameraFree then tests by opening the device.
std::string SysfsFolder(libusb_device* pDevice)
{
    uint8_t ports[8];
    const int nPorts = libusb_get_port_numbers(pDevice, ports, sizeof ports);
    if (nPorts <= 0)
        return {};
    std::string strPath = "/sys/bus/usb/devices/" + std::to_string(libusb_get_bus_number(pDevice)) + "-";
    for (int i = 0; i < nPorts; ++i)
        strPath += (i > 0 ? "." : "") + std::to_string(ports[i]);
    return strPath;
}

// The caller must hold the claim on the control interface. A device that refuses the response time
// keeps the channel's default, while one that does not answer is left to the other sources at
// once.
TextRead CameraTexts::ReadRegisters(libusb_device_handle* pHandle, UsbClock::time_point end)
{
    UsbControlChannel channel(pHandle, m_nCtrlIn, m_nCtrlOut);
    uint8_t time[4];
    const UsbExchange first = channel.ReadMemory(kRegMaxResponseTime, sizeof time, time, end);
    if (first == UsbExchange::NoDevice)
        return TextRead::Gone;
    if (first == UsbExchange::Timeout || first == UsbExchange::IoError)
        return TextRead::Done;
    if (first == UsbExchange::Ok)
        channel.SetResponseTimeMs(GetU32(time));

    // The string registers lie side by side: a few large reads instead of one per string.
    uint8_t block[kStringRegisters * kBootstrapStringSize];
    bool blockRead[kStringBlockReads] = {};
    bool bRefused = false;
    for (int b = 0; b < kStringBlockReads; ++b) {
        const UsbExchange result =
            channel.ReadMemory(kFirstStringRegister + uint64_t(b) * kStringBlockSize, kStringBlockSize,
                               block + size_t(b) * kStringBlockSize, end);
        if (result == UsbExchange::NoDevice)
            return TextRead::Gone;
        if (result == UsbExchange::Ok)
            blockRead[b] = true;
        else if (result == UsbExchange::DeviceStatus)
            bRefused = true; // perhaps too large for the device: read its registers one by one
        else
            return TextRead::Done; // no answer: no further wait
    }
    for (Field& field : m_fields) {
        if (field.nRegister == 0)
            continue;
        // A string may straddle two blocks, so the blocks of its first and last byte must both
        // have been read.
        const size_t nOffset = size_t(field.nRegister - kFirstStringRegister);
        const int nFirst = int(nOffset / kStringBlockSize);
        const int nLast = int((nOffset + kBootstrapStringSize - 1) / kStringBlockSize);
        if (blockRead[nFirst] && blockRead[nLast])
            Take(field, block + nOffset, kBootstrapStringSize);
    }
    // With no refusal every block was read, so each register field has already been copied.
    if (!bRefused)
        return TextRead::Done;
    for (Field& field : m_fields) {
        // For the GUID's register 0 this subtraction wraps around; testing for 0 first in the
        // condition keeps the result from being used as an index.
        const size_t nOffset = size_t(field.nRegister - kFirstStringRegister);
        if (field.nRegister == 0 || (blockRead[nOffset / kStringBlockSize] &&
                                     blockRead[(nOffset + kBootstrapStringSize - 1) / kStringBlockSize]))
            continue;
        uint8_t text[kBootstrapStringSize];
        const UsbExchange result = channel.ReadMemory(field.nRegister, kBootstrapStringSize, text, end);
        if (result == UsbExchange::NoDevice)
            return TextRead::Gone;
        if (result == UsbExchange::Ok)
            Take(field, text, sizeof text);
        else if (result != UsbExchange::DeviceStatus)
            break;
    }
    return TextRead::Done;
}

// These requests use endpoint 0, which needs an open handle but no claim, so they also work while
// another program holds the camera.
TextRead CameraTexts::ReadStringDescriptors(libusb_device_handle* pHandle, UsbClock::time_point end)
{
    const bool bNeeded = std::any_of(m_fields.begin(), m_fields.end(), [](const Field& f) {
        return !f.bFilled && (f.indices[0] != 0 || f.indices[1] != 0);
    });
    if (!bNeeded)
        return TextRead::Done; // no language to ask for
    uint8_t buffer[255];
    auto request = [&](uint8_t nIndex, uint16_t nLang) -> int {
        const unsigned int nMs = std::min(kStringTimeoutMs, MsUntil(end));
        // libusb would take a time-out of 0 as no limit.
        if (nMs == 0)
            return LIBUSB_ERROR_TIMEOUT;
        return libusb_control_transfer(pHandle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                       uint16_t(LIBUSB_DT_STRING << 8 | nIndex), nLang, buffer, sizeof buffer, nMs);
    };
    const int nLangs = request(0, 0);
    if (nLangs == LIBUSB_ERROR_NO_DEVICE)
        return TextRead::Gone;
    // Two header bytes and one language are the least usable reply; negative error codes fail this
    // test too. The bytes 04 03 09 04 give language 0x0409.
    if (nLangs < 4 || buffer[1] != LIBUSB_DT_STRING)
        return TextRead::Done;
    const uint16_t nLang = uint16_t(buffer[2] | buffer[3] << 8);
    for (Field& field : m_fields) {
        // The second index is requested only if the first left the field unfilled, for example
        // through a stalled request or an empty serial number.
        for (uint8_t nIndex : field.indices) {
            if (field.bFilled || nIndex == 0)
                continue;
            const int n = request(nIndex, nLang);
            if (n == LIBUSB_ERROR_NO_DEVICE)
                return TextRead::Gone;
            if (n == LIBUSB_ERROR_TIMEOUT)
                return TextRead::Done; // a device that does not answer costs one wait
            unsigned char text[kTextWidth];
            if (n > 0 && DecodeStringDescriptor(buffer, size_t(n), text, sizeof text))
                Take(field, text, sizeof text);
        }
    }
    return TextRead::Done;
}

// The strings that the kernel read when the camera was plugged in (its sysfs attributes
// "manufacturer", "product" and "serial").
void CameraTexts::ReadSysfs(libusb_device* pDevice)
{
    if (std::none_of(m_fields.begin(), m_fields.end(), [](const Field& f) { return !f.bFilled && f.pSysfsName; }))
        return;
    const std::string strPath = SysfsFolder(pDevice);
    if (strPath.empty())
        return;
    for (Field& field : m_fields) {
        if (field.bFilled || field.pSysfsName == nullptr)
            continue;
        // The kernel creates these attributes only for strings the device has, so a missing file
        // is normal.
        std::FILE* pFile = std::fopen((strPath + "/" + field.pSysfsName).c_str(), "rb");
        if (pFile == nullptr)
            continue;
        uint8_t text[kTextWidth + 1]; // one more: a text that fills the field, then its line end
        size_t nLength = std::fread(text, 1, sizeof text, pFile);
        std::fclose(pFile);
        // sysfs ends the value with a line feed, which is not part of the text.
        if (nLength > 0 && text[nLength - 1] == '\n')
            --nLength;
        Take(field, text, nLength);
    }
}

} // namespace mvu3v
