// Shared pieces of the SDK's tests: a device record that holds just a camera's address,
// and the number of descriptors (on Windows: handles) this process has open.
#ifndef DEVICEENUMMNG_TESTS_SDK_SDKTESTSUPPORT_H
#define DEVICEENUMMNG_TESTS_SDK_SDKTESTSUPPORT_H

#include <QtCore/QDir>

#include <cstdint>
#include <cstring>

#include "CameraSdk.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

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
// Windows: every socket is a handle of the process.
inline int OpenDescriptors()
{
    DWORD nHandles = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &nHandles) ? int(nHandles) : -1;
}
#else
inline int OpenDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}
#endif

#endif
