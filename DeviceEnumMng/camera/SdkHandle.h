// Ownership of one camera SDK handle: the handle is destroyed on every path, and a device
// opened through it is closed before that.
#ifndef DEVICEENUMMNG_CAMERA_SDKHANDLE_H
#define DEVICEENUMMNG_CAMERA_SDKHANDLE_H

#include "CameraSdk.h"

class SdkHandle
{
public:
    SdkHandle() = default;
    SdkHandle(const SdkHandle&) = delete;
    SdkHandle& operator=(const SdkHandle&) = delete;
    ~SdkHandle() { Destroy(); }

    // Creates a handle for the device. The SDK may hand out a handle even when it reports
    // failure; that handle is owned here as well and destroyed like any other.
    int Create(const MV_CC_DEVICE_INFO& stDevInfo) { return MV_CC_CreateHandleWithoutLog(&m_pHandle, &stDevInfo); }

    bool IsNull() const { return m_pHandle == nullptr; }
    void* Get() const { return m_pHandle; }

    int Open(unsigned int nAccessMode, unsigned short nSwitchoverKey)
    {
        const int nCode = MV_CC_OpenDevice(m_pHandle, nAccessMode, nSwitchoverKey);
        m_bOpen = (nCode == MV_OK);
        return nCode;
    }

    void Close()
    {
        if (m_bOpen) {
            MV_CC_CloseDevice(m_pHandle);
            m_bOpen = false;
        }
    }

    void Destroy()
    {
        Close();
        if (m_pHandle) {
            MV_CC_DestroyHandle(m_pHandle);
            m_pHandle = nullptr;
        }
    }

private:
    void* m_pHandle = nullptr;
    bool m_bOpen = false;
};

// Asks the camera described by stDevInfo for its current information: create a handle,
// get the information, destroy the handle. Only whether a handle was handed out decides
// whether the information is asked for. On success stFresh holds the camera's record; on
// failure stFresh is left as it was, whatever the SDK wrote into its own buffer.
inline bool ReadDeviceInfoFromCamera(const MV_CC_DEVICE_INFO& stDevInfo, MV_CC_DEVICE_INFO& stFresh)
{
    SdkHandle handle;
    handle.Create(stDevInfo);
    if (handle.IsNull())
        return false;
    MV_CC_DEVICE_INFO stRead = stDevInfo;
    const int nCode = MV_CC_GetDeviceInfo(handle.Get(), &stRead);
    handle.Destroy();
    if (nCode != MV_OK)
        return false;
    stFresh = stRead;
    return true;
}

#endif
