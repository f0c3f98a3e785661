// Whether this host can take control of a camera now, and if not, why.
#include "QEnumMngThread.h"

#include "SdkHandle.h"

namespace {

// Values of StructDeviceInfo::nAccessStatus.
constexpr unsigned int kStatusOtherTransport = 0;
constexpr unsigned int kGigEAccessible = 1;
constexpr unsigned int kGigETaken = 2;
constexpr unsigned int kGigEOutsideSubnet = 3;
constexpr unsigned int kGigEMulticast = 5;
constexpr unsigned int kUsb3Accessible = 7;
constexpr unsigned int kUsb3Taken = 8;
constexpr unsigned int kUsb3NoDeviceNumber = 10;
constexpr unsigned int kUsb2Accessible = 11;
constexpr unsigned int kUsb2Taken = 12;
constexpr unsigned int kUsb2NoDeviceNumber = 14;

constexpr unsigned int kFirstUsb3Version = 0x300;

// Asks the SDK whether the camera can be opened for control. The SDK may write into the
// record it is given, so it gets a copy.
bool IsAccessibleForControl(const MV_CC_DEVICE_INFO& stDevInfo)
{
    MV_CC_DEVICE_INFO stCopy = stDevInfo;
    return MV_CC_IsDeviceAccessible(&stCopy, MV_ACCESS_Control);
}

} // namespace

unsigned int QEnumMngThread::GetDeviceAccessStatus(StructDeviceInfo& stDeviceInfo)
{
    if (stDeviceInfo.nTLayerType == MV_GIGE_DEVICE) {
        if (!IsSameSubnet(stDeviceInfo) && !stDeviceInfo.bRemoteDevice)
            return kGigEOutsideSubnet;
        if (IsAccessibleForControl(stDeviceInfo.stDevInfo))
            return kGigEAccessible;
        return IsMulticastStream(stDeviceInfo) ? kGigEMulticast : kGigETaken;
    }
    if (stDeviceInfo.nTLayerType == MV_USB_DEVICE) {
        const MV_USB3_DEVICE_INFO& stUsb = stDeviceInfo.stDevInfo.SpecialInfo.stUsb3Info;
        const bool bUsb3 = stUsb.nBcdUsb >= kFirstUsb3Version;
        if (stUsb.nDeviceNumber == 0)
            return bUsb3 ? kUsb3NoDeviceNumber : kUsb2NoDeviceNumber;
        if (IsAccessibleForControl(stDeviceInfo.stDevInfo))
            return bUsb3 ? kUsb3Accessible : kUsb2Accessible;
        return bUsb3 ? kUsb3Taken : kUsb2Taken;
    }
    return kStatusOtherTransport;
}

// The camera is in the subnet of the host interface that reaches it; without a known host
// interface, the camera's own mask and the address it was found through are the reference.
bool QEnumMngThread::IsSameSubnet(const StructDeviceInfo& stDeviceInfo) const
{
    const MV_GIGE_DEVICE_INFO& stGigE = stDeviceInfo.stDevInfo.SpecialInfo.stGigEInfo;
    const StructHostNetInfo& stHost = stDeviceInfo.stHostNetInfo;
    const unsigned int nReference = stHost.bHostNetFound ? stHost.nHostIp : stGigE.nNetExport;
    const unsigned int nMask = stHost.bHostNetFound ? stHost.nHostMask : stGigE.nCurrentSubNetMask;
    return (stGigE.nCurrentIp & nMask) == (nReference & nMask);
}

// Opens the camera in monitor mode and reads where it streams. Each value is stored in the
// record as soon as it has been read. True when the stream goes to an IPv4 multicast group.
bool QEnumMngThread::IsMulticastStream(StructDeviceInfo& stDeviceInfo)
{
    SdkHandle handle;
    if (handle.Create(stDeviceInfo.stDevInfo) != MV_OK)
        return false;
    if (handle.Open(MV_ACCESS_Monitor, 0) != MV_OK)
        return false;

    MV_CC_INT_VALUE stValue = {};
    if (MV_CC_GetIntValue(handle.Get(), "GevSCDA", &stValue) != MV_OK)
        return false;
    stDeviceInfo.nGevSCDA = stValue.nCurValue;

    stValue = MV_CC_INT_VALUE();
    if (MV_CC_GetIntValue(handle.Get(), "GevSCPHostPort", &stValue) != MV_OK)
        return false;
    stDeviceInfo.nGevSCPHostPort = stValue.nCurValue;

    const unsigned int nFirstOctet = stDeviceInfo.nGevSCDA >> 24;
    return nFirstOctet >= 224 && nFirstOctet <= 239;
}
