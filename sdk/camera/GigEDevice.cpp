#include "GigEDevice.h"

#include "GigEProbe.h"
#include "GvcpCodec.h"
#include "MvErrorCodes.h"

namespace mvgige {
namespace {

int ToCode(Exchange result)
{
    switch (result) {
    case Exchange::Ok: return MV_OK;
    case Exchange::Timeout: return MV_ERR_TIMEOUT;
    case Exchange::DeviceStatus: return MV_ERR_DEVICE_STATUS;
    case Exchange::NetworkError: return MV_ERR_NETWORK;
    }
    return MV_ERR_NETWORK;
}

// Connects *pSocket to the camera at the record's current IP, out of the interface that
// holds the record's host address (nNetExport) where one does, else as the routing table
// says: MV_OK, or MV_ERR_INVALID_PARAMETER for an address that may not be asked, or
// MV_ERR_NETWORK.
int ConnectToCamera(const MV_CC_DEVICE_INFO& info, UdpSocket* pSocket)
{
    const uint32_t nIp = info.SpecialInfo.stGigEInfo.nCurrentIp;
    if (!IsUnicastAddress(nIp))
        return MV_ERR_INVALID_PARAMETER;
    InterfaceAddress via;
    const bool bVia = InterfaceOfAddress(info.SpecialInfo.stGigEInfo.nNetExport, &via);
    return pSocket->OpenConnected(nIp, bVia ? &via : nullptr) ? MV_OK : MV_ERR_NETWORK;
}

// The enumeration's probe result for the record's camera, behind its host address.
ProbeState LookUpProbeFor(const MV_CC_DEVICE_INFO& info, ProbeResult* pResult)
{
    return LookUpProbe(info.SpecialInfo.stGigEInfo.nNetExport, info.SpecialInfo.stGigEInfo.nCurrentIp, pResult);
}

int GigEReadRegister(UdpSocket& device, uint32_t nRegister, uint32_t* pValue)
{
    const uint16_t nId = NextRequestId();
    const ReadRegRequest request = MakeReadReg(nId, nRegister);
    return ToCode(Transact(device, request.data(), request.size(),
                           [&](const uint8_t* p, size_t n) { return ParseReadRegAck(p, n, nId, pValue); }));
}

} // namespace

bool IsGigERecord(const MV_CC_DEVICE_INFO& info)
{
    return info.nTLayerType == MV_GIGE_DEVICE || info.nTLayerType == 0;
}

int GigEReadFeature(UdpSocket& device, const MV_CC_DEVICE_INFO& info, uint32_t nRegister, uint32_t* pValue)
{
    ProbeResult probe;
    if (LookUpProbeFor(info, &probe) == ProbeState::Answered) {
        if (nRegister == kRegStreamDestination && probe.bDestination) {
            *pValue = probe.nDestination;
            return MV_OK;
        }
        if (nRegister == kRegStreamPort && probe.bPort) {
            *pValue = probe.nPort;
            return MV_OK;
        }
    }
    return GigEReadRegister(device, nRegister, pValue);
}

int GigEGetDeviceInfo(const MV_CC_DEVICE_INFO& info, MV_CC_DEVICE_INFO* pFresh)
{
    const uint32_t nAsked = info.SpecialInfo.stGigEInfo.nCurrentIp;
    UdpSocket socket;
    const int nConnect = ConnectToCamera(info, &socket);
    if (nConnect != MV_OK)
        return nConnect;
    // A camera that answered none of this enumeration's reads is not asked again.
    if (LookUpProbeFor(info, nullptr) == ProbeState::Unreachable)
        return MV_ERR_TIMEOUT;
    const uint32_t nLocalIp = socket.LocalIp();
    const uint16_t nId = NextRequestId();
    const DiscoveryRequest request = MakeDiscovery(nId, false);
    MV_CC_DEVICE_INFO fresh;
    const int nCode = ToCode(Transact(socket, request.data(), request.size(), [&](const uint8_t* p, size_t n) {
        return ParseDiscoveryAck(p, n, nId, nLocalIp, &fresh);
    }));
    if (nCode != MV_OK)
        return nCode;
    // The camera may claim another address than the one that reaches it (address
    // translation, or a wrong answer): the record keeps the one that was asked.
    fresh.SpecialInfo.stGigEInfo.nCurrentIp = nAsked;
    *pFresh = fresh;
    return MV_OK;
}

bool GigEIsDeviceAccessible(const MV_CC_DEVICE_INFO& info, unsigned int nAccessMode)
{
    if (nAccessMode != MV_ACCESS_Control && nAccessMode != MV_ACCESS_Monitor)
        return false;
    uint32_t nPrivilege = 0;
    ProbeResult probe;
    switch (LookUpProbeFor(info, &probe)) {
    case ProbeState::Unreachable:
        return false;
    case ProbeState::Answered:
        if (nAccessMode == MV_ACCESS_Monitor)
            return true;
        if (probe.bPrivilege)
            return probe.nPrivilege == 0;
        break; // refused or not read: asked below
    case ProbeState::Unknown:
        break;
    }
    UdpSocket socket;
    if (ConnectToCamera(info, &socket) != MV_OK || GigEReadRegister(socket, kRegControlPrivilege, &nPrivilege) != MV_OK)
        return false;
    if (nAccessMode == MV_ACCESS_Control)
        return nPrivilege == 0;
    return true; // monitor: anyone may read while another host holds control
}

int GigEOpenMonitor(const MV_CC_DEVICE_INFO& info, UdpSocket* pDevice)
{
    UdpSocket socket;
    const int nConnect = ConnectToCamera(info, &socket);
    if (nConnect != MV_OK)
        return nConnect;
    const ProbeState state = LookUpProbeFor(info, nullptr);
    if (state == ProbeState::Unreachable)
        return MV_ERR_TIMEOUT;
    if (state == ProbeState::Unknown) {
        // Monitor access takes no privilege: the camera only has to answer a read.
        uint32_t nPrivilege = 0;
        const int nCode = GigEReadRegister(socket, kRegControlPrivilege, &nPrivilege);
        if (nCode != MV_OK)
            return nCode;
    }
    *pDevice = std::move(socket);
    return MV_OK;
}

} // namespace mvgige
