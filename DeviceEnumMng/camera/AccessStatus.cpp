// Whether this host can take control of a camera now, and if not, why.
#include "QEnumMngThread.h"

#include "SdkHandle.h"
#include "transport/Transport.h"

// The steps of the probe that reach the camera, for the rule of the record's transport.
class QEnumMngThreadProbe final : public Transport::AccessProbe
{
public:
    explicit QEnumMngThreadProbe(QEnumMngThread& worker) : m_worker(worker) {}
    bool IsSameSubnet(const StructDeviceInfo& dev) const override { return m_worker.IsSameSubnet(dev); }
    // The SDK may write into the record it is given, so it gets a copy.
    bool IsAccessibleForControl(const MV_CC_DEVICE_INFO& stDevInfo) const override
    {
        MV_CC_DEVICE_INFO stCopy = stDevInfo;
        return MV_CC_IsDeviceAccessible(&stCopy, MV_ACCESS_Control);
    }
    bool IsMulticastStream(StructDeviceInfo& dev) const override { return m_worker.IsMulticastStream(dev); }

private:
    QEnumMngThread& m_worker;
};

// The rule of the record's own transport (nTLayerType of the record, not of stDevInfo)
// decides; a transport that the table does not know is not probed (status 0).
unsigned int QEnumMngThread::GetDeviceAccessStatus(StructDeviceInfo& stDeviceInfo)
{
    return Transport::Of(stDeviceInfo.nTLayerType).AccessStatus(stDeviceInfo, QEnumMngThreadProbe(*this));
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
