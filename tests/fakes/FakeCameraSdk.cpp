/*
 * Answers the camera SDK's C calls from scripts that a test sets beforehand, and records what the
 * caller did. One State, reached through state(), holds the scripts, the live handles, the call
 * log and the counters behind a mutex; Known and CameraFor expect that mutex to be held already.
 * Enumeration copies the scripted records and hands out pointers into the copy. Creating a handle
 * looks up the script by the record's key and stores a copy in the handle, from which later
 * information, open and feature calls on it answer until it is destroyed.
 */
#include "FakeCameraSdk.h"
#include "FakeSdkModule.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace FakeCameraSdk {
namespace {

// What a void* handle points to. The script is copied in at creation, so a later SetCamera affects
// new handles and accessibility answers but not a handle that already exists. State::setHandles
// owns the object until MV_CC_DestroyHandle or Reset deletes it.
struct Handle
{
    std::string strKey;
    FakeCamera camera;
    bool bOpen = false;
};

struct State
{
    // Not recursive: code that holds it must not call Calls, SetCamera or another function that
    // locks it.
    std::mutex mutex;
    int nEnumCode = 0;
    std::vector<MV_CC_DEVICE_INFO> vecScripted;
    // A raw list (SetEnumRaw) reports nRawDeviceNum and has null slots where vecNull says.
    bool bRaw = false;
    unsigned int nRawDeviceNum = 0;
    std::vector<bool> vecNull;
    // Entries handed out by the last enumeration; valid until the next one.
    std::vector<MV_CC_DEVICE_INFO> vecListed;
    std::map<std::string, FakeCamera> mapCameras;
    FakeCamera defaultCamera;
    std::set<Handle*> setHandles;
    std::vector<std::string> vecCalls;
    int nMisuses = 0;
    int nEnumCalls = 0;
    // From FAKE_CAMERA_SDK_GIGE_ANSWERS: key -> answers left to MV_CC_GetDeviceInfo.
    std::map<std::string, int> mapAnswersLeft;
};

std::atomic<int> g_nEnumDelayMs{0};

void LoadEnvironmentCameras(State& s);

State& state()
{
    static State s;
    // Runs the loader once, on first use, after s is built; other threads wait for this
    // initialisation, so it takes no lock. The loader gets s as an argument because calling
    // state() from inside would re-enter the initialisation, which is undefined.
    static const bool bLoaded = (LoadEnvironmentCameras(s), true);
    (void)bLoaded;
    return s;
}

// A program run with this fake (devenum, say) cannot be scripted through the calls above:
// FAKE_CAMERA_SDK_USB_CAMERAS="SERIAL:DEVNUM:BCDHEX[,...]" lists USB cameras from the start,
// each with vendor:product 2bdf:0001 and fixed names.
// FAKE_CAMERA_SDK_GIGE_ANSWERS="IP:N[,...]": the camera at IP answers the first N requests
// for its information (MV_CC_GetDeviceInfo), then none (0: never).
// The comma-separated entries of an environment variable (none when it is not set).
std::vector<std::string> EnvironmentList(const char* szName)
{
    std::vector<std::string> entries;
    const char* szList = std::getenv(szName);
    if (!szList)
        return entries;
    const std::string list = szList;
    size_t nStart = 0;
    // An empty piece between commas is kept, but a trailing comma adds nothing: "a,,b" gives "a",
    // "" and "b", while "a," gives just "a" because nStart is then 2, the size.
    while (nStart < list.size()) {
        size_t nEnd = list.find(',', nStart);
        if (nEnd == std::string::npos)
            nEnd = list.size();
        entries.push_back(list.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return entries;
}

void LoadEnvironmentAnswers(State& s)
{
    for (const std::string& entry : EnvironmentList("FAKE_CAMERA_SDK_GIGE_ANSWERS")) {
        const size_t a = entry.find(':');
        if (a != std::string::npos)
            s.mapAnswersLeft[entry.substr(0, a)] = std::atoi(entry.substr(a + 1).c_str());
    }
}

void LoadEnvironmentCameras(State& s)
{
    LoadEnvironmentAnswers(s);
    for (const std::string& entry : EnvironmentList("FAKE_CAMERA_SDK_USB_CAMERAS")) {
        // Both colons are required, or the entry is dropped. "CAM:7:0320" gives a = 3 and b = 5:
        // serial "CAM", device number 7 and, read as hexadecimal, nBcdUsb 0x320.
        const size_t a = entry.find(':');
        const size_t b = a == std::string::npos ? a : entry.find(':', a + 1);
        if (b == std::string::npos)
            continue;
        MV_CC_DEVICE_INFO info = Usb(entry.substr(0, a).c_str(),
                                     static_cast<unsigned int>(std::strtoul(entry.substr(a + 1, b - a - 1).c_str(), nullptr, 10)),
                                     static_cast<unsigned int>(std::strtoul(entry.substr(b + 1).c_str(), nullptr, 16)));
        MV_USB3_DEVICE_INFO& u = info.SpecialInfo.stUsb3Info;
        u.nIdVendor = 0x2BDF;
        u.nIdProduct = 0x0001;
        std::strncpy(reinterpret_cast<char*>(u.chModelName), "FakeUsbCam", sizeof(u.chModelName));
        std::strncpy(reinterpret_cast<char*>(u.chManufacturerName), "FakeMaker", sizeof(u.chManufacturerName));
        std::strncpy(reinterpret_cast<char*>(u.chVendorName), "FakeVendor", sizeof(u.chVendorName));
        std::strncpy(reinterpret_cast<char*>(u.chFamilyName), "FakeFamily", sizeof(u.chFamilyName));
        s.vecScripted.push_back(info);
    }
}

std::string IpText(unsigned int nIp)
{
    return std::to_string(nIp >> 24) + "." + std::to_string((nIp >> 16) & 0xFF) + "." +
           std::to_string((nIp >> 8) & 0xFF) + "." + std::to_string(nIp & 0xFF);
}

// Returns a reference into State, to be used only while the lock is held, since a later SetCamera
// or Reset could change or remove its target.
const FakeCamera& CameraFor(State& s, const std::string& strKey)
{
    auto it = s.mapCameras.find(strKey);
    return it == s.mapCameras.end() ? s.defaultCamera : it->second;
}

Handle* Known(State& s, void* handle)
{
    Handle* h = static_cast<Handle*>(handle);
    // The pointer is looked up by value first, so one that is missing from the set counts as a
    // misuse without being read. Null counts too.
    if (!h || s.setHandles.count(h) == 0) {
        ++s.nMisuses;
        return nullptr;
    }
    return h;
}

void CopyText(unsigned char* dest, size_t width, const char* src)
{
    // Text as long as the field or longer fills it without a terminator: "ABCDE" in a field of 4
    // leaves "ABCD". Readers must bound their scan by the width, as KeyOf does with strnlen.
    std::memset(dest, 0, width);
    if (src)
        std::memcpy(dest, src, std::min(width, std::strlen(src)));
}

// Exists for its address, which lies in the module this code is built into; InUse compares that
// module with the one the SDK functions resolve to.
void Anchor() {}

} // namespace

bool InUse()
{
    return ProcessCameraSdkIsModuleOf(reinterpret_cast<const void*>(&Anchor));
}

// Deletes the handles still alive, so pointers kept from before must not be used afterwards. The
// environment is read once, by the first state() call, so cameras listed there do not return after
// a Reset.
void Reset()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (Handle* h : s.setHandles)
        delete h;
    s.setHandles.clear();
    s.nEnumCode = 0;
    s.nRawDeviceNum = 0;
    s.vecScripted.clear();
    s.vecNull.clear();
    s.bRaw = false;
    s.mapCameras.clear();
    s.defaultCamera = FakeCamera();
    s.vecCalls.clear();
    s.nMisuses = 0;
    s.nEnumCalls = 0;
    g_nEnumDelayMs.store(0);
}

void SetEnumResult(int nCode, const std::vector<MV_CC_DEVICE_INFO>& vecEntries)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.nEnumCode = nCode;
    s.vecScripted = vecEntries;
    s.vecNull.clear();
    s.bRaw = false;
}

void SetEnumRaw(int nCode, unsigned int nDeviceNum, const std::vector<MV_CC_DEVICE_INFO>& vecEntries,
                const std::vector<bool>& vecNull)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.nEnumCode = nCode;
    s.nRawDeviceNum = nDeviceNum;
    s.vecScripted = vecEntries;
    s.vecNull = vecNull;
    // Makes the flags match the entries: {true} for three entries becomes true, false, false, and
    // surplus flags are dropped.
    s.vecNull.resize(vecEntries.size(), false);
    s.bRaw = true;
}

void SetEnumDelayMs(int nMs)
{
    g_nEnumDelayMs.store(nMs);
}

void SetCamera(const std::string& strKey, const FakeCamera& camera)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.mapCameras[strKey] = camera;
}

void SetDefaultCamera(const FakeCamera& camera)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.defaultCamera = camera;
}

std::string KeyOf(const MV_CC_DEVICE_INFO& stInfo)
{
    if (stInfo.nTLayerType == MV_GIGE_DEVICE)
        return IpText(stInfo.SpecialInfo.stGigEInfo.nCurrentIp);
    const unsigned char* serial = stInfo.SpecialInfo.stUsb3Info.chSerialNumber;
    return std::string(reinterpret_cast<const char*>(serial),
                       strnlen(reinterpret_cast<const char*>(serial), sizeof(stInfo.SpecialInfo.stUsb3Info.chSerialNumber)));
}

std::vector<std::string> Calls()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.vecCalls;
}

void ClearCalls()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.vecCalls.clear();
}

int HandlesAlive()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.setHandles.size());
}

int DevicesOpen()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    int n = 0;
    for (Handle* h : s.setHandles)
        n += h->bOpen ? 1 : 0;
    return n;
}

int Misuses()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nMisuses;
}

int EnumCount()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nEnumCalls;
}

MV_CC_DEVICE_INFO GigE(unsigned int nIp, unsigned int nMacHigh, unsigned int nMacLow, unsigned int nNetExport,
                       const char* szSerial, const char* szUserName, unsigned int nMask)
{
    MV_CC_DEVICE_INFO info = {};
    info.nTLayerType = MV_GIGE_DEVICE;
    info.nMacAddrHigh = nMacHigh;
    info.nMacAddrLow = nMacLow;
    MV_GIGE_DEVICE_INFO& g = info.SpecialInfo.stGigEInfo;
    g.nCurrentIp = nIp;
    g.nCurrentSubNetMask = nMask;
    g.nNetExport = nNetExport;
    CopyText(g.chSerialNumber, sizeof(g.chSerialNumber), szSerial);
    CopyText(g.chUserDefinedName, sizeof(g.chUserDefinedName), szUserName);
    return info;
}

MV_CC_DEVICE_INFO Usb(const char* szSerial, unsigned int nDeviceNumber, unsigned int nBcdUsb,
                      unsigned char nCtrlInEndPoint, const char* szUserName)
{
    MV_CC_DEVICE_INFO info = {};
    info.nTLayerType = MV_USB_DEVICE;
    MV_USB3_DEVICE_INFO& u = info.SpecialInfo.stUsb3Info;
    u.nCtrlInEndPoint = nCtrlInEndPoint;
    u.nDeviceNumber = nDeviceNumber;
    u.nBcdUsb = nBcdUsb;
    CopyText(u.chSerialNumber, sizeof(u.chSerialNumber), szSerial);
    CopyText(u.chUserDefinedName, sizeof(u.chUserDefinedName), szUserName);
    return info;
}

unsigned int Ip(const char* szDotted)
{
    // Four decimal octets, nothing else; anything malformed gives 0 (as no address).
    unsigned int nValue = 0;
    int nOctets = 0;
    const char* p = szDotted;
    while (p && nOctets < 4) {
        if (*p < '0' || *p > '9')
            return 0;
        unsigned int nOctet = 0;
        int nDigits = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            nOctet = nOctet * 10 + static_cast<unsigned int>(*p - '0');
            // Checked at each digit, so a long run of digits cannot overflow nOctet.
            if (++nDigits > 3 || nOctet > 255)
                return 0;
        }
        nValue = (nValue << 8) | nOctet;
        ++nOctets;
        // A dot must follow each of the first three octets: "1.2.3" meets the terminator here and
        // gives 0. "1.2.3.4.5" is refused after the loop, where p stands on a dot.
        if (nOctets < 4 && *p++ != '.')
            return 0;
    }
    return p && nOctets == 4 && *p == '\0' ? nValue : 0;
}

} // namespace FakeCameraSdk

using namespace FakeCameraSdk;

extern "C" {

int MV_CC_EnumDevices(unsigned int nTLayerType, MV_CC_DEVICE_INFO_LIST* pstDevList)
{
    // Sleeps before locking, so other threads can use the fake during a slow enumeration and can
    // still change the result this one returns. The delay is atomic because it is read without the
    // lock.
    if (const int nDelay = g_nEnumDelayMs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(nDelay));
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.nEnumCalls;
    s.vecCalls.push_back("EnumDevices(" + std::to_string(nTLayerType) + ")");
    // A scripted failure returns before the caller's list or vecListed is touched, so pointers
    // from the previous successful enumeration stay valid.
    if (s.nEnumCode != 0)
        return s.nEnumCode;
    if (!pstDevList)
        return -1;
    s.vecListed.clear();
    // Raw entries pass unfiltered; otherwise an entry is listed when its layer bits overlap those
    // asked for. vecListed must be complete before addresses are taken below, since push_back may
    // move its elements.
    if (s.bRaw) {
        s.vecListed = s.vecScripted;
    } else {
        for (const MV_CC_DEVICE_INFO& e : s.vecScripted)
            if (e.nTLayerType & nTLayerType)
                s.vecListed.push_back(e);
    }
    std::memset(pstDevList, 0, sizeof(*pstDevList));
    // In raw mode the count can disagree with the slots: 300 reported for two entries fills at
    // most two pointers and leaves the others null.
    pstDevList->nDeviceNum = s.bRaw ? s.nRawDeviceNum : static_cast<unsigned int>(s.vecListed.size());
    for (size_t i = 0; i < s.vecListed.size() && i < MV_MAX_DEVICE_NUM; ++i) {
        const bool bNull = s.bRaw && i < s.vecNull.size() && s.vecNull[i];
        pstDevList->pDeviceInfo[i] = bNull ? nullptr : &s.vecListed[i];
    }
    return 0;
}

int MV_CC_CreateHandleWithoutLog(void** handle, const MV_CC_DEVICE_INFO* pstDevInfo)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!handle || !pstDevInfo)
        return -1;
    const std::string strKey = KeyOf(*pstDevInfo);
    s.vecCalls.push_back("CreateHandle(" + strKey + ")");
    const FakeCamera& camera = CameraFor(s, strKey);
    // A failing script may still hand out a handle, which counts as alive until it is destroyed.
    // With bCreateLeavesHandle false, a failure leaves *handle as the caller set it.
    if (camera.nCreateCode == 0 || camera.bCreateLeavesHandle) {
        Handle* h = new Handle;
        h->strKey = strKey;
        h->camera = camera;
        s.setHandles.insert(h);
        *handle = h;
    }
    return camera.nCreateCode;
}

int MV_CC_GetDeviceInfo(void* handle, MV_CC_DEVICE_INFO* pstDevInfo)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Handle* h = Known(s, handle);
    if (!h)
        return -1;
    s.vecCalls.push_back("GetDeviceInfo(" + h->strKey + ")");
    if (h->camera.nGetInfoCode != 0)
        return h->camera.nGetInfoCode;
    // The allowance belongs to the key, so handles to one address share it, and a scripted
    // nGetInfoCode returns above without using it up. With N = 2 the calls find 2, then 1, and the
    // third finds 0 and fails. A key not in the map has no limit.
    const auto left = s.mapAnswersLeft.find(h->strKey);
    if (left != s.mapAnswersLeft.end() && left->second-- <= 0)
        return -1;
    if (pstDevInfo && h->camera.bHasInfo)
        *pstDevInfo = h->camera.stInfo;
    return 0;
}

bool MV_CC_IsDeviceAccessible(MV_CC_DEVICE_INFO* pstDevInfo, unsigned int nAccessMode)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!pstDevInfo)
        return false;
    // Taken before the record is overwritten below; the answer comes from the current script, not
    // from a handle's copy.
    const std::string strKey = KeyOf(*pstDevInfo);
    s.vecCalls.push_back("IsDeviceAccessible(" + strKey + "," + std::to_string(nAccessMode) + ")");
    // Scribble on the caller's record, as an SDK may: the caller must pass a copy.
    std::memset(pstDevInfo->SpecialInfo.chRaw + 500, 0xA5, 8);
    return CameraFor(s, strKey).bAccessible;
}

int MV_CC_OpenDevice(void* handle, unsigned int nAccessMode, unsigned short nSwitchoverKey)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Handle* h = Known(s, handle);
    if (!h)
        return -1;
    s.vecCalls.push_back("OpenDevice(" + h->strKey + "," + std::to_string(nAccessMode) + "," +
                         std::to_string(nSwitchoverKey) + ")");
    if (h->camera.nOpenCode == 0)
        h->bOpen = true;
    return h->camera.nOpenCode;
}

int MV_CC_GetIntValue(void* handle, const char* strKey, MV_CC_INT_VALUE* pIntValue)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Handle* h = Known(s, handle);
    if (!h || !strKey || !pIntValue)
        return -1;
    s.vecCalls.push_back("GetIntValue(" + h->strKey + "," + strKey + ")");
    // Reading from a closed device is logged and fails, but is not counted as a misuse.
    if (!h->bOpen)
        return -1;
    auto it = h->camera.mapIntValues.find(strKey);
    if (it == h->camera.mapIntValues.end())
        return -1;
    // The pair holds the code, then the value: (0, 1500) succeeds with 1500, while (-5, 1500)
    // returns -5 and leaves *pIntValue alone.
    if (it->second.first != 0)
        return it->second.first;
    std::memset(pIntValue, 0, sizeof(*pIntValue));
    pIntValue->nCurValue = it->second.second;
    return 0;
}

int MV_CC_CloseDevice(void* handle)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Handle* h = Known(s, handle);
    if (!h)
        return -1;
    s.vecCalls.push_back("CloseDevice(" + h->strKey + ")");
    h->bOpen = false;
    return 0;
}

int MV_CC_DestroyHandle(void* handle)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Handle* h = Known(s, handle);
    if (!h)
        return -1;
    s.vecCalls.push_back("DestroyHandle(" + h->strKey + ")");
    // An open device is counted as a misuse, but the handle is destroyed all the same. It leaves
    // the set before deletion, since the set is what Known, Reset and the counters go by.
    if (h->bOpen)
        ++s.nMisuses;
    s.setHandles.erase(h);
    delete h;
    return 0;
}

} // extern "C"
