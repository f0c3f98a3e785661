#include "FakeSdkModule.h"

#include <windows.h>

namespace FakeCameraSdk {

// A process has one module of a given file name: the library's imports of
// MVCameraControl.dll go to whichever was loaded under that name.
bool ProcessCameraSdkIsModuleOf(const void* pAnchor)
{
    const HMODULE hLoaded = GetModuleHandleW(L"MVCameraControl.dll");
    HMODULE hSelf = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(pAnchor), &hSelf))
        return false;
    return hLoaded != nullptr && hLoaded == hSelf;
}

} // namespace FakeCameraSdk
