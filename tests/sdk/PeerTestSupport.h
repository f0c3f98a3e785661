// Helpers of the SDK's tests in the simulated network: text fields of a record, and the
// entries of one enumeration that belong to one camera.
#ifndef DEVICEENUMMNG_TESTS_SDK_PEERTESTSUPPORT_H
#define DEVICEENUMMNG_TESTS_SDK_PEERTESTSUPPORT_H

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <cstring>

#include "CameraSdk.h"
#include "PeerNamespace.h"
#include "SimnetEnv.h"

inline QByteArray Text(const unsigned char* p, size_t n)
{
    return QByteArray(reinterpret_cast<const char*>(p), int(strnlen(reinterpret_cast<const char*>(p), n)));
}

// Entries of one enumeration with the camera's MAC address.
inline QList<const MV_CC_DEVICE_INFO*> Matching(const MV_CC_DEVICE_INFO_LIST& list, const SimCamera& cam)
{
    QList<const MV_CC_DEVICE_INFO*> result;
    for (unsigned int i = 0; i < list.nDeviceNum && i < MV_MAX_DEVICE_NUM; ++i)
        if (list.pDeviceInfo[i]->nMacAddrHigh == cam.nMacHigh && list.pDeviceInfo[i]->nMacAddrLow == cam.nMacLow)
            result.append(list.pDeviceInfo[i]);
    return result;
}

#endif
