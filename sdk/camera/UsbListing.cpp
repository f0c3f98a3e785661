#include "UsbListing.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include <libudev.h>
#include <libusb.h>

#include "LogSink.h"
#include "U3vCodec.h"
#include "UsbAccessRule.h"
#include "UsbControl.h"
#include "UsbPortPath.h"
#include "UsbStrings.h"

namespace mvu3v {
namespace {

constexpr uint8_t kSubclassU3v = 0x05; // of the miscellaneous class (LIBUSB_CLASS_MISCELLANEOUS)
constexpr uint8_t kProtocolControl = 0x00, kProtocolEvent = 0x01, kProtocolStream = 0x02;
constexpr const char* kUdevRule = USB_ACCESS_RULE_PATH;

uint8_t FirstBulkEndpoint(const libusb_interface_descriptor& alt, bool bIn)
{
    for (int i = 0; i < alt.bNumEndpoints && alt.endpoint != nullptr; ++i) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[i];
        if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK &&
            ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) == bIn)
            return ep.bEndpointAddress;
    }
    return 0;
}

bool FindInterfaces(libusb_device* pDevice, U3vInterfaces* pOut)
{
    libusb_config_descriptor* pConfig = nullptr;
    if (libusb_get_active_config_descriptor(pDevice, &pConfig) != 0 &&
        libusb_get_config_descriptor(pDevice, 0, &pConfig) != 0)
        return false;
    std::unique_ptr<libusb_config_descriptor, void (*)(libusb_config_descriptor*)> config(pConfig,
                                                                                         libusb_free_config_descriptor);
    for (int i = 0; i < pConfig->bNumInterfaces && pConfig->interface != nullptr; ++i) {
        const libusb_interface& iface = pConfig->interface[i];
        if (iface.num_altsetting < 1 || iface.altsetting == nullptr)
            continue;
        const libusb_interface_descriptor& alt = iface.altsetting[0];
        if (alt.bInterfaceClass != LIBUSB_CLASS_MISCELLANEOUS || alt.bInterfaceSubClass != kSubclassU3v)
            continue;
        if (alt.bInterfaceProtocol == kProtocolControl && pOut->nControl < 0) {
            pOut->nControl = alt.bInterfaceNumber;
            pOut->nCtrlIn = FirstBulkEndpoint(alt, true);
            pOut->nCtrlOut = FirstBulkEndpoint(alt, false);
            pOut->bDeviceInfo = FindDeviceInfoStrings(alt.extra, alt.extra_length > 0 ? size_t(alt.extra_length) : 0,
                                                      &pOut->strings);
        } else if (alt.bInterfaceProtocol == kProtocolEvent && pOut->nEvent == 0) {
            pOut->nEvent = FirstBulkEndpoint(alt, true);
        } else if (alt.bInterfaceProtocol == kProtocolStream && pOut->nStream == 0) {
            pOut->nStream = FirstBulkEndpoint(alt, true);
        }
    }
    return pOut->nControl >= 0 && pOut->nCtrlIn != 0 && pOut->nCtrlOut != 0;
}

// The SDK's device number: (bus number << 8) | device address, and back.
unsigned int DeviceNumber(unsigned int nBus, unsigned int nAddress)
{
    return nBus << 8 | nAddress;
}
unsigned int DeviceNumber(libusb_device* pDevice)
{
    return DeviceNumber(libusb_get_bus_number(pDevice), libusb_get_device_address(pDevice));
}
unsigned int BusOf(unsigned int nDeviceNumber) { return nDeviceNumber >> 8; }
unsigned int AddressOf(unsigned int nDeviceNumber) { return nDeviceNumber & 0xFF; }

// Where the camera is plugged in, into the record (none where libusb does not know it).
void SetPortPath(libusb_device* pDevice, MV_USB3_DEVICE_INFO& usb)
{
    uint8_t ports[UsbPortPath::kMaxPorts];
    const int nPorts = libusb_get_port_numbers(pDevice, ports, sizeof ports);
    UsbPortPath::Set(usb, libusb_get_bus_number(pDevice), ports, nPorts > 0 ? size_t(nPorts) : 0);
}

// Device number, vendor and product, each in bits of its own (64 bits wide on every
// platform; the IDs unsigned, so that a vendor ID from 0x8000 on spreads no sign).
uint64_t CameraKey(unsigned int nDeviceNumber, uint16_t nVendor, uint16_t nProduct)
{
    return uint64_t(nDeviceNumber) << 32 | uint64_t(nVendor) << 16 | nProduct;
}

std::mutex g_warnedMutex;
std::set<uint64_t> g_warned; // cameras already reported as closed to us

// True while udev may still be applying its rules to the device (it runs, and has not
// finished with the device yet): a device node closed now may be opened in a moment, so
// that no one is told to install a rule yet. Where no udev runs, no rule will come.
bool UdevStillSetting(libusb_device* pDevice)
{
    if (::access("/run/udev/control", F_OK) != 0)
        return false;
    const std::string strSysfs = SysfsFolder(pDevice);
    udev* pUdev = udev_new();
    if (pUdev == nullptr || strSysfs.empty()) {
        if (pUdev != nullptr)
            udev_unref(pUdev);
        return false;
    }
    udev_device* pUdevDevice = udev_device_new_from_syspath(pUdev, strSysfs.c_str());
    const bool bSetting = pUdevDevice == nullptr || udev_device_get_is_initialized(pUdevDevice) <= 0;
    if (pUdevDevice != nullptr)
        udev_device_unref(pUdevDevice);
    udev_unref(pUdev);
    return bSetting;
}

void ReportNoPermission(libusb_device* pDevice, const libusb_device_descriptor& desc)
{
    const unsigned nBus = BusOf(DeviceNumber(pDevice)), nAddress = AddressOf(DeviceNumber(pDevice));
    if (UdevStillSetting(pDevice))
        return; // asked again at the next listing
    {
        std::lock_guard<std::mutex> lock(g_warnedMutex);
        if (!g_warned.insert(CameraKey(DeviceNumber(pDevice), desc.idVendor, desc.idProduct)).second)
            return;
    }
    LogSinkWrite(3, "MVCameraControl",
                 "USB3 Vision camera %04x:%04x on bus %03u device %03u is listed but cannot be opened: no permission "
                 "on /dev/bus/usb/%03u/%03u. Install the udev rule %s in /etc/udev/rules.d/ and plug the camera in "
                 "again.",
                 desc.idVendor, desc.idProduct, nBus, nAddress, nBus, nAddress, kUdevRule);
}

// ---- the libusb context ------------------------------------------------------------

// The devices that the kernel shows now, as (bus << 8 | address): the sysfs entries of USB
// devices (interfaces, whose names hold ':', left out).
bool ReadNumber(const std::string& strPath, unsigned int* pValue)
{
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr)
        return false;
    const bool bOk = std::fscanf(pFile, "%u", pValue) == 1;
    std::fclose(pFile);
    return bOk;
}

std::set<unsigned int> KernelDevices()
{
    std::set<unsigned int> devices;
    DIR* pDir = opendir("/sys/bus/usb/devices");
    if (pDir == nullptr)
        return devices;
    auto readNumber = ReadNumber;
    while (const dirent* pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] == '.' || std::strchr(pEntry->d_name, ':') != nullptr)
            continue;
        const std::string strBase = std::string("/sys/bus/usb/devices/") + pEntry->d_name + "/";
        unsigned int nBus = 0, nAddress = 0;
        if (readNumber(strBase + "busnum", &nBus) && readNumber(strBase + "devnum", &nAddress))
            devices.insert(DeviceNumber(nBus, nAddress));
    }
    closedir(pDir);
    return devices;
}

using ContextPtr = std::shared_ptr<libusb_context>;

// One libusb context for every listing and access test, made on first use and closed when
// the SDK is unloaded (a fresh context costs a whole bus scan). Where a hotplug service
// keeps the context's device list current, it always agrees with the kernel's; where none
// runs, a list that no longer matches the devices in sysfs is made afresh, so a camera
// plugged in or out is seen at the next call either way. A context being replaced lives
// on until its last user is done with it.
class SharedContext
{
public:
    ContextPtr Get(bool bRenew)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (bRenew || !m_pContext) {
            m_pContext.reset();
            libusb_context* pContext = nullptr;
            if (libusb_init(&pContext) == 0)
                m_pContext = ContextPtr(pContext, libusb_exit);
        }
        return m_pContext;
    }

private:
    std::mutex m_mutex;
    ContextPtr m_pContext;
};

SharedContext g_context;

// The devices on the bus now, over the shared context; empty when libusb cannot start.
struct DeviceList
{
    ContextPtr pContext;
    libusb_device** ppList = nullptr;
    ssize_t nDevices = 0;

    DeviceList()
    {
        for (int nTry = 0; nTry < 2; ++nTry) {
            pContext = g_context.Get(nTry > 0);
            if (!pContext)
                return;
            nDevices = libusb_get_device_list(pContext.get(), &ppList);
            if (nDevices < 0) {
                nDevices = 0;
                ppList = nullptr;
                return;
            }
            std::set<unsigned int> listed;
            for (ssize_t i = 0; i < nDevices; ++i)
                listed.insert(DeviceNumber(ppList[i]));
            if (nTry > 0 || listed == KernelDevices())
                return;
            libusb_free_device_list(ppList, 1);
            ppList = nullptr;
            nDevices = 0;
        }
    }
    ~DeviceList()
    {
        if (ppList != nullptr)
            libusb_free_device_list(ppList, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
};

// ---- claim results of the last listing -----------------------------------------------

// Whether the last listing could claim each camera's control interface, and when, so that
// an access test right after it needs no second open and claim.
struct ClaimResult
{
    UsbClock::time_point time;
    bool bFree;
    std::string strSysfs; // the device's sysfs folder
};
std::mutex g_claimsMutex;
std::map<uint64_t, ClaimResult> g_claims;

bool FreshClaimResult(uint64_t nKey, bool* pFree, std::string* pSysfs)
{
    std::lock_guard<std::mutex> lock(g_claimsMutex);
    const auto it = g_claims.find(nKey);
    if (it == g_claims.end() || UsbClock::now() - it->second.time > std::chrono::milliseconds(kClaimFreshMs))
        return false;
    *pFree = it->second.bFree;
    *pSysfs = it->second.strSysfs;
    return true;
}

// ---- opening a device -----------------------------------------------------------------

// Opens and closes of devices one at a time, when MV_USB_SERIAL_OPENS is 1: for test rigs
// whose device emulation (umockdev's preload) may route one device's requests to another
// when several are opened at once. The reads of opened cameras still run side by side.
bool SerialOpens()
{
    static const bool bSerial = [] {
        const char* pValue = std::getenv("MV_USB_SERIAL_OPENS");
        return pValue != nullptr && std::strcmp(pValue, "1") == 0;
    }();
    return bSerial;
}

std::mutex g_openMutex;

int OpenDevice(libusb_device* pDevice, libusb_device_handle** ppHandle)
{
    if (!SerialOpens())
        return libusb_open(pDevice, ppHandle);
    std::lock_guard<std::mutex> lock(g_openMutex);
    return libusb_open(pDevice, ppHandle);
}

void CloseDevice(libusb_device_handle* pHandle)
{
    if (!SerialOpens())
        return libusb_close(pHandle);
    std::lock_guard<std::mutex> lock(g_openMutex);
    libusb_close(pHandle);
}

// ---- one camera ----------------------------------------------------------------------

// The register reads of each camera listed last time, by CameraKey: the same plug of the
// same camera, since its device number changes at every plug.
std::mutex g_progressMutex;
std::map<uint64_t, RegisterProgress> g_progress;

struct Camera
{
    libusb_device* pDevice;
    libusb_device_descriptor desc;
    U3vInterfaces ifaces;
    MV_CC_DEVICE_INFO info;
    RegisterProgress progress;
    bool bGone = false;                 // unplugged during the listing: left out
    bool bFree = false;                 // its control interface could be claimed
    UsbClock::time_point claimTime;     // when the claim was refused, or released
};

// A bound kernel driver is left alone; a claim that fails means another holder (or one
// that this process may not take). Returns the libusb result of the claim (or of the
// driver query that ruled it out).
int ClaimControl(libusb_device_handle* pHandle, int nInterface)
{
    const int nDriver = libusb_kernel_driver_active(pHandle, nInterface);
    if (nDriver == 1)
        return LIBUSB_ERROR_BUSY;
    if (nDriver == LIBUSB_ERROR_NO_DEVICE)
        return nDriver;
    return libusb_claim_interface(pHandle, nInterface);
}

// Fills the camera's text fields: registers while claimed (the claim released as soon as
// they are read), string descriptors, sysfs. Register reads end at registersEnd, every
// request at listingEnd.
void FillTexts(Camera& cam, UsbClock::time_point registersEnd, UsbClock::time_point listingEnd)
{
    MV_USB3_DEVICE_INFO& usb = cam.info.SpecialInfo.stUsb3Info;
    CameraTexts texts(cam.desc, cam.ifaces, usb);
    cam.claimTime = UsbClock::now();
    libusb_device_handle* pHandle = nullptr;
    const int nOpen = OpenDevice(cam.pDevice, &pHandle);
    if (nOpen == LIBUSB_ERROR_NO_DEVICE) {
        cam.bGone = true;
        return;
    }
    if (nOpen == LIBUSB_ERROR_ACCESS)
        ReportNoPermission(cam.pDevice, cam.desc);
    if (nOpen != 0) {
        texts.ReadSysfs(cam.pDevice);
        return;
    }
    TextRead read = TextRead::Done;
    cam.claimTime = UsbClock::now();
    const int nClaim = ClaimControl(pHandle, cam.ifaces.nControl);
    if (nClaim == 0) {
        cam.bFree = true;
        const UsbClock::time_point claimEnd =
            UsbClock::now() + std::chrono::milliseconds(kClaimHoldMs - kClaimReleaseMs);
        read = texts.ReadRegisters(pHandle, cam.progress, std::min(registersEnd, claimEnd));
        libusb_release_interface(pHandle, cam.ifaces.nControl);
        cam.claimTime = UsbClock::now(); // known free until now
    } else if (nClaim == LIBUSB_ERROR_NO_DEVICE) {
        read = TextRead::Gone;
    } else {
        texts.TakeRegisters(cam.progress);
    }
    if (read == TextRead::Done)
        read = texts.ReadStringDescriptors(pHandle, listingEnd);
    CloseDevice(pHandle);
    if (read == TextRead::Gone) {
        cam.bGone = true;
        return;
    }
    texts.ReadSysfs(cam.pDevice);
}


} // namespace

std::vector<MV_CC_DEVICE_INFO> ListUsbCameras(unsigned int nMax)
{
    const UsbClock::time_point start = UsbClock::now();
    const UsbClock::time_point listingEnd = start + std::chrono::milliseconds(kListingBudgetMs);
    std::vector<Camera> cameras;
    DeviceList devices;
    for (ssize_t i = 0; i < devices.nDevices && cameras.size() < nMax; ++i) {
        Camera cam;
        cam.pDevice = devices.ppList[i];
        if (libusb_get_device_descriptor(cam.pDevice, &cam.desc) != 0 || !FindInterfaces(cam.pDevice, &cam.ifaces))
            continue;
        std::memset(&cam.info, 0, sizeof cam.info);
        cam.info.nTLayerType = MV_USB_DEVICE;
        MV_USB3_DEVICE_INFO& usb = cam.info.SpecialInfo.stUsb3Info;
        usb.nCtrlInEndPoint = cam.ifaces.nCtrlIn;
        usb.nCtrlOutEndPoint = cam.ifaces.nCtrlOut;
        usb.nStreamEndPoint = cam.ifaces.nStream;
        usb.nEventEndPoint = cam.ifaces.nEvent;
        usb.nIdVendor = cam.desc.idVendor;
        usb.nIdProduct = cam.desc.idProduct;
        usb.nDeviceNumber = DeviceNumber(cam.pDevice);
        usb.nBcdUsb = cam.desc.bcdUSB;
        SetPortPath(cam.pDevice, usb);
        cameras.push_back(cam);
    }
    {
        std::lock_guard<std::mutex> lock(g_progressMutex);
        for (Camera& cam : cameras) {
            const MV_USB3_DEVICE_INFO& usb = cam.info.SpecialInfo.stUsb3Info;
            const auto it = g_progress.find(CameraKey(usb.nDeviceNumber, usb.nIdVendor, usb.nIdProduct));
            if (it != g_progress.end())
                cam.progress = std::move(it->second);
        }
        g_progress.clear(); // cameras no longer listed are forgotten
    }

    // The strings of each camera are read by one of a few threads, so that cameras slow
    // to answer wait side by side rather than one after another. Each camera has a budget
    // for its register reads, which also leaves the string descriptors time before the
    // listing's own end. The caller's thread works too, so the listing ends even if no
    // thread can be started.
    std::atomic<size_t> nNext{0};
    auto work = [&] {
        for (size_t i = nNext++; i < cameras.size(); i = nNext++) {
            const UsbClock::time_point registersEnd =
                std::min(UsbClock::now() + std::chrono::milliseconds(kCameraBudgetMs),
                         listingEnd - std::chrono::milliseconds(kDescriptorReserveMs));
            FillTexts(cameras[i], registersEnd, listingEnd);
        }
    };
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < std::min(cameras.size(), kMaxListingThreads); ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& t : helpers)
        t.join();

    std::vector<MV_CC_DEVICE_INFO> records;
    records.reserve(cameras.size());
    {
        std::lock_guard<std::mutex> lock(g_progressMutex);
        for (Camera& cam : cameras) {
            const MV_USB3_DEVICE_INFO& usb = cam.info.SpecialInfo.stUsb3Info;
            if (!cam.bGone)
                g_progress[CameraKey(usb.nDeviceNumber, usb.nIdVendor, usb.nIdProduct)] = std::move(cam.progress);
        }
    }
    {
        std::lock_guard<std::mutex> lock(g_claimsMutex);
        g_claims.clear();
        for (const Camera& cam : cameras) {
            if (cam.bGone)
                continue;
            const MV_USB3_DEVICE_INFO& usb = cam.info.SpecialInfo.stUsb3Info;
            g_claims[CameraKey(usb.nDeviceNumber, usb.nIdVendor, usb.nIdProduct)] = {cam.claimTime, cam.bFree,
                                                                                     SysfsFolder(cam.pDevice)};
            records.push_back(cam.info);
        }
    }
    std::sort(records.begin(), records.end(), [](const MV_CC_DEVICE_INFO& a, const MV_CC_DEVICE_INFO& b) {
        return a.SpecialInfo.stUsb3Info.nDeviceNumber < b.SpecialInfo.stUsb3Info.nDeviceNumber;
    });
    return records;
}

bool IsUsbCameraFree(const MV_CC_DEVICE_INFO& info)
{
    const MV_USB3_DEVICE_INFO& usb = info.SpecialInfo.stUsb3Info;
    if (BusOf(usb.nDeviceNumber) == 0 || AddressOf(usb.nDeviceNumber) == 0 || usb.nDeviceNumber > 0xFFFF)
        return false;
    bool bFree = false;
    std::string strSysfs;
    if (FreshClaimResult(CameraKey(usb.nDeviceNumber, usb.nIdVendor, usb.nIdProduct), &bFree, &strSysfs) &&
        !strSysfs.empty()) {
        // Still plugged in: the port it was listed on still holds a device of its address.
        unsigned int nAddress = 0;
        return bFree && ReadNumber(strSysfs + "/devnum", &nAddress) && nAddress == AddressOf(usb.nDeviceNumber);
    }
    bFree = false;
    DeviceList devices;
    for (ssize_t i = 0; i < devices.nDevices; ++i) {
        libusb_device* pDevice = devices.ppList[i];
        libusb_device_descriptor desc;
        U3vInterfaces ifaces;
        if (DeviceNumber(pDevice) != usb.nDeviceNumber || libusb_get_device_descriptor(pDevice, &desc) != 0 ||
            desc.idVendor != usb.nIdVendor || desc.idProduct != usb.nIdProduct || !FindInterfaces(pDevice, &ifaces))
            continue;
        libusb_device_handle* pHandle = nullptr;
        if (OpenDevice(pDevice, &pHandle) != 0)
            return false;
        if (ClaimControl(pHandle, ifaces.nControl) == 0) {
            libusb_release_interface(pHandle, ifaces.nControl);
            bFree = true;
        }
        CloseDevice(pHandle);
        return bFree;
    }
    return false;
}

UsbListingTask::UsbListingTask(bool bRun, unsigned int nMax) : m_bRun(bRun), m_nMax(nMax)
{
    if (!m_bRun)
        return;
    try {
        m_thread = std::thread([this] {
            try {
                m_records = ListUsbCameras(m_nMax);
            } catch (const std::exception&) {
                m_records.clear(); // out of memory: no USB camera this time, GigE unharmed
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: Take lists in the caller's thread.
    }
}

UsbListingTask::~UsbListingTask()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<MV_CC_DEVICE_INFO> UsbListingTask::Take()
{
    if (!m_bRun)
        return {};
    if (m_thread.joinable())
        m_thread.join();
    else
        try {
            m_records = ListUsbCameras(m_nMax);
        } catch (const std::exception&) {
            m_records.clear();
        }
    m_bRun = false;
    return std::move(m_records);
}

} // namespace mvu3v
