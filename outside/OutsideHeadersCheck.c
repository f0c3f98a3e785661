/* The camera SDK's and the log library's declarations compiled as C (C11, no extensions):
 * a C application, or the C header of a maker's SDK beside ours, sees the same calls and
 * the same record layout as the library. Compiles to nothing. */
#include "CameraSdk.h"
#include "LogSink.h"

_Static_assert(sizeof(MV_CC_DEVICE_INFO) == 572, "MV_CC_DEVICE_INFO is 572 bytes");
_Static_assert(sizeof(MV_CC_DEVICE_INFO_LIST) == 2056, "MV_CC_DEVICE_INFO_LIST is 2056 bytes");
_Static_assert(sizeof(MV_CC_INT_VALUE) == 32, "MV_CC_INT_VALUE is 32 bytes");
_Static_assert(offsetof(MV_CC_DEVICE_INFO, nTLayerType) == 12, "nTLayerType at 12");
_Static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo) == 32, "transport sub-record at 32");
_Static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo.stGigEInfo.nNetExport) == 228, "nNetExport at 228");
_Static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo.stUsb3Info.nBcdUsb) == 556, "USB version at 556");
_Static_assert(offsetof(MV_CC_DEVICE_INFO_LIST, pDeviceInfo) == 8, "device pointers from 8");
/* The C++ library reads the answer of MV_CC_IsDeviceAccessible as a one-byte bool. */
_Static_assert(sizeof(bool) == 1, "bool is one byte, as in C++");

/* The functions' C types, as the library calls them. */
typedef int(MV_CAMERA_SDK_CALL* EnumDevicesFn)(unsigned int, MV_CC_DEVICE_INFO_LIST*);
typedef bool(MV_CAMERA_SDK_CALL* IsDeviceAccessibleFn)(MV_CC_DEVICE_INFO*, unsigned int);
typedef int(MV_CAMERA_SDK_CALL* GetIntValueFn)(void*, const char*, MV_CC_INT_VALUE*);
typedef void (*LogSinkWriteFn)(int, const char*, const char*, ...);
_Static_assert(_Generic(&MV_CC_EnumDevices, EnumDevicesFn: 1, default: 0), "MV_CC_EnumDevices");
_Static_assert(_Generic(&MV_CC_IsDeviceAccessible, IsDeviceAccessibleFn: 1, default: 0), "MV_CC_IsDeviceAccessible");
_Static_assert(_Generic(&MV_CC_GetIntValue, GetIntValueFn: 1, default: 0), "MV_CC_GetIntValue");
_Static_assert(_Generic(&LogSinkWrite, LogSinkWriteFn: 1, default: 0), "LogSinkWrite");
