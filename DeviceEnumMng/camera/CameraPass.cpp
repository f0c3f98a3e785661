// The camera pass of a cycle: enumerate, build records, report new, still present and
// vanished cameras, then refresh the devices that the application added.
#include "QEnumMngThread.h"

#include "CameraLog.h"
#include "SdkFields.h"
#include "SdkHandle.h"
#include "transport/Transport.h"

using CameraFields::FieldBytes;

// Runs on the worker thread with m_mutexDevices held (see run).
void QEnumMngThread::EnumDevices()
{
    const unsigned int nMask = m_nEnumDeviceType.load();
    if (MV_CC_EnumDevices(nMask, &m_stDeviceList) != MV_OK)
        return;
    CAMERA_LOG("QEnumMngThread::EnumDevices", "MV_CC_EnumDevices Number: %d", static_cast<int>(CameraFields::ListedDeviceCount(m_stDeviceList)));

    QVector<StructDeviceInfo> vecFound;
    GenerateDevicesInfo(vecFound);

    // Match every camera of this cycle with the last cycle's and with the added devices.
    // Only the ID is taken over from a match; everything else is this cycle's.
    for (int nIndex = 0; nIndex < vecFound.size(); ++nIndex) {
        StructDeviceInfo stWork = vecFound.at(nIndex);
        // The first entry of the list that is this camera gives it its ID; the camera is
        // probed again and reported as updated. A camera both found before and added by
        // the application is matched in both lists, so it is reported twice.
        auto takeOverFrom = [&](const QVector<StructDeviceInfo>& vecList) {
            const StructDeviceInfo* pKnown = FindSameCamera(vecList, stWork, vecFound);
            if (!pKnown)
                return false;
            stWork.nDeviceID = pKnown->nDeviceID;
            stWork.nAccessStatus = GetDeviceAccessStatus(stWork);
            vecFound[nIndex] = stWork;
            emit SigUpdateDeviceInfo(MakePayload(stWork));
            return true;
        };
        const bool bKnown = takeOverFrom(m_vecDevices);
        const bool bRemote = takeOverFrom(m_vecRemoteDevices);
        if (bKnown || bRemote)
            continue;

        // A camera that its identity does not tell apart in this enumeration (a USB3
        // camera whose serial is empty or shared) is numbered by more, so that two such
        // cameras never share an ID.
        const bool bByDeviceNumber = Transport::Of(stWork.stDevInfo.nTLayerType).IsNumberedApart(stWork, vecFound);
        stWork.nDeviceID = GetDeviceIDIndex(stWork.stDevInfo, bByDeviceNumber);
        stWork.nAccessStatus = GetDeviceAccessStatus(stWork);
        vecFound[nIndex] = stWork;
        // The new-device line exists for GigE cameras only.
        if (stWork.nTLayerType == MV_GIGE_DEVICE) {
            const MV_GIGE_DEVICE_INFO& stGigE = stWork.stDevInfo.SpecialInfo.stGigEInfo;
            const std::string strName = FieldBytes(stGigE.chUserDefinedName);
            CAMERA_LOG("QEnumMngThread::EnumDevices", "NewDevice[%s]:nMacAddrHigh [%u] nMacAddrLow [%u] nNetExport[%u]", strName.c_str(), stWork.stDevInfo.nMacAddrHigh, stWork.stDevInfo.nMacAddrLow, stGigE.nNetExport);
        }
        emit SigNewDevice(MakePayload(stWork));
    }

    // Cameras of the last cycle that this cycle did not find, as they were stored.
    for (const StructDeviceInfo& stKnown : qAsConst(m_vecDevices)) {
        if (!FindSameCamera(vecFound, stKnown, m_vecDevices))
            emit SigDeleteDevice(MakePayload(stKnown));
    }

    m_vecDevices = vecFound;

    // Devices added by the application, which enumeration may not find: ask each one for
    // its information. One that cannot be reached is reported gone but kept for later
    // cycles.
    for (int nIndex = 0; nIndex < m_vecRemoteDevices.size(); ++nIndex) {
        StructDeviceInfo stRemote = m_vecRemoteDevices.at(nIndex);
        if (ReadDeviceInfoFromCamera(stRemote.stDevInfo, stRemote.stDevInfo)) {
            const StructHostNetInfo stHost = GetHostNetInfo(stRemote.stDevInfo);
            if (stHost.bHostNetFound)
                stRemote.stHostNetInfo = stHost;
            stRemote.nAccessStatus = GetDeviceAccessStatus(stRemote);
            m_vecRemoteDevices[nIndex] = stRemote;
            emit SigUpdateDeviceInfo(MakePayload(stRemote));
        } else {
            emit SigDeleteDevice(MakePayload(stRemote));
        }
    }
}
