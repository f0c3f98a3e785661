// A scriptable camera SDK for tests. Built as libMVCameraControl.so in a folder of its
// own; a test that links it directly puts it in place of the real SDK for the library.
//
// Cameras are scripted by key: a GigE record by its current IP address, any other by
// the text at its USB3 serial-number place. A camera without a script gets the defaults
// of FakeCamera. All functions are safe from several threads.
#ifndef DEVICEENUMMNG_TESTS_FAKECAMERASDK_H
#define DEVICEENUMMNG_TESTS_FAKECAMERASDK_H

#include <map>
#include <string>
#include <vector>

#include "CameraSdk.h"

namespace FakeCameraSdk {

struct FakeCamera
{
    int nCreateCode = 0;             // result of MV_CC_CreateHandleWithoutLog
    bool bCreateLeavesHandle = true; // on a failing create, still hand out a handle
    int nGetInfoCode = 0;            // result of MV_CC_GetDeviceInfo
    bool bHasInfo = false;           // on success, write stInfo (else leave the record)
    MV_CC_DEVICE_INFO stInfo = {};
    bool bAccessible = true;         // answer of MV_CC_IsDeviceAccessible
    int nOpenCode = 0;               // result of MV_CC_OpenDevice
    // Integer features: key -> (code, value). A key not listed fails with -1.
    std::map<std::string, std::pair<int, unsigned int>> mapIntValues;
};

// True when the camera SDK functions that the process resolves (and so the library calls)
// are this fake's: a cycle with any other SDK would run real discovery.
bool InUse();

// A process that cannot call these (a program run with the fake in front of the SDK) lists
// USB cameras from FAKE_CAMERA_SDK_USB_CAMERAS="SERIAL:DEVNUM:BCDHEX[,...]" until a Reset.

// Forgets every script, counter and call; enumeration then succeeds with no device.
void Reset();

// The next enumerations return this code and these entries.
void SetEnumResult(int nCode, const std::vector<MV_CC_DEVICE_INFO>& vecEntries);
// Raw form for malformed lists: nDeviceNum as given (may exceed 256) and one pointer per
// slot, null where bNull[i] is true. Slots past the vector stay null.
void SetEnumRaw(int nCode, unsigned int nDeviceNum, const std::vector<MV_CC_DEVICE_INFO>& vecEntries,
                const std::vector<bool>& vecNull);

// Every enumeration sleeps this long first (outside the fake's lock), to make cycles slow.
void SetEnumDelayMs(int nMs);

void SetCamera(const std::string& strKey, const FakeCamera& camera);
void SetDefaultCamera(const FakeCamera& camera);
// Key under which a record is scripted.
std::string KeyOf(const MV_CC_DEVICE_INFO& stInfo);

// Every call since the last Reset, one text each, e.g. "EnumDevices(5)",
// "CreateHandle(192.0.2.10)", "GetDeviceInfo(192.0.2.10)", "IsDeviceAccessible(192.0.2.10,3)",
// "OpenDevice(192.0.2.10,7,0)", "GetIntValue(192.0.2.10,GevSCDA)", "CloseDevice(192.0.2.10)",
// "DestroyHandle(192.0.2.10)".
std::vector<std::string> Calls();
void ClearCalls();
int HandlesAlive();
int DevicesOpen();
// Misuse seen: a handle destroyed while its device was open, or an unknown handle used.
int Misuses();
int EnumCount();

// Builders for entries.
MV_CC_DEVICE_INFO GigE(unsigned int nIp, unsigned int nMacHigh, unsigned int nMacLow, unsigned int nNetExport,
                       const char* szSerial = "", const char* szUserName = "", unsigned int nMask = 0xFFFFFF00u);
MV_CC_DEVICE_INFO Usb(const char* szSerial, unsigned int nDeviceNumber = 1, unsigned int nBcdUsb = 0x300,
                      unsigned char nCtrlInEndPoint = 1, const char* szUserName = "");
unsigned int Ip(const char* szDotted);

} // namespace FakeCameraSdk

#endif
