// A programmable USB3 Vision camera behind the real libusb, made with umockdev.
//
// UsbTestbed puts made-up USB devices into umockdev's private /sys and /dev and answers
// the usbdevfs ioctls that libusb sends to their device nodes: descriptors by control
// transfer, claims and releases of interfaces, kernel-driver queries, and the control
// protocol over the two bulk endpoints of the control interface, from a bootstrap
// register map. Switches make a camera busy, held by a kernel driver, closed for lack of
// permission, or answer with error statuses, pending acknowledges, silence or malformed
// acknowledges. The ioctls are served on a thread of the testbed's own (a GLib main loop),
// so the code under test may call libusb from any thread.
//
// The test process must run under umockdev's preload (umockdev-wrapper); see
// run-usb-test.sh.
#ifndef DEVICEENUMMNG_TESTS_USB_FAKEUSBCAMERA_H
#define DEVICEENUMMNG_TESTS_USB_FAKEUSBCAMERA_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace usbtest {

// How the camera answers control-protocol commands.
enum class Answer {
    Normal,
    Silent,       // no acknowledge at all
    ErrorStatus,  // status nErrorStatus, no payload
    Pending,      // nPendingCount pending acknowledges, then the answer after nAnswerDelayMs
    Delayed,      // the answer after nAnswerDelayMs, nothing before
    Short,        // the first 8 bytes of the acknowledge
    WrongPrefix,
    WrongId,
    WrongCommand,
    LengthBeyond, // declared payload length one more than sent
    Oversized,    // more bytes than the host's buffer (an overflow on the host side)
};

struct CameraConfig
{
    bool bCamera = true;           // false: a device without a USB3 Vision interface
    int nPort = 0;                 // its port on bus 1's root hub (1 to 127); 0: its address
    uint16_t nVendor = 0x1209;
    uint16_t nProduct = 0x0001;
    uint16_t nBcdUsb = 0x0300;
    bool bEventInterface = true;
    bool bStreamInterface = true;
    bool bDeviceInfoDescriptor = true;
    // The control interface as described: its class (0xEF for USB3 Vision), the transfer
    // type of its IN endpoint (2 bulk, 3 interrupt) and whether it has its OUT endpoint.
    uint8_t nControlClass = 0xEF;
    uint8_t nCtrlInType = 2;
    bool bCtrlOutEndpoint = true;
    // String index of the serial number in the device-info descriptor (the device
    // descriptor's is 3); string indices the device stalls on.
    uint8_t nInfoSerialIndex = 3;
    std::vector<int> missingStrings;
    // Bootstrap registers.
    std::string strManufacturer = "Maker";
    std::string strModel = "Model U";
    std::string strFamily = "Family";
    std::string strVersion = "1.0";
    std::string strManufacturerInfo = "Info";
    std::string strSerial = "U3V0001";
    std::string strUserName = "left";
    uint32_t nMaxResponseMs = 100;
    // USB string descriptors (what a host reads without claiming the control interface).
    std::string strUsbManufacturer = "usb-Maker";
    std::string strUsbModel = "usb-Model";
    std::string strUsbSerial = "usb-U3V0001";
    std::string strUsbGuid = "GUID-0001";
    std::string strUsbUserName = "usb-left";
    // Whether the kernel shows the serial string in sysfs (a device whose serial string
    // could not be read at plug-in time has no "serial" attribute).
    bool bSysfsSerial = true;
};

struct CameraSwitches
{
    bool bBusy = false;          // another process holds the control interface (EBUSY)
    bool bKernelDriver = false;  // a kernel driver is bound to the control interface
    bool bNoPermission = false;  // the device node cannot be opened (EACCES)
    Answer answer = Answer::Normal;
    uint16_t nErrorStatus = 0x8001;
    int nPendingCount = 1;
    uint16_t nPendingMs = 1000;  // time-out announced by each pending acknowledge
    uint32_t nAnswerDelayMs = 150;
    int nClaimErrno = 0;         // non-zero: every claim is refused with this errno
    // Takes a command only once its last acknowledge has been read (a bulk OUT transfer
    // waits meanwhile), as a camera that sends one answer at a time does.
    bool bOneAnswerAtATime = false;
    // From this ioctl on (counted from 1 over the device's life) the device is unplugged:
    // every request fails with ENODEV, as usbfs does for a device that is gone. 0: never.
    int nGoneAtIoctl = 0;
    // Register reads refused with status nErrorStatus: those longer than nMaxReadSize
    // bytes (0: no limit), and those starting at one of refusedReads.
    uint16_t nMaxReadSize = 0;
    std::vector<uint64_t> refusedReads;
};

// What the host did to a camera, for the checks that every resource is released.
struct CameraCounts
{
    int nOpens = 0;       // device node opened (one connection to the fake)
    int nCloses = 0;
    int nClaims = 0;      // successful claims
    int nReleases = 0;
    int nCommands = 0;    // control-protocol commands received
    int nDetaches = 0;    // attempts to detach a kernel driver
    int nIoctls = 0;      // every usbdevfs request received
    double dLongestHoldMs = 0; // longest time from a claim to its release
    // Claims, releases and string-descriptor requests in the order they came: 'C' a
    // successful claim, 'R' a release, 'S' a string descriptor request.
    std::string strOrder;
};

class UsbTestbed
{
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // Plugs in a device at the next free address on bus 1 (addresses are not reused, as
    // on a real bus), in the port that its config names; returns its id for the calls below.
    int Plug(const CameraConfig& config, const CameraSwitches& switches = {});
    void Unplug(int nDevice);
    void SetSwitches(int nDevice, const CameraSwitches& switches);
    CameraCounts Counts(int nDevice) const;
    // Bus 1 address of the device (the low byte of the SDK's device number).
    int Address(int nDevice) const;

    struct Device;
    struct Impl;

private:
    void RunOnLoop(const std::function<void()>& work);

    std::unique_ptr<Impl> m_pImpl;
};

// Takes the rights to override file permissions out of the process's effective set, so
// that a device node with mode 0 is refused to this root process as to any user (the
// no-permission case). Call before any thread starts. False when it could not be done.
bool DropFileOverrideCapabilities();

} // namespace usbtest

#endif
