// Which module the process's camera SDK functions come from (FakeSdkModulePosix.cpp,
// FakeSdkModuleWin.cpp; the build picks one).
#ifndef DEVICEENUMMNG_TESTS_FAKESDKMODULE_H
#define DEVICEENUMMNG_TESTS_FAKESDKMODULE_H

namespace FakeCameraSdk {

// True when MV_CC_EnumDevices, as the process resolves it for the library, lies in the
// same module (shared library, DLL) as pAnchor.
bool ProcessCameraSdkIsModuleOf(const void* pAnchor);

} // namespace FakeCameraSdk

#endif
