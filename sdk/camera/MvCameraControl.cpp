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
#include "GigEDevice.h"
#include "GigEDiscovery.h"
#include "GigEProbe.h"
#include "GvcpCodec.h"
#include "GvcpSocket.h"
#include "LogSink.h"
#include "MvErrorCodes.h"
#include "UsbListing.h"

namespace {

using namespace mvgige;

// ---- enumeration -------------------------------------------------------------------

std::mutex g_enumMutex;
std::array<MV_CC_DEVICE_INFO, MV_MAX_DEVICE_NUM> g_enumRecords;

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
    unsigned int nAnswered = 0;
    if (nTLayerType & MV_GIGE_DEVICE)
        nCount = DiscoverGigE(g_enumRecords.data(), MV_MAX_DEVICE_NUM, &nAnswered);
    for (const MV_CC_DEVICE_INFO& info : usb.Take()) {
        ++nAnswered;
        if (nCount < MV_MAX_DEVICE_NUM)
            g_enumRecords[nCount++] = info;
    }
    // The list holds MV_MAX_DEVICE_NUM records: the cameras beyond are not listed, and the
    // same ones are left out in every enumeration. Said once per enumeration.
    if (nAnswered > nCount)
        LogSinkWrite(3, "MVCameraControl", "%u cameras answered, %u listed", nAnswered, nCount);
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
    MV_CC_DEVICE_INFO fresh;
    const int nCode = GigEGetDeviceInfo(pHandle->info, &fresh);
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
    return GigEIsDeviceAccessible(*pstDevInfo, nAccessMode);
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
    return GigEOpenMonitor(pHandle->info, &pHandle->device);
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
    const int nCode = GigEReadFeature(pHandle->device, pHandle->info, nRegister, &nValue);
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
