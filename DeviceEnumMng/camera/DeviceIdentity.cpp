// Which camera a record stands for, and the device IDs that stay with a camera for the
// life of the worker.
#include "QEnumMngThread.h"

#include "CameraLog.h"
#include "SdkFields.h"

using CameraFields::FieldText;
using CameraFields::FieldUtf8;

namespace {

// The text under which a camera is numbered: the serial number, and for GigE the MAC
// address halves and the host address it was found through, all without separators.
QString DeviceKey(const MV_CC_DEVICE_INFO& stDevInfo)
{
    if (stDevInfo.nTLayerType == MV_GIGE_DEVICE) {
        const MV_GIGE_DEVICE_INFO& stGigE = stDevInfo.SpecialInfo.stGigEInfo;
        return FieldUtf8(stGigE.chSerialNumber) + QString::number(stDevInfo.nMacAddrHigh) +
               QString::number(stDevInfo.nMacAddrLow) + QString::number(stGigE.nNetExport);
    }
    return FieldUtf8(stDevInfo.SpecialInfo.stUsb3Info.chSerialNumber);
}

} // namespace

// GigE cameras are told apart by MAC address and the host address they were found
// through (so one camera seen through two interfaces counts twice), USB3 cameras by
// serial number; a record of any other transport is never the same as another.
bool QEnumMngThread::IsSameDevice(const StructDeviceInfo& stA, const StructDeviceInfo& stB) const
{
    const MV_CC_DEVICE_INFO& stInfoA = stA.stDevInfo;
    const MV_CC_DEVICE_INFO& stInfoB = stB.stDevInfo;
    if (stInfoA.nTLayerType != stInfoB.nTLayerType)
        return false;
    if (stInfoA.nTLayerType == MV_GIGE_DEVICE) {
        return stInfoA.nMacAddrHigh == stInfoB.nMacAddrHigh && stInfoA.nMacAddrLow == stInfoB.nMacAddrLow &&
               stInfoA.SpecialInfo.stGigEInfo.nNetExport == stInfoB.SpecialInfo.stGigEInfo.nNetExport;
    }
    if (stInfoA.nTLayerType == MV_USB_DEVICE) {
        return FieldText(stInfoA.SpecialInfo.stUsb3Info.chSerialNumber) ==
               FieldText(stInfoB.SpecialInfo.stUsb3Info.chSerialNumber);
    }
    return false;
}

const StructDeviceInfo* QEnumMngThread::FindSameDevice(const QVector<StructDeviceInfo>& vecList,
                                                       const StructDeviceInfo& stDevice) const
{
    for (const StructDeviceInfo& stListed : vecList) {
        if (IsSameDevice(stDevice, stListed))
            return &stListed;
    }
    return nullptr;
}

// Returns the ID of the camera's key, giving a new key the next free ID. Callers hold
// m_mutexDevices.
int QEnumMngThread::GetDeviceIDIndex(const MV_CC_DEVICE_INFO& stDevInfo)
{
    const QString strKey = DeviceKey(stDevInfo);
    const auto it = m_mapSerialToID.constFind(strKey);
    if (it != m_mapSerialToID.constEnd())
        return it.value();

    const int nID = m_mapSerialToID.size();
    m_mapSerialToID.insert(strKey, nID);
    const QByteArray strLocalKey = strKey.toLocal8Bit();
    CAMERA_LOG("QEnumMngThread::GetDeviceIDIndex", "SerialNum: %s    to   ID: %d", strLocalKey.constData(), nID);
    return nID;
}
