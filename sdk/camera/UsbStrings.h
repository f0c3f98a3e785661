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
#include <vector>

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
constexpr size_t kStringRegisters = 7;
constexpr size_t kStringRegisterBytes = kStringRegisters * kBootstrapStringSize;

// What one camera's string registers have given so far, kept from one listing to the next
// while the camera stays plugged in: a camera too slow to answer within one brief claim
// has its command left outstanding, and the next listing's claim takes the acknowledge
// (by its request id, which goes on from listing to listing) and sends the next one. Each
// claim reads at most one round of the reads; a field counts once all its bytes were read
// (in this round or an earlier one).
struct RegisterProgress
{
    struct Read
    {
        uint16_t nOffset;   // from the first string register
        uint16_t nCount;
        bool bBlock;        // a block, split into its registers when the device refuses it
    };
    bool bBegun = false;
    std::vector<Read> reads;   // the blocks at first
    size_t nNext = 0;          // the read to send next
    uint16_t nLastRequestId = 0;
    bool bOutstanding = false; // reads[nOutstanding] sent and not answered yet
    bool bDrainFirst = false;  // the last command was not taken: read stale acknowledges first
    size_t nOutstanding = 0;
    uint16_t nOutstandingId = 0;
    UsbClock::time_point sentAt;
    std::array<uint8_t, kStringRegisterBytes> bytes{};
    std::array<bool, kStringRegisterBytes> bytesRead{};
};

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

    // Over the control interface claimed on pHandle: the string registers, going on from
    // progress (at most one round of its reads), then the fields from every register whose
    // bytes have been read. Nothing is waited for after end; a command still unanswered
    // then is left outstanding in progress (sent anew once kMaxCommandMs has passed).
    TextRead ReadRegisters(libusb_device_handle* pHandle, RegisterProgress& progress, UsbClock::time_point end);

    // The fields from the registers that progress holds, without a request (a camera whose
    // claim was refused this time keeps what earlier claims read).
    void TakeRegisters(const RegisterProgress& progress);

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
