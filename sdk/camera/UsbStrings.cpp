#include "UsbStrings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <libusb.h>

namespace mvu3v {
namespace {

constexpr unsigned int kStringTimeoutMs = 200;
constexpr size_t kTextWidth = sizeof(MV_USB3_DEVICE_INFO::chSerialNumber);
constexpr uint64_t kFirstStringRegister = kRegManufacturerName;
static_assert(kStringBlockSize * kStringBlockReads == kStringRegisterBytes,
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

namespace {

// The registers that begin within a refused block, one read each, in their place.
void SplitBlock(RegisterProgress& progress, size_t nAt)
{
    const RegisterProgress::Read block = progress.reads[nAt];
    std::vector<RegisterProgress::Read> registers;
    for (uint16_t nOffset = 0; nOffset < kStringRegisterBytes; nOffset += kBootstrapStringSize)
        if (nOffset >= block.nOffset && nOffset < block.nOffset + block.nCount)
            registers.push_back({nOffset, kBootstrapStringSize, false});
    progress.reads.erase(progress.reads.begin() + long(nAt));
    progress.reads.insert(progress.reads.begin() + long(nAt), registers.begin(), registers.end());
}

} // namespace

TextRead CameraTexts::ReadRegisters(libusb_device_handle* pHandle, RegisterProgress& progress, UsbClock::time_point end)
{
    if (!progress.bBegun) {
        progress.bBegun = true;
        for (int b = 0; b < kStringBlockReads; ++b)
            progress.reads.push_back({uint16_t(b * kStringBlockSize), kStringBlockSize, true});
    }
    UsbControlChannel channel(pHandle, m_nCtrlIn, m_nCtrlOut, progress.nLastRequestId);
    // The register reads are bounded by end anyway: the device's own response time is not
    // asked for, and the wait for one answer may go on in the next claims.
    if (progress.bOutstanding && UsbClock::now() - progress.sentAt > std::chrono::milliseconds(kMaxCommandMs))
        progress.bOutstanding = false; // given up: sent anew
    TextRead result = TextRead::Done;
    uint8_t buffer[kMaxReadSize];
    // Reads and drops what the camera sends for half of the time left: with no read of ours
    // outstanding, whatever comes answers someone else's command. Request id 0 is never
    // sent, so nothing matches it.
    const auto drain = [&] {
        const UsbClock::time_point now = UsbClock::now();
        return channel.ReceiveRead(0, kMaxReadSize, buffer, now + (end - now) / 2) != UsbExchange::NoDevice;
    };
    bool bDrained = false;
    if (progress.bDrainFirst && !progress.bOutstanding) {
        if (!drain())
            return TextRead::Gone;
        bDrained = true;
    }
    for (size_t nDone = 0; nDone < progress.reads.size();) {
        if (!progress.bOutstanding) {
            progress.nNext %= progress.reads.size();
            const RegisterProgress::Read& next = progress.reads[progress.nNext];
            const uint64_t nAddress = kFirstStringRegister + next.nOffset;
            uint16_t nId = 0;
            UsbExchange sent = UsbExchange::Timeout;
            if (bDrained) {
                sent = channel.SendRead(nAddress, next.nCount, &nId, end);
            } else {
                // A camera that does not take a command may be holding an acknowledge that
                // nobody read (another program's, or one of a process gone since): the
                // first try leaves time to drain it and send again within this claim.
                const UsbClock::time_point now = UsbClock::now();
                sent = channel.SendRead(nAddress, next.nCount, &nId, now + (end - now) / 3);
                if (sent == UsbExchange::Timeout) {
                    bDrained = true;
                    if (!drain())
                        sent = UsbExchange::NoDevice;
                    else
                        sent = channel.SendRead(nAddress, next.nCount, &nId, end);
                }
            }
            if (sent == UsbExchange::NoDevice)
                result = TextRead::Gone;
            // Still not taken: the next claim drains first, for half of its time.
            progress.bDrainFirst = sent == UsbExchange::Timeout;
            if (sent != UsbExchange::Ok)
                break;
            progress.bOutstanding = true;
            progress.nOutstanding = progress.nNext;
            progress.nOutstandingId = nId;
            progress.sentAt = UsbClock::now();
        }
        const RegisterProgress::Read read = progress.reads[progress.nOutstanding];
        const UsbExchange answer = channel.ReceiveRead(progress.nOutstandingId, read.nCount, buffer, end);
        if (answer == UsbExchange::Timeout)
            break; // left outstanding
        progress.bOutstanding = false;
        if (answer == UsbExchange::NoDevice) {
            result = TextRead::Gone;
            break;
        }
        if (answer == UsbExchange::IoError)
            break;
        if (answer == UsbExchange::Ok) {
            std::copy(buffer, buffer + read.nCount, progress.bytes.begin() + read.nOffset);
            std::fill(progress.bytesRead.begin() + read.nOffset, progress.bytesRead.begin() + read.nOffset + read.nCount,
                      true);
            progress.nNext = progress.nOutstanding + 1;
            ++nDone;
        } else if (read.bBlock) {
            SplitBlock(progress, progress.nOutstanding); // perhaps too large for the device
            progress.nNext = progress.nOutstanding;
        } else {
            progress.reads.erase(progress.reads.begin() + long(progress.nOutstanding)); // refused: not asked again
            progress.nNext = progress.nOutstanding;
        }
        if (progress.reads.empty())
            break;
    }
    progress.nLastRequestId = channel.LastRequestId();
    if (result == TextRead::Done)
        TakeRegisters(progress);
    return result;
}

void CameraTexts::TakeRegisters(const RegisterProgress& progress)
{
    for (Field& field : m_fields) {
        if (field.nRegister == 0 || field.bFilled)
            continue;
        const size_t nOffset = size_t(field.nRegister - kFirstStringRegister);
        const auto first = progress.bytesRead.begin() + long(nOffset);
        if (std::all_of(first, first + kBootstrapStringSize, [](bool b) { return b; }))
            Take(field, progress.bytes.data() + nOffset, kBootstrapStringSize);
    }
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
