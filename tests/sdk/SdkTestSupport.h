// Shared pieces of the SDK's tests: the request budget a user may rely on, a device
// record that holds just a camera's address, and the number of descriptors (on Windows:
// sockets) this process has open.
#ifndef DEVICEENUMMNG_TESTS_SDK_SDKTESTSUPPORT_H
#define DEVICEENUMMNG_TESTS_SDK_SDKTESTSUPPORT_H

#include <QtCore/QDir>

#include <cstdint>
#include <cstring>

#include "CameraSdk.h"

#if defined(_WIN32)
#  include <winsock2.h>
#endif

// The request budget as the README promises it to a user, written out rather than taken
// from the SDK's constants, so that a change of those constants is caught: each attempt
// waits 200 ms, and a request is sent 3 times at most.
constexpr int kAttemptMs = 200;
constexpr int kAttempts = 3;
constexpr int kSilentBudgetMs = kAttemptMs * kAttempts;
// Slack above a bound for sanitizer builds on a loaded machine.
constexpr int kSlackMs = 600;

// A GigE record whose only field is the camera's current IP (host order).
inline MV_CC_DEVICE_INFO RecordFor(uint32_t nIp)
{
    MV_CC_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    info.nTLayerType = MV_GIGE_DEVICE;
    info.SpecialInfo.stGigEInfo.nCurrentIp = nIp;
    return info;
}

#if defined(_WIN32)
// Windows: the sockets the process holds, found by asking every small handle value for its
// socket type (Wine's handle count leaves sockets out).
inline int OpenDescriptors()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return -1;
    int nSockets = 0;
    for (UINT_PTR nHandle = 4; nHandle < 65536; nHandle += 4) {
        int nType = 0;
        int nLength = sizeof nType;
        if (getsockopt(static_cast<SOCKET>(nHandle), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&nType), &nLength) == 0)
            ++nSockets;
    }
    WSACleanup();
    return nSockets;
}
#else
inline int OpenDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}
#endif

// The descriptors open once the SDK's discovery sockets and its libusb context are there:
// they stay open from one enumeration to the next, so a suite counts after one enumeration
// of both transports and compares at its end.
inline int DescriptorsAfterFirstEnumeration()
{
    MV_CC_DEVICE_INFO_LIST list;
    if (MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list) != MV_OK)
        return -1;
    return OpenDescriptors();
}

#endif
