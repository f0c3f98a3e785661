// Declarations of the camera SDK (MVCameraControl) as this library uses it.
//
// The records are laid out byte for byte as the SDK writes them; every offset the
// library reads is pinned below. The library calls the eight functions through
// ordinary dynamic linking against MVCameraControl (MVCameraControl.dll on Windows,
// libMVCameraControl.so elsewhere), so any implementation with that name and these
// calls can stand in: the vendor's, ours in sdk/camera, or a test fake.
#ifndef DEVICEENUMMNG_OUTSIDE_CAMERASDK_H
#define DEVICEENUMMNG_OUTSIDE_CAMERASDK_H

#include <stddef.h>
#ifndef __cplusplus
// A C header as the maker's is: bool (MV_CC_IsDeviceAccessible) is C's, the same byte.
#  include <stdbool.h>
#endif

#if defined(_WIN32) && defined(MV_CAMERA_SDK_EXPORTS)
// Set while building an implementation of the SDK (ours in sdk/camera, a test fake).
#  define MV_CAMERA_SDK_API __declspec(dllexport)
#  define MV_CAMERA_SDK_CALL __stdcall
#elif defined(_WIN32)
#  define MV_CAMERA_SDK_API __declspec(dllimport)
#  define MV_CAMERA_SDK_CALL __stdcall
#else
#  define MV_CAMERA_SDK_API __attribute__((visibility("default")))
#  define MV_CAMERA_SDK_CALL
#endif

// Transport layers (bits of the enumeration mask, and MV_CC_DEVICE_INFO::nTLayerType).
#define MV_GIGE_DEVICE 0x00000001u
#define MV_USB_DEVICE  0x00000004u

// Access modes.
#define MV_ACCESS_Control 3u
#define MV_ACCESS_Monitor 7u

// Success code of every function that returns a code.
#define MV_OK 0

// Largest number of devices one enumeration lists.
#define MV_MAX_DEVICE_NUM 256

// A GigE Vision camera, as discovery describes it. Addresses in host order.
typedef struct _MV_GIGE_DEVICE_INFO_
{
    unsigned int  nIpCfgOption;               // supported IP configuration
    unsigned int  nIpCfgCurrent;              // current IP configuration
    unsigned int  nCurrentIp;                 // current IPv4 address
    unsigned int  nCurrentSubNetMask;         // current subnet mask
    unsigned int  nDefaultGateway;            // default gateway
    unsigned char chManufacturerName[32];
    unsigned char chModelName[32];
    unsigned char chDeviceVersion[32];
    unsigned char chManufacturerSpecificInfo[48];
    unsigned char chSerialNumber[16];
    unsigned char chUserDefinedName[16];
    unsigned int  nNetExport;                 // host address through which the camera was found
    unsigned int  nReserved[4];
} MV_GIGE_DEVICE_INFO;

// A USB3 Vision camera.
typedef struct _MV_USB3_DEVICE_INFO_
{
    unsigned char  nCtrlInEndPoint;           // control-in endpoint; 0: not usable
    unsigned char  nCtrlOutEndPoint;
    unsigned char  nStreamEndPoint;
    unsigned char  nEventEndPoint;
    unsigned short nIdVendor;
    unsigned short nIdProduct;
    unsigned int   nDeviceNumber;
    unsigned char  chDeviceGUID[64];
    unsigned char  chVendorName[64];
    unsigned char  chModelName[64];
    unsigned char  chFamilyName[64];
    unsigned char  chDeviceVersion[64];
    unsigned char  chManufacturerName[64];
    unsigned char  chSerialNumber[64];
    unsigned char  chUserDefinedName[64];
    unsigned int   nBcdUsb;                   // USB version in BCD; 0x300 and above: USB 3
    unsigned int   nReserved[3];
} MV_USB3_DEVICE_INFO;

// One device of an enumeration: 572 bytes.
typedef struct _MV_CC_DEVICE_INFO_
{
    unsigned short nMajorVer;
    unsigned short nMinorVer;
    unsigned int   nMacAddrHigh;              // first two bytes of the MAC address, low 16 bits
    unsigned int   nMacAddrLow;               // last four bytes of the MAC address
    unsigned int   nTLayerType;               // MV_GIGE_DEVICE, MV_USB_DEVICE, ...
    unsigned int   nReserved[4];
    union
    {
        MV_GIGE_DEVICE_INFO stGigEInfo;
        MV_USB3_DEVICE_INFO stUsb3Info;
        unsigned char       chRaw[540];
    } SpecialInfo;
} MV_CC_DEVICE_INFO;

// The result of an enumeration: 2056 bytes. The pointers belong to the SDK and stay
// valid until the next enumeration.
typedef struct _MV_CC_DEVICE_INFO_LIST_
{
    unsigned int       nDeviceNum;
    MV_CC_DEVICE_INFO* pDeviceInfo[MV_MAX_DEVICE_NUM];
} MV_CC_DEVICE_INFO_LIST;

// An integer camera feature: 32 bytes.
typedef struct _MV_CC_INT_VALUE_
{
    unsigned int nCurValue;
    unsigned int nMax;
    unsigned int nMin;
    unsigned int nInc;
    unsigned int nReserved[4];
} MV_CC_INT_VALUE;

#ifdef __cplusplus
static_assert(sizeof(MV_CC_DEVICE_INFO) == 572, "MV_CC_DEVICE_INFO is 572 bytes");
static_assert(sizeof(MV_CC_DEVICE_INFO_LIST) == 2056, "MV_CC_DEVICE_INFO_LIST is 2056 bytes");
static_assert(sizeof(MV_CC_INT_VALUE) == 32, "MV_CC_INT_VALUE is 32 bytes");
static_assert(offsetof(MV_CC_INT_VALUE, nCurValue) == 0, "current value at 0");
static_assert(offsetof(MV_CC_DEVICE_INFO, nMacAddrHigh) == 4, "nMacAddrHigh at 4");
static_assert(offsetof(MV_CC_DEVICE_INFO, nMacAddrLow) == 8, "nMacAddrLow at 8");
static_assert(offsetof(MV_CC_DEVICE_INFO, nTLayerType) == 12, "nTLayerType at 12");
static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo) == 32, "transport sub-record at 32");
static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo.stGigEInfo.nCurrentIp) == 40, "GigE IP at 40");
static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo.stGigEInfo.nCurrentSubNetMask) == 44, "GigE mask at 44");
static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo.stGigEInfo.chSerialNumber) == 196, "GigE serial at 196");
static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo.stGigEInfo.chUserDefinedName) == 212, "GigE name at 212");
static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo.stGigEInfo.nNetExport) == 228, "nNetExport at 228");
static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo.stUsb3Info.nCtrlInEndPoint) == 32, "USB control-in endpoint at 32");
static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo.stUsb3Info.nDeviceNumber) == 40, "USB device number at 40");
static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo.stUsb3Info.chSerialNumber) == 428, "USB serial at 428");
static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo.stUsb3Info.chUserDefinedName) == 492, "USB name at 492");
static_assert(offsetof(MV_CC_DEVICE_INFO, SpecialInfo.stUsb3Info.nBcdUsb) == 556, "USB version at 556");
static_assert(offsetof(MV_CC_DEVICE_INFO_LIST, nDeviceNum) == 0, "device count at 0");
static_assert(offsetof(MV_CC_DEVICE_INFO_LIST, pDeviceInfo) == 8, "device pointers from 8");
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Lists the devices of the transport layers in nTLayerType. 0: count and pointers valid.
MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_EnumDevices(unsigned int nTLayerType, MV_CC_DEVICE_INFO_LIST* pstDevList);
// Creates a handle for the device; *handle must be null on entry.
MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_CreateHandleWithoutLog(void** handle, const MV_CC_DEVICE_INFO* pstDevInfo);
// Asks the device for its current information and rewrites *pstDevInfo.
MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_GetDeviceInfo(void* handle, MV_CC_DEVICE_INFO* pstDevInfo);
// True when the device can be opened in nAccessMode now; uses no handle.
MV_CAMERA_SDK_API bool MV_CAMERA_SDK_CALL MV_CC_IsDeviceAccessible(MV_CC_DEVICE_INFO* pstDevInfo, unsigned int nAccessMode);
MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_OpenDevice(void* handle, unsigned int nAccessMode, unsigned short nSwitchoverKey);
MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_GetIntValue(void* handle, const char* strKey, MV_CC_INT_VALUE* pIntValue);
MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_CloseDevice(void* handle);
MV_CAMERA_SDK_API int MV_CAMERA_SDK_CALL MV_CC_DestroyHandle(void* handle);

#ifdef __cplusplus
}
#endif

#endif
