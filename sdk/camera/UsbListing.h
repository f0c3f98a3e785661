// USB3 Vision cameras on the USB bus, over libusb-1.0: the listing behind
// MV_CC_EnumDevices' USB bit and the free-or-taken test behind MV_CC_IsDeviceAccessible.
//
// A camera is any device with a USB3 Vision control interface (class 0xEF, subclass 0x05,
// protocol 0) that has a bulk IN and a bulk OUT endpoint. Listings and tests share one
// libusb context, made on first use; a camera plugged in or out is seen at the next call
// whether or not a hotplug service runs. A kernel driver bound to a camera is never
// detached, and every claim is released and every device closed before the call returns.
//
// The SDK's device number of a camera is (bus number << 8) | device address: never 0, and
// it leads the access test back to the same device.
#ifndef MVCAMERA_USBLISTING_H
#define MVCAMERA_USBLISTING_H

#include <thread>
#include <vector>

#include "CameraSdk.h"

namespace mvu3v {

constexpr size_t kMaxListingThreads = 8;     // cameras read at once
constexpr int kCameraBudgetMs = 1000;        // one camera's register reads, in all
constexpr int kListingBudgetMs = 2000;       // the whole listing, whatever the cameras do
constexpr int kDescriptorReserveMs = 400;    // kept for string descriptors before the end
constexpr int kClaimFreshMs = 1000;          // how long a listing's claim result answers
// The longest that a listing holds one camera's control interface claimed, whatever the
// camera does (another program that wants the camera is refused meanwhile); its register
// reads end kClaimReleaseMs before that, for the transfer's end and the release.
constexpr int kClaimHoldMs = 25;
constexpr int kClaimReleaseMs = 5;

// Lists the cameras, at most nMax, ordered by device number, reading up to
// kMaxListingThreads of them at once; each camera is opened once and its control interface claimed once, for
// at most kClaimHoldMs. Strings come from the bootstrap registers when the control
// interface can be claimed (a camera too slow for one claim has them read over the next
// listings), else (and for any register not read yet) from the USB string descriptors,
// else from sysfs. A camera whose
// device node may not be opened is listed with what its descriptors and the kernel's
// sysfs strings give, and one log line says so (once per camera and process) with the
// udev rule that gives access. A camera that goes away during its reads is left out.
std::vector<MV_CC_DEVICE_INFO> ListUsbCameras(unsigned int nMax);

// True exactly when the record's camera is there and its control interface can be
// claimed now (claimed, released and closed again). Within kClaimFreshMs of a listing
// that tried the claim, that listing's result answers.
bool IsUsbCameraFree(const MV_CC_DEVICE_INFO& info);

// One listing run on a thread of its own while the caller does something else (the GigE
// discovery wait); Take joins it. Without a thread the listing runs in Take.
class UsbListingTask
{
public:
    explicit UsbListingTask(bool bRun, unsigned int nMax);
    ~UsbListingTask();
    UsbListingTask(const UsbListingTask&) = delete;
    UsbListingTask& operator=(const UsbListingTask&) = delete;

    std::vector<MV_CC_DEVICE_INFO> Take();

private:
    bool m_bRun;
    unsigned int m_nMax;
    std::vector<MV_CC_DEVICE_INFO> m_records;
    std::thread m_thread;
};

} // namespace mvu3v

#endif
