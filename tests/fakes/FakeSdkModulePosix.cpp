/*
 * Finds the module that provides MV_CC_EnumDevices in this process and compares its load address
 * with that of pAnchor's module.
 */
#include "FakeSdkModule.h"

#include <dlfcn.h>

namespace FakeCameraSdk {

bool ProcessCameraSdkIsModuleOf(const void* pAnchor)
{
    void* pResolved = dlsym(RTLD_DEFAULT, "MV_CC_EnumDevices");
    Dl_info resolved = {};
    Dl_info self = {};
    return pResolved && dladdr(pResolved, &resolved) != 0 && dladdr(pAnchor, &self) != 0 &&
           resolved.dli_fbase == self.dli_fbase;
}

} // namespace FakeCameraSdk
