// Turns the SDK's device list of this cycle into device records.
#include "QEnumMngThread.h"

#include <algorithm>
#include <cstring>

#include "CameraLog.h"
#include "SdkFields.h"
#include "transport/Transport.h"

using CameraFields::FieldBytes;

// Builds one record per listed camera, in the SDK's order: every entry is logged, an entry
// that its transport cannot use (a USB3 entry without a control-in endpoint) is left out,
// and an entry for a camera already built (for USB3: the same device number listed again)
// is dropped in favour of the first one. Records of a transport reached through a host
// interface (GigE) get that interface. The entry's line has two forms: GigE's, and the
// USB3 one for every other transport.
void QEnumMngThread::GenerateDevicesInfo(QVector<StructDeviceInfo>& vecDevices)
{
    for (unsigned int nIndex = 0; nIndex < CameraFields::ListedDeviceCount(m_stDeviceList); ++nIndex) {
        const MV_CC_DEVICE_INFO* pEntry = m_stDeviceList.pDeviceInfo[nIndex];
        if (!pEntry)
            continue;
        MV_CC_DEVICE_INFO stEntry;
        std::memcpy(&stEntry, pEntry, sizeof(stEntry));

        if (stEntry.nTLayerType == MV_GIGE_DEVICE) {
            const MV_GIGE_DEVICE_INFO& stGigE = stEntry.SpecialInfo.stGigEInfo;
            const std::string strName = FieldBytes(stGigE.chUserDefinedName);
            CAMERA_LOG("QEnumMngThread::GenerateDevicesInfo", "[GIgE]%s(nMacAddrHigh[%u] nMacAddrLow [%u] nNetPort[%u]),", strName.c_str(), stEntry.nMacAddrHigh, stEntry.nMacAddrLow, stGigE.nNetExport);
        } else {
            const MV_USB3_DEVICE_INFO& stUsb = stEntry.SpecialInfo.stUsb3Info;
            const std::string strName = FieldBytes(stUsb.chUserDefinedName);
            const std::string strSerial = FieldBytes(stUsb.chSerialNumber);
            CAMERA_LOG("QEnumMngThread::GenerateDevicesInfo", "[U3V]%s(chSerialNumber[%s])", strName.c_str(), strSerial.c_str());
        }

        const Transport::Row& transport = Transport::Of(stEntry.nTLayerType);
        if (!transport.IsUsable(stEntry))
            continue;

        StructDeviceInfo stDevice;
        stDevice.nTLayerType = stEntry.nTLayerType;
        stDevice.stDevInfo = stEntry;

        // The transport says whether two records of one enumeration that are the same
        // camera are one device listed twice (USB3: one device number) or two cameras.
        const bool bBuilt = std::any_of(vecDevices.cbegin(), vecDevices.cend(), [&](const StructDeviceInfo& stBuilt) {
            return IsSameDevice(stDevice, stBuilt) && transport.IsListedTwice(stDevice.stDevInfo, stBuilt.stDevInfo);
        });
        if (bBuilt)
            continue;

        if (transport.bHostInterface)
            stDevice.stHostNetInfo = GetHostNetInfo(stEntry);
        vecDevices.append(stDevice);
    }
}

// The host interface whose IPv4 address is the one the camera was found through; the
// first match in interface order wins. Without a match the default group is returned.
StructHostNetInfo QEnumMngThread::GetHostNetInfo(const MV_CC_DEVICE_INFO& stDevInfo) const
{
    StructHostNetInfo stHost;
    const unsigned int nNetExport = stDevInfo.SpecialInfo.stGigEInfo.nNetExport;
    for (const StructNetWork& stNetWork : m_vecNetWorks) {
        for (const StructAddressEntry& stAddress : stNetWork.vecAddress) {
            if (stAddress.nIp == nNetExport) {
                stHost.bHostNetFound = true;
                // The name as the network pass reported it, so that an application can
                // show the interface without looking it up among the interfaces.
                stHost.strHostNetName = stNetWork.strNetWorkName;
                stHost.strHostDescription = stNetWork.strDescription;
                stHost.strHostMacAddress = stNetWork.strMacAddress;
                stHost.nHostIp = stAddress.nIp;
                stHost.nHostMask = stAddress.nNetmask;
                stHost.nHostBroadcast = stAddress.nBroadcast;
                return stHost;
            }
        }
    }
    return stHost;
}
