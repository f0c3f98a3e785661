// Which camera a record stands for, and the device IDs that stay with a camera for the
// life of the worker.
#include "QEnumMngThread.h"

#include "CameraLog.h"
#include "SdkFields.h"

using CameraFields::FieldText;
using CameraFields::FieldUtf8;

namespace {

// The text shown in the log line of a new ID: the serial number, and for GigE the MAC
// address halves and the host address it was found through, all without separators.
// Different cameras can show the same text (serial "SIM0001" with MAC high 0x025E and
// serial "SIM000160" with MAC high 0x0006), so it only names the key.
QString ShownKey(const MV_CC_DEVICE_INFO& stDevInfo)
{
    if (stDevInfo.nTLayerType == MV_GIGE_DEVICE) {
        const MV_GIGE_DEVICE_INFO& stGigE = stDevInfo.SpecialInfo.stGigEInfo;
        return FieldUtf8(stGigE.chSerialNumber) + QString::number(stDevInfo.nMacAddrHigh) +
               QString::number(stDevInfo.nMacAddrLow) + QString::number(stGigE.nNetExport);
    }
    return FieldUtf8(stDevInfo.SpecialInfo.stUsb3Info.chSerialNumber);
}

// The key a camera is numbered under. It holds each part once, in a form that can be read
// back: the transport, for GigE the MAC halves and the host address, each in decimal and
// ended by ':', then the serial number's bytes one character each (Latin-1, so two
// serials that differ in any byte, valid UTF-8 or not, give different keys). The serial
// comes last and the numbers hold no ':', so different tuples never give the same key.
QString DeviceKey(const MV_CC_DEVICE_INFO& stDevInfo, bool bByDeviceNumber)
{
    // A USB3 camera that its serial alone does not tell apart: '#' and its device number
    // after the transport (no other key has '#' there).
    QString strKey = QString::number(stDevInfo.nTLayerType) +
                     (bByDeviceNumber && stDevInfo.nTLayerType == MV_USB_DEVICE
                          ? QLatin1Char('#') + QString::number(stDevInfo.SpecialInfo.stUsb3Info.nDeviceNumber)
                          : QString()) +
                     QLatin1Char(':');
    std::string strSerial;
    if (stDevInfo.nTLayerType == MV_GIGE_DEVICE) {
        const MV_GIGE_DEVICE_INFO& stGigE = stDevInfo.SpecialInfo.stGigEInfo;
        strKey += QString::number(stDevInfo.nMacAddrHigh) + QLatin1Char(':') + QString::number(stDevInfo.nMacAddrLow) +
                  QLatin1Char(':') + QString::number(stGigE.nNetExport) + QLatin1Char(':');
        strSerial = FieldText(stGigE.chSerialNumber);
    } else {
        strSerial = FieldText(stDevInfo.SpecialInfo.stUsb3Info.chSerialNumber);
    }
    return strKey + QString::fromLatin1(strSerial.data(), static_cast<int>(strSerial.size()));
}

} // namespace

// GigE cameras are told apart by MAC address and the host address they were found
// through (so one camera seen through two interfaces counts twice), USB3 cameras by
// serial number, or where the serial is empty by device number; a record of any other
// transport is never the same as another.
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
        const MV_USB3_DEVICE_INFO& stUsbA = stInfoA.SpecialInfo.stUsb3Info;
        const MV_USB3_DEVICE_INFO& stUsbB = stInfoB.SpecialInfo.stUsb3Info;
        const std::string strSerial = FieldText(stUsbA.chSerialNumber);
        return strSerial == FieldText(stUsbB.chSerialNumber) &&
               (!strSerial.empty() || stUsbA.nDeviceNumber == stUsbB.nDeviceNumber);
    }
    return false;
}

namespace {

// How many USB3 records of the list have this serial number.
int UsbSerialCount(const QVector<StructDeviceInfo>& vecList, const std::string& strSerial)
{
    int nCount = 0;
    for (const StructDeviceInfo& stListed : vecList)
        nCount += stListed.stDevInfo.nTLayerType == MV_USB_DEVICE &&
                  FieldText(stListed.stDevInfo.SpecialInfo.stUsb3Info.chSerialNumber) == strSerial;
    return nCount;
}

} // namespace

// A USB3 camera whose serial is unique in both enumerations is found by serial (so it
// keeps its ID on another port); where either enumeration holds its serial more than once
// (or the serial is empty), the device number must match too. Other transports as
// IsSameDevice.
const StructDeviceInfo* QEnumMngThread::FindSameCamera(const QVector<StructDeviceInfo>& vecList,
                                                       const StructDeviceInfo& stDevice,
                                                       const QVector<StructDeviceInfo>& vecOwn) const
{
    if (stDevice.stDevInfo.nTLayerType != MV_USB_DEVICE)
        return FindSameDevice(vecList, stDevice);
    const MV_USB3_DEVICE_INFO& stUsb = stDevice.stDevInfo.SpecialInfo.stUsb3Info;
    const std::string strSerial = FieldText(stUsb.chSerialNumber);
    const bool bBySerial = UsbSerialCount(vecList, strSerial) == 1 && UsbSerialCount(vecOwn, strSerial) == 1;
    for (const StructDeviceInfo& stListed : vecList) {
        if (IsSameDevice(stDevice, stListed) &&
            (bBySerial || stListed.stDevInfo.SpecialInfo.stUsb3Info.nDeviceNumber == stUsb.nDeviceNumber))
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

// Returns the ID of the camera's key, giving a new key the next free ID; bByDeviceNumber:
// a USB3 camera whose serial does not tell it apart, numbered by device number too.
// Callers hold m_mutexDevices.
int QEnumMngThread::GetDeviceIDIndex(const MV_CC_DEVICE_INFO& stDevInfo, bool bByDeviceNumber)
{
    const QString strKey = DeviceKey(stDevInfo, bByDeviceNumber);
    const auto it = m_mapSerialToID.constFind(strKey);
    if (it != m_mapSerialToID.constEnd())
        return it.value();

    const int nID = m_mapSerialToID.size();
    m_mapSerialToID.insert(strKey, nID);
    const QByteArray strLocalKey = ShownKey(stDevInfo).toLocal8Bit();
    CAMERA_LOG("QEnumMngThread::GetDeviceIDIndex", "SerialNum: %s    to   ID: %d", strLocalKey.constData(), nID);
    return nID;
}
