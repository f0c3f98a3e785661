// The text fields of one USB3 Vision camera's record, read over libusb: from the bootstrap
// registers while the caller holds the control interface claimed, then from the USB
// string descriptors (no claim needed), then from the strings that the kernel keeps in
// sysfs. Each field is taken from the first source that gives it; the serial number, by
// which a camera is told apart, counts as given only when it is not empty.
#ifndef MVCAMERA_USBSTRINGS_H
#define MVCAMERA_USBSTRINGS_H

#include <array>
#include <cstdint>
#include <string>

#include "CameraSdk.h"
#include "U3vCodec.h"
#include "UsbControl.h"

struct libusb_device;
struct libusb_device_handle;
struct libusb_device_descriptor;

namespace mvu3v {

// The camera's interfaces as its active configuration describes them.
struct U3vInterfaces
{
    int nControl = -1;
    uint8_t nCtrlIn = 0, nCtrlOut = 0, nEvent = 0, nStream = 0;
    bool bDeviceInfo = false;
    DeviceInfoStrings strings;
};

// The registers 0x0004 to 0x01C3 (manufacturer name to user-defined name, 64 bytes each)
// are read in kStringBlockReads commands of kStringBlockSize bytes; a block the device
// refuses is read register by register.
constexpr uint16_t kStringBlockSize = 224;
constexpr int kStringBlockReads = 2;

// The device's folder in sysfs ("/sys/bus/usb/devices/BUS-PORT.PORT..."); empty when
// libusb does not know its ports.
std::string SysfsFolder(libusb_device* pDevice);

enum class TextRead {
    Done,
    Gone, // the camera went away (unplugged) during the reads
};

class CameraTexts
{
public:
    CameraTexts(const libusb_device_descriptor& desc, const U3vInterfaces& ifaces, MV_USB3_DEVICE_INFO& usb);

    // Over the control interface claimed on pHandle: the maximum response time, then the
    // string registers. No command is sent after end; a camera that does not answer at
    // all costs one wait.
    TextRead ReadRegisters(libusb_device_handle* pHandle, UsbClock::time_point end);

    // The fields still missing, from the string descriptors; no request after end.
    TextRead ReadStringDescriptors(libusb_device_handle* pHandle, UsbClock::time_point end);

    // Vendor, model and serial still missing, from the device's sysfs attributes
    // (readable by anyone, whether or not the device node may be opened).
    void ReadSysfs(libusb_device* pDevice);

private:
    struct Field
    {
        unsigned char* pField;
        uint64_t nRegister;         // 0: not a bootstrap register
        uint8_t indices[2];         // string descriptors to try, in order (0: none)
        const char* pSysfsName;     // sysfs attribute, or null
        bool bNonEmpty;             // only a non-empty text counts as given
        bool bFilled = false;
    };
    void Take(Field& field, const uint8_t* pText, size_t nLength);

    std::array<Field, 8> m_fields;
    uint8_t m_nCtrlIn, m_nCtrlOut;
};

} // namespace mvu3v

#endif
