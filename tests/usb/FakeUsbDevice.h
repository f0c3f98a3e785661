// The fake's state of one made-up device and of the testbed, shared by the testbed
// (FakeUsbCamera.cpp) and the usbdevfs ioctl handler (FakeUsbIoctl.cpp).
#ifndef DEVICEENUMMNG_TESTS_USB_FAKEUSBDEVICE_H
#define DEVICEENUMMNG_TESTS_USB_FAKEUSBDEVICE_H

#include <umockdev.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "FakeUsbCamera.h"
#include "FakeUsbCameraBytes.h"

namespace usbtest {

using Clock = std::chrono::steady_clock;

struct UsbTestbed::Device
{
    int nId = 0;
    int nAddress = 0;
    std::string strSysPath;
    std::string strDevNode;
    CameraConfig config;
    CameraSwitches sw;
    CameraCounts counts;
    Bytes descriptors;
    std::map<int, Bytes> strings;
    Bytes registers;
    UMockdevIoctlBase* pHandler = nullptr;
    std::mutex* pMutex = nullptr; // the testbed's

    struct Urb
    {
        UMockdevIoctlData* pUrb = nullptr;     // a reference is held until reaped
        UMockdevIoctlData* pBuffer = nullptr;  // child of pUrb
        gpointer pClient = nullptr;            // the connection (one per open)
        uint8_t nEndpoint = 0;
    };
    struct Response
    {
        Bytes bytes;
        Clock::time_point ready;
    };
    Clock::time_point claimedAt;
    std::deque<Urb> inFlight;   // bulk IN URBs waiting for an acknowledge
    std::deque<Urb> completed;  // URBs waiting to be reaped
    std::deque<Urb> outWaiting; // bulk OUT URBs of commands not taken yet (bOneAnswerAtATime)
    std::deque<Response> responses;
    std::vector<UMockdevIoctlClient*> clients; // every connection, referenced
};

struct UsbTestbed::Impl
{
    UMockdevTestbed* pTestbed = nullptr;
    GMainContext* pContext = nullptr;
    GMainLoop* pLoop = nullptr;
    std::thread loop;
    mutable std::mutex mutex; // over the devices' state, shared with the ioctl thread
    std::map<int, std::unique_ptr<Device>> devices;
    int nNextId = 1;
};

// The "handle-ioctl" handler of one device (user data: its Device), on the ioctl thread.
gboolean HandleUsbIoctl(UMockdevIoctlBase* pHandler, UMockdevIoctlClient* client, gpointer user);

// Drops the fake's references of one device (on the ioctl thread).
void ReleaseDevice(UsbTestbed::Device& d);

} // namespace usbtest

#endif
