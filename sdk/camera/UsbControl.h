// The USB3 Vision control channel: one command on the control interface's bulk OUT
// endpoint, its acknowledge on bulk IN, over libusb-1.0.
//
// Every wait is bounded. A command waits for its acknowledge up to the device's maximum
// response time (kDefaultResponseMs until the device has told it, never less than
// kMinResponseMs nor more than kMaxResponseMs). A pending acknowledge sets a new time-out
// from its arrival on: the time it announces, held to the same kMinResponseMs to
// kMaxResponseMs (so a pending of 0 ms does not end the read at once, and a minute is not
// waited). One command never waits longer than kMaxCommandMs in all, nor past the end
// that the caller gives (the camera's budget). Anything received that is not the answer
// (a malformed transfer, a stale acknowledge of an earlier command, another command's
// acknowledge) is dropped and the wait goes on.
#ifndef MVCAMERA_USBCONTROL_H
#define MVCAMERA_USBCONTROL_H

#include <chrono>
#include <cstdint>

struct libusb_device_handle;

namespace mvu3v {

constexpr int kSendTimeoutMs = 200;
constexpr uint32_t kDefaultResponseMs = 500;
constexpr uint32_t kMinResponseMs = 100;
constexpr uint32_t kMaxResponseMs = 2000;
constexpr uint32_t kMaxCommandMs = 5000;

enum class UsbExchange {
    Ok,
    Timeout,      // no answer within the wait
    DeviceStatus, // the device answered with a non-zero status
    IoError,      // the transfer failed (endpoint stalled, ...)
    NoDevice,     // the device is gone (unplugged)
};

using UsbClock = std::chrono::steady_clock;

// The time-out that a wait of nMs (the device's or a pending acknowledge's) comes to.
uint32_t BoundedResponseMs(uint32_t nMs);

class UsbControlChannel
{
public:
    // The control interface must be claimed on pHandle for as long as the channel is used.
    // Request ids go on from nLastRequestId, so that a channel opened on the camera later
    // never takes a late acknowledge of an earlier channel's command for its own.
    UsbControlChannel(libusb_device_handle* pHandle, uint8_t nEndpointIn, uint8_t nEndpointOut,
                      uint16_t nLastRequestId = 0);

    // Reads nCount (1 to kMaxReadSize) bytes at nAddress into pOut; pOut is written only on
    // Ok. Waits no later than end (a wait that would start after it is a Timeout).
    UsbExchange ReadMemory(uint64_t nAddress, uint16_t nCount, uint8_t* pOut,
                           UsbClock::time_point end = UsbClock::time_point::max());

    // The two halves of ReadMemory, for a caller that may leave a command unanswered and
    // take its acknowledge later (another claim, another channel with the ids going on):
    // SendRead sends the command and gives its request id; ReceiveRead waits for the
    // acknowledge of that id (pending acknowledges included) up to the device's response
    // time, kMaxCommandMs and end, whichever comes first.
    UsbExchange SendRead(uint64_t nAddress, uint16_t nCount, uint16_t* pRequestId,
                         UsbClock::time_point end = UsbClock::time_point::max());
    UsbExchange ReceiveRead(uint16_t nRequestId, uint16_t nCount, uint8_t* pOut,
                            UsbClock::time_point end = UsbClock::time_point::max());
    uint16_t LastRequestId() const { return m_nRequestId; }

    // The device's maximum response time in ms, as read from its bootstrap registers.
    void SetResponseTimeMs(uint32_t nMs);
    uint32_t ResponseTimeMs() const { return m_nResponseMs; }

private:
    libusb_device_handle* m_pHandle;
    uint8_t m_nEndpointIn;
    uint8_t m_nEndpointOut;
    uint16_t m_nRequestId;
    uint32_t m_nResponseMs = kDefaultResponseMs;
};

} // namespace mvu3v

#endif
