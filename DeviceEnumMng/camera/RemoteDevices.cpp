// Devices that the application adds itself, and forgetting a device by its ID.
#include "QEnumMngThread.h"

#include "SdkHandle.h"

namespace {

void RemoveFirstWithID(QVector<StructDeviceInfo>& vecDevices, long nDeviceID)
{
    for (int nIndex = 0; nIndex < vecDevices.size(); ++nIndex) {
        if (vecDevices.at(nIndex).nDeviceID == nDeviceID) {
            vecDevices.remove(nIndex);
            return;
        }
    }
}

} // namespace

// Tracks the GigE camera at the record's address. The camera there is asked first: a
// known GigE device at that address whose hardware address is the one that answered is
// that camera, keeps its ID and nothing changes. (Another device may have claimed the
// address in a discovery answer on a local link, and cameras fresh from the factory share
// one address: the address alone does not tell which camera it is.) Otherwise, on success
// the caller's record is completed (information, ID, remote flag, host interface, access
// status), the device is appended to the added devices and reported by SigNewDevice
// before this returns. -1 when the camera cannot be reached; the caller's record is then untouched.
// SigNewDevice is emitted after m_mutexDevices is released, so a slot may call back in.
long QEnumMngThread::AddRemoteDevice(StructDeviceInfo& stDeviceInfo)
{
    StructDeviceInfo stAdded;
    {
        std::lock_guard<std::mutex> lock(m_mutexDevices);
        const unsigned int nAddress = stDeviceInfo.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp;
        stAdded = stDeviceInfo;
        if (!ReadDeviceInfoFromCamera(stAdded.stDevInfo, stAdded.stDevInfo))
            return -1;
        for (const QVector<StructDeviceInfo>* pList : {&m_vecDevices, &m_vecRemoteDevices}) {
            for (const StructDeviceInfo& stKnown : *pList) {
                if (stKnown.nTLayerType == MV_GIGE_DEVICE &&
                    stKnown.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp == nAddress &&
                    stKnown.stDevInfo.nMacAddrHigh == stAdded.stDevInfo.nMacAddrHigh &&
                    stKnown.stDevInfo.nMacAddrLow == stAdded.stDevInfo.nMacAddrLow)
                    return stKnown.nDeviceID;
            }
        }

        stAdded.nDeviceID = GetDeviceIDIndex(stAdded.stDevInfo);
        stAdded.bRemoteDevice = true;
        // The interface the answer came through, as for a camera that discovery finds, so
        // that the record says through which link the camera is reached. Without one the
        // record keeps the group it came with.
        const StructHostNetInfo stHost = GetHostNetInfo(stAdded.stDevInfo);
        if (stHost.bHostNetFound)
            stAdded.stHostNetInfo = stHost;
        stAdded.nAccessStatus = GetDeviceAccessStatus(stAdded);
        m_vecRemoteDevices.append(stAdded);
    }
    stDeviceInfo = stAdded;
    emit SigNewDevice(MakePayload(stAdded));
    return stAdded.nDeviceID;
}

// Removes the first device with this ID from the found devices and from the added ones.
// The ID stays reserved for its camera.
void QEnumMngThread::deleteDevice(long nDeviceID)
{
    std::lock_guard<std::mutex> lock(m_mutexDevices);
    RemoveFirstWithID(m_vecDevices, nDeviceID);
    RemoveFirstWithID(m_vecRemoteDevices, nDeviceID);
}
