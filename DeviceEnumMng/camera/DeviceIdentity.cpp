// Which camera a record stands for, and the device IDs that stay with a camera for the
// life of the worker. What tells two cameras apart is each transport's own rule (the
// transport table); these operations apply it.
#include "QEnumMngThread.h"

#include "CameraLog.h"
#include "transport/Transport.h"

namespace {

// The key a camera is numbered under: the transport code, then the transport's own part
// (for GigE ':', the MAC halves and the host address, each in decimal and ended by ':',
// then the serial number's bytes one character each; for a USB3 camera numbered apart
// '#' and its device number before the ':'). The serial comes last and the numbers hold
// no ':', so different tuples never give the same key.
QString DeviceKey(const MV_CC_DEVICE_INFO& stDevInfo, bool bByDeviceNumber)
{
    return QString::number(stDevInfo.nTLayerType) + Transport::Of(stDevInfo.nTLayerType).KeyText(stDevInfo, bByDeviceNumber);
}

} // namespace

// Decided by the rule of the two records' transport (Transport::Row::IsSame); records of
// different transports are never the same camera, nor two records of a transport that the
// table does not know.
bool QEnumMngThread::IsSameDevice(const StructDeviceInfo& stA, const StructDeviceInfo& stB) const
{
    const MV_CC_DEVICE_INFO& stInfoA = stA.stDevInfo;
    const MV_CC_DEVICE_INFO& stInfoB = stB.stDevInfo;
    if (stInfoA.nTLayerType != stInfoB.nTLayerType)
        return false;
    return Transport::Of(stInfoA.nTLayerType).IsSame(stInfoA, stInfoB);
}

// The first record of vecList that IsSameDevice matches and that the transport's rule for
// two enumerations accepts (for USB3 cameras whose serial does not tell them apart, the
// device number must match too).
const StructDeviceInfo* QEnumMngThread::FindSameCamera(const QVector<StructDeviceInfo>& vecList,
                                                       const StructDeviceInfo& stDevice,
                                                       const QVector<StructDeviceInfo>& vecOwn) const
{
    const Transport::Row& transport = Transport::Of(stDevice.stDevInfo.nTLayerType);
    for (const StructDeviceInfo& stListed : vecList) {
        if (IsSameDevice(stDevice, stListed) && transport.IsSameAcross(stDevice, stListed, vecList, vecOwn))
            return &stListed;
    }
    return nullptr;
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
// m_mutexDevices. The log line shows the key as the transport shows it (for GigE the
// serial number, the MAC halves and the host address without separators): different
// cameras can show the same text, so it only names the key.
int QEnumMngThread::GetDeviceIDIndex(const MV_CC_DEVICE_INFO& stDevInfo, bool bByDeviceNumber)
{
    const QString strKey = DeviceKey(stDevInfo, bByDeviceNumber);
    const auto it = m_mapSerialToID.constFind(strKey);
    if (it != m_mapSerialToID.constEnd())
        return it.value();

    const int nID = m_mapSerialToID.size();
    m_mapSerialToID.insert(strKey, nID);
    const QByteArray strLocalKey = Transport::Of(stDevInfo.nTLayerType).ShownKey(stDevInfo).toLocal8Bit();
    CAMERA_LOG("QEnumMngThread::GetDeviceIDIndex", "SerialNum: %s    to   ID: %d", strLocalKey.constData(), nID);
    return nID;
}
