// The eight camera SDK functions, for GigE Vision cameras over UDP; USB3 Vision cameras
// are listed and tested for access by UsbListing.
//
// Enumeration keeps its records in one list owned here; the pointers it hands out stay
// valid until the next enumeration. A handle is a registered object that holds a copy of
// its device record and, while the device is open, a socket connected to the camera.
// Handles are looked up in a registry, so an unknown or destroyed handle is refused, and
// a handle in use by one thread stays alive until that call ends even if another thread
// destroys it.
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CameraSdk.h"
#include "DiscoveryWait.h"
#include "GvcpCodec.h"
#include "GvcpSocket.h"
#include "MvErrorCodes.h"
#include "UsbListing.h"

namespace {

using namespace mvgige;

// ---- enumeration -------------------------------------------------------------------

std::mutex g_enumMutex;
std::array<MV_CC_DEVICE_INFO, MV_MAX_DEVICE_NUM> g_enumRecords;

bool SameCamera(const MV_CC_DEVICE_INFO& a, const MV_CC_DEVICE_INFO& b)
{
    return a.nMacAddrHigh == b.nMacAddrHigh && a.nMacAddrLow == b.nMacAddrLow &&
           a.SpecialInfo.stGigEInfo.nCurrentIp == b.SpecialInfo.stGigEInfo.nCurrentIp &&
           a.SpecialInfo.stGigEInfo.nNetExport == b.SpecialInfo.stGigEInfo.nNetExport;
}

// The interface address a broadcast answer belongs to: of the addresses on the interface
// it arrived on, the one whose subnet holds the camera, else the first. 0: none.
uint32_t AddressForBroadcastAnswer(const std::vector<InterfaceAddress>& bound, unsigned nIfIndex, uint32_t nCameraIp)
{
    uint32_t nFirst = 0;
    for (const InterfaceAddress& a : bound) {
        if (a.nIfIndex == 0 || a.nIfIndex != nIfIndex)
            continue;
        if ((a.nIp & a.nMask) == (nCameraIp & a.nMask))
            return a.nIp;
        if (nFirst == 0)
            nFirst = a.nIp;
    }
    return nFirst;
}

// One broadcast discovery on every interface address; answers go into g_enumRecords.
//
// Devices answer to the sender's address, or by broadcast when they cannot (a camera in
// another subnet without a route back). So every socket is bound to one interface
// address, all of them to the same port where possible, and one more socket bound to the
// limited broadcast address and that port receives the broadcast answers, each with the
// interface it arrived on.
unsigned int DiscoverGigE()
{
    const std::vector<InterfaceAddress> addresses = ListInterfaceAddresses();
    std::vector<UdpSocket> sockets;
    std::vector<InterfaceAddress> bound;       // address of each socket
    std::vector<InterfaceAddress> sharedPort;  // addresses whose socket uses nPort
    sockets.reserve(addresses.size() + 1);
    uint16_t nPort = 0;
    for (const InterfaceAddress& address : addresses) {
        UdpSocket socket;
        const bool bShared = nPort != 0 && socket.OpenBroadcast(address.nIp, nPort);
        if (!bShared && !socket.OpenBroadcast(address.nIp))
            continue;
        if (nPort == 0)
            nPort = socket.LocalPort();
        if (bShared || socket.LocalPort() == nPort)
            sharedPort.push_back(address);
        sockets.push_back(std::move(socket));
        bound.push_back(address);
    }
    if (sockets.empty())
        return 0;
    const size_t nAddressSockets = sockets.size();
    UdpSocket receiver;
    if (nPort != 0 && receiver.OpenBroadcastReceiver(nPort))
        sockets.push_back(std::move(receiver));

    const uint16_t nId = NextRequestId();
    const DiscoveryRequest request = MakeDiscovery(nId, true);
    std::vector<UdpSocket*> pointers;
    std::vector<uint32_t> localIps; // by index into pointers; 0 for the broadcast receiver
    for (size_t i = 0; i < sockets.size(); ++i) {
        if (i < nAddressSockets && !sockets[i].Send(request.data(), request.size(), 0xFFFFFFFFu))
            continue; // this address could not send: its answers are not awaited
        pointers.push_back(&sockets[i]);
        localIps.push_back(i < nAddressSockets ? bound[i].nIp : 0);
    }

    unsigned int nCount = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DiscoveryWaitMs());
    ReceiveUntil(pointers, deadline, [&](size_t nSocket, const uint8_t* pData, size_t nSize, unsigned nIfIndex) {
        if (nCount >= MV_MAX_DEVICE_NUM)
            return;
        MV_CC_DEVICE_INFO info;
        if (ParseDiscoveryAck(pData, nSize, nId, localIps[nSocket], &info) != AckCheck::Ok)
            return;
        if (localIps[nSocket] == 0) {
            const uint32_t nLocal =
                AddressForBroadcastAnswer(sharedPort, nIfIndex, info.SpecialInfo.stGigEInfo.nCurrentIp);
            if (nLocal == 0)
                return; // arrived where no discovery of ours was sent
            info.SpecialInfo.stGigEInfo.nNetExport = nLocal;
        }
        for (unsigned int i = 0; i < nCount; ++i) {
            if (SameCamera(g_enumRecords[i], info))
                return; // the same answer twice on one interface
        }
        g_enumRecords[nCount++] = info;
    });
    return nCount;
}

// ---- handles -----------------------------------------------------------------------

struct Handle
{
    std::mutex mutex;            // one call at a time on a handle
    MV_CC_DEVICE_INFO info{};    // the record the handle was created for, as last refreshed
    UdpSocket device;            // open only between OpenDevice and CloseDevice
};

std::mutex g_handlesMutex;
std::map<void*, std::shared_ptr<Handle>> g_handles;

std::shared_ptr<Handle> FindHandle(void* pHandle)
{
    if (pHandle == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    const auto it = g_handles.find(pHandle);
    return it == g_handles.end() ? nullptr : it->second;
}

// Transport types a handle can serve: GigE, or unset (a record filled in by hand with
// just the camera's address).
bool IsGigERecord(const MV_CC_DEVICE_INFO& info)
{
    return info.nTLayerType == MV_GIGE_DEVICE || info.nTLayerType == 0;
}

// A unicast address that may be asked: not 0, not broadcast, not multicast.
bool IsUnicast(uint32_t nIp)
{
    const uint32_t nFirstOctet = nIp >> 24;
    return nIp != 0 && nIp != 0xFFFFFFFFu && !(nFirstOctet >= 224 && nFirstOctet <= 239);
}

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

int ReadRegister(UdpSocket& socket, uint32_t nAddress, uint32_t* pValue)
{
    const uint16_t nId = NextRequestId();
    const ReadRegRequest request = MakeReadReg(nId, nAddress);
    return ToCode(Transact(socket, request.data(), request.size(),
                           [&](const uint8_t* p, size_t n) { return ParseReadRegAck(p, n, nId, pValue); }));
}

// Connects *pSocket to the camera at the record's current IP: MV_OK, or
// MV_ERR_INVALID_PARAMETER for an address that may not be asked, or MV_ERR_NETWORK.
int ConnectToCamera(const MV_CC_DEVICE_INFO& info, UdpSocket* pSocket)
{
    const uint32_t nIp = info.SpecialInfo.stGigEInfo.nCurrentIp;
    if (!IsUnicast(nIp))
        return MV_ERR_INVALID_PARAMETER;
    return pSocket->OpenConnected(nIp) ? MV_OK : MV_ERR_NETWORK;
}

} // namespace

extern "C" {

MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_EnumDevices(unsigned int nTLayerType, MV_CC_DEVICE_INFO_LIST* pstDevList)
{
    if (pstDevList == nullptr)
        return MV_ERR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_enumMutex);
    // The USB listing runs on a thread of its own while GigE discovery waits; a failure of
    // either gives no device of that transport and leaves the other's alone.
    mvu3v::UsbListingTask usb((nTLayerType & MV_USB_DEVICE) != 0, MV_MAX_DEVICE_NUM);
    unsigned int nCount = 0;
    if (nTLayerType & MV_GIGE_DEVICE)
        nCount = DiscoverGigE();
    for (const MV_CC_DEVICE_INFO& info : usb.Take()) {
        if (nCount < MV_MAX_DEVICE_NUM)
            g_enumRecords[nCount++] = info;
    }
    // Other bits are ignored.
    pstDevList->nDeviceNum = nCount;
    for (unsigned int i = 0; i < MV_MAX_DEVICE_NUM; ++i)
        pstDevList->pDeviceInfo[i] = i < nCount ? &g_enumRecords[i] : nullptr;
    return MV_OK;
}

MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_CreateHandleWithoutLog(void** handle, const MV_CC_DEVICE_INFO* pstDevInfo)
{
    if (handle == nullptr || *handle != nullptr || pstDevInfo == nullptr)
        return MV_ERR_INVALID_PARAMETER;
    if (!IsGigERecord(*pstDevInfo))
        return MV_ERR_NOT_SUPPORTED;
    std::shared_ptr<Handle> pNew;
    try {
        pNew = std::make_shared<Handle>();
        pNew->info = *pstDevInfo;
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        g_handles.emplace(pNew.get(), pNew);
    } catch (...) {
        return MV_ERR_NO_RESOURCE;
    }
    *handle = pNew.get();
    return MV_OK;
}

MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_GetDeviceInfo(void* handle, MV_CC_DEVICE_INFO* pstDevInfo)
{
    const std::shared_ptr<Handle> pHandle = FindHandle(handle);
    if (!pHandle)
        return MV_ERR_INVALID_HANDLE;
    if (pstDevInfo == nullptr)
        return MV_ERR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(pHandle->mutex);
    // Unicast discovery: the camera answers from its own address; the local address of
    // the connected socket is the one that reaches it.
    UdpSocket socket;
    const int nConnect = ConnectToCamera(pHandle->info, &socket);
    if (nConnect != MV_OK)
        return nConnect;
    const uint32_t nLocalIp = socket.LocalIp();
    const uint16_t nId = NextRequestId();
    const DiscoveryRequest request = MakeDiscovery(nId, false);
    MV_CC_DEVICE_INFO fresh;
    const int nCode = ToCode(Transact(socket, request.data(), request.size(), [&](const uint8_t* p, size_t n) {
        return ParseDiscoveryAck(p, n, nId, nLocalIp, &fresh);
    }));
    if (nCode != MV_OK)
        return nCode;
    pHandle->info = fresh;
    *pstDevInfo = fresh;
    return MV_OK;
}

MV_CAMERA_SDK_API bool MV_CAMERA_SDK_CALL MV_CC_IsDeviceAccessible(MV_CC_DEVICE_INFO* pstDevInfo, unsigned int nAccessMode)
{
    if (pstDevInfo != nullptr && pstDevInfo->nTLayerType == MV_USB_DEVICE)
        return nAccessMode == MV_ACCESS_Control && mvu3v::IsUsbCameraFree(*pstDevInfo);
    if (pstDevInfo == nullptr || !IsGigERecord(*pstDevInfo))
        return false;
    UdpSocket socket;
    uint32_t nPrivilege = 0;
    if (ConnectToCamera(*pstDevInfo, &socket) != MV_OK ||
        ReadRegister(socket, kRegControlPrivilege, &nPrivilege) != MV_OK)
        return false;
    if (nAccessMode == MV_ACCESS_Control)
        return nPrivilege == 0;
    return nAccessMode == MV_ACCESS_Monitor; // anyone may read while another host holds control
}

MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_OpenDevice(void* handle, unsigned int nAccessMode, unsigned short nSwitchoverKey)
{
    (void)nSwitchoverKey; // only used by the switchover access modes, which are not offered
    const std::shared_ptr<Handle> pHandle = FindHandle(handle);
    if (!pHandle)
        return MV_ERR_INVALID_HANDLE;
    if (nAccessMode != MV_ACCESS_Monitor)
        return MV_ERR_NOT_SUPPORTED;
    std::lock_guard<std::mutex> lock(pHandle->mutex);
    if (pHandle->device.IsOpen())
        return MV_ERR_CALL_ORDER;
    UdpSocket socket;
    const int nConnect = ConnectToCamera(pHandle->info, &socket);
    if (nConnect != MV_OK)
        return nConnect;
    // Monitor access takes no privilege: the camera only has to answer a read.
    uint32_t nPrivilege = 0;
    const int nCode = ReadRegister(socket, kRegControlPrivilege, &nPrivilege);
    if (nCode != MV_OK)
        return nCode;
    pHandle->device = std::move(socket);
    return MV_OK;
}

MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_GetIntValue(void* handle, const char* strKey, MV_CC_INT_VALUE* pIntValue)
{
    const std::shared_ptr<Handle> pHandle = FindHandle(handle);
    if (!pHandle)
        return MV_ERR_INVALID_HANDLE;
    if (strKey == nullptr || pIntValue == nullptr)
        return MV_ERR_INVALID_PARAMETER;
    uint32_t nRegister = 0;
    uint32_t nMask = 0xFFFFFFFFu;
    if (std::strcmp(strKey, "GevSCDA") == 0) {
        nRegister = kRegStreamDestination;
    } else if (std::strcmp(strKey, "GevSCPHostPort") == 0) {
        nRegister = kRegStreamPort;
        nMask = 0xFFFFu;
    } else {
        return MV_ERR_NOT_SUPPORTED;
    }
    std::lock_guard<std::mutex> lock(pHandle->mutex);
    if (!pHandle->device.IsOpen())
        return MV_ERR_CALL_ORDER;
    uint32_t nValue = 0;
    const int nCode = ReadRegister(pHandle->device, nRegister, &nValue);
    if (nCode != MV_OK)
        return nCode;
    std::memset(pIntValue, 0, sizeof *pIntValue);
    pIntValue->nCurValue = nValue & nMask;
    pIntValue->nMin = 0;
    pIntValue->nMax = nMask;
    pIntValue->nInc = 1;
    return MV_OK;
}

MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_CloseDevice(void* handle)
{
    const std::shared_ptr<Handle> pHandle = FindHandle(handle);
    if (!pHandle)
        return MV_ERR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(pHandle->mutex);
    if (!pHandle->device.IsOpen())
        return MV_ERR_CALL_ORDER;
    pHandle->device.Close();
    return MV_OK;
}

MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_DestroyHandle(void* handle)
{
    std::shared_ptr<Handle> pHandle;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        const auto it = handle == nullptr ? g_handles.end() : g_handles.find(handle);
        if (it == g_handles.end())
            return MV_ERR_INVALID_HANDLE;
        pHandle = std::move(it->second);
        g_handles.erase(it);
    }
    // An open device is closed with the handle; a call still running on another thread
    // keeps the object until it returns.
    std::lock_guard<std::mutex> lock(pHandle->mutex);
    pHandle->device.Close();
    return MV_OK;
}

} // extern "C"
