#include "UsbListing.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include <libusb.h>

#include "LogSink.h"
#include "U3vCodec.h"
#include "UsbControl.h"

namespace mvu3v {
namespace {

constexpr uint8_t kClassMisc = 0xEF;
constexpr uint8_t kSubclassU3v = 0x05;
constexpr uint8_t kProtocolControl = 0x00, kProtocolEvent = 0x01, kProtocolStream = 0x02;
constexpr unsigned int kStringTimeoutMs = 200;
constexpr const char* kUdevRule = "tools/udev/69-usb3vision.rules";
constexpr size_t kMaxListingThreads = 8; // threads reading cameras' strings at once

// The camera's interfaces as its active configuration describes them.
struct U3vInterfaces
{
    int nControl = -1;
    uint8_t nCtrlIn = 0, nCtrlOut = 0, nEvent = 0, nStream = 0;
    bool bDeviceInfo = false;
    DeviceInfoStrings strings;
};

uint8_t FirstBulkEndpoint(const libusb_interface_descriptor& alt, bool bIn)
{
    for (int i = 0; i < alt.bNumEndpoints && alt.endpoint != nullptr; ++i) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[i];
        if ((ep.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_BULK && ((ep.bEndpointAddress & 0x80) != 0) == bIn)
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
        if (alt.bInterfaceClass != kClassMisc || alt.bInterfaceSubClass != kSubclassU3v)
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

unsigned int DeviceNumber(libusb_device* pDevice)
{
    return (unsigned(libusb_get_bus_number(pDevice)) << 8) | libusb_get_device_address(pDevice);
}

// One text field of the record, where it comes from in the bootstrap registers (0: not
// there) and which string descriptor stands in for it.
struct TextField
{
    unsigned char* pField;
    uint64_t nRegister;
    uint8_t nStringIndex;
};

std::vector<TextField> TextFields(MV_USB3_DEVICE_INFO& usb, const U3vInterfaces& ifaces,
                                  const libusb_device_descriptor& desc)
{
    const DeviceInfoStrings& s = ifaces.strings;
    const bool bInfo = ifaces.bDeviceInfo;
    return {
        {usb.chDeviceGUID, 0, s.iDeviceGuid},
        {usb.chVendorName, kRegManufacturerName, bInfo ? s.iVendorName : desc.iManufacturer},
        {usb.chModelName, kRegModelName, bInfo ? s.iModelName : desc.iProduct},
        {usb.chFamilyName, kRegFamilyName, s.iFamilyName},
        {usb.chDeviceVersion, kRegDeviceVersion, s.iDeviceVersion},
        {usb.chManufacturerName, kRegManufacturerInfo, s.iManufacturerInfo},
        {usb.chSerialNumber, kRegSerialNumber, bInfo ? s.iSerialNumber : desc.iSerialNumber},
        {usb.chUserDefinedName, kRegUserDefinedName, s.iUserDefinedName},
    };
}

constexpr size_t kTextWidth = sizeof(MV_USB3_DEVICE_INFO::chSerialNumber);

// Reads the bootstrap strings over the control protocol; returns which fields were filled.
// A camera that does not answer at all costs one wait: the first failure to get any
// answer ends the reads.
std::vector<bool> ReadRegisters(libusb_device_handle* pHandle, const U3vInterfaces& ifaces,
                                std::vector<TextField>& fields)
{
    std::vector<bool> filled(fields.size(), false);
    UsbControlChannel channel(pHandle, ifaces.nCtrlIn, ifaces.nCtrlOut);
    uint8_t time[4];
    const UsbExchange first = channel.ReadMemory(kRegMaxResponseTime, sizeof time, time);
    if (first == UsbExchange::Timeout || first == UsbExchange::IoError)
        return filled;
    if (first == UsbExchange::Ok)
        channel.SetResponseTimeMs(uint32_t(time[0]) | uint32_t(time[1]) << 8 | uint32_t(time[2]) << 16 |
                                  uint32_t(time[3]) << 24);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].nRegister == 0)
            continue;
        uint8_t text[kBootstrapStringSize];
        const UsbExchange result = channel.ReadMemory(fields[i].nRegister, kBootstrapStringSize, text);
        if (result == UsbExchange::Ok) {
            CopyText(fields[i].pField, kTextWidth, text, sizeof text);
            filled[i] = true;
        } else if (result != UsbExchange::DeviceStatus) {
            break;
        }
    }
    return filled;
}

// Fills the fields not filled yet from the USB string descriptors. Reading them needs no
// claim: another process may hold the camera.
void ReadStringDescriptors(libusb_device_handle* pHandle, std::vector<TextField>& fields,
                           const std::vector<bool>& filled)
{
    uint8_t buffer[255];
    const int nLangs = libusb_control_transfer(pHandle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                               LIBUSB_DT_STRING << 8, 0, buffer, sizeof buffer, kStringTimeoutMs);
    if (nLangs < 4 || buffer[1] != LIBUSB_DT_STRING)
        return;
    const uint16_t nLang = uint16_t(buffer[2] | buffer[3] << 8);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (filled[i] || fields[i].nStringIndex == 0)
            continue;
        const int n = libusb_control_transfer(pHandle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                              uint16_t(LIBUSB_DT_STRING << 8 | fields[i].nStringIndex), nLang, buffer,
                                              sizeof buffer, kStringTimeoutMs);
        if (n == LIBUSB_ERROR_TIMEOUT || n == LIBUSB_ERROR_NO_DEVICE)
            return; // a device that does not answer costs one wait
        if (n > 0)
            DecodeStringDescriptor(buffer, size_t(n), fields[i].pField, kTextWidth);
    }
}

std::mutex g_warnedMutex;
std::set<uint64_t> g_warned; // cameras already reported as closed to us

void ReportNoPermission(libusb_device* pDevice, const libusb_device_descriptor& desc)
{
    const unsigned nBus = libusb_get_bus_number(pDevice), nAddress = libusb_get_device_address(pDevice);
    {
        std::lock_guard<std::mutex> lock(g_warnedMutex);
        // Device number, vendor and product, each in bits of its own (64 bits wide on every
        // platform; the IDs unsigned, so that a vendor ID from 0x8000 on spreads no sign).
        const uint64_t nKey = uint64_t(DeviceNumber(pDevice)) << 32 | uint64_t(desc.idVendor) << 16 | desc.idProduct;
        if (!g_warned.insert(nKey).second)
            return;
    }
    LogSinkWrite(3, "MVCameraControl",
                 "USB3 Vision camera %04x:%04x on bus %03u device %03u is listed but cannot be opened: no permission "
                 "on /dev/bus/usb/%03u/%03u. Install the udev rule %s in /etc/udev/rules.d/ and plug the camera in "
                 "again.",
                 desc.idVendor, desc.idProduct, nBus, nAddress, nBus, nAddress, kUdevRule);
}

// Without access to the device node, the strings that the kernel read when the camera
// was plugged in (its sysfs attributes "manufacturer", "product" and "serial", readable
// by anyone) still tell the camera apart.
void ReadSysfsStrings(libusb_device* pDevice, MV_USB3_DEVICE_INFO& usb)
{
    uint8_t ports[8];
    const int nPorts = libusb_get_port_numbers(pDevice, ports, sizeof ports);
    if (nPorts <= 0)
        return;
    std::string strPath = "/sys/bus/usb/devices/" + std::to_string(libusb_get_bus_number(pDevice)) + "-";
    for (int i = 0; i < nPorts; ++i)
        strPath += (i > 0 ? "." : "") + std::to_string(ports[i]);
    const struct
    {
        const char* pName;
        unsigned char* pField;
    } files[] = {{"manufacturer", usb.chVendorName}, {"product", usb.chModelName}, {"serial", usb.chSerialNumber}};
    for (const auto& file : files) {
        std::FILE* pFile = std::fopen((strPath + "/" + file.pName).c_str(), "rb");
        if (pFile == nullptr)
            continue;
        uint8_t text[kTextWidth + 1]; // one more: a text that fills the field, then its line end
        size_t nLength = std::fread(text, 1, sizeof text, pFile);
        std::fclose(pFile);
        if (nLength > 0 && text[nLength - 1] == '\n')
            --nLength;
        CopyText(file.pField, kTextWidth, text, nLength);
    }
}

void FillTexts(libusb_device* pDevice, const libusb_device_descriptor& desc, const U3vInterfaces& ifaces,
               MV_USB3_DEVICE_INFO& usb)
{
    libusb_device_handle* pHandle = nullptr;
    const int nOpen = libusb_open(pDevice, &pHandle);
    if (nOpen == LIBUSB_ERROR_ACCESS)
        ReportNoPermission(pDevice, desc);
    if (nOpen != 0) {
        ReadSysfsStrings(pDevice, usb);
        return;
    }
    std::vector<TextField> fields = TextFields(usb, ifaces, desc);
    std::vector<bool> filled(fields.size(), false);
    // A bound kernel driver is left alone; a claim that fails means another holder.
    if (libusb_kernel_driver_active(pHandle, ifaces.nControl) != 1 &&
        libusb_claim_interface(pHandle, ifaces.nControl) == 0) {
        filled = ReadRegisters(pHandle, ifaces, fields);
        libusb_release_interface(pHandle, ifaces.nControl);
    }
    ReadStringDescriptors(pHandle, fields, filled);
    libusb_close(pHandle);
}

// A libusb context for one call; null when libusb cannot start (no USB here).
struct UsbSession
{
    libusb_context* pContext = nullptr;
    libusb_device** ppList = nullptr;
    ssize_t nDevices = 0;

    UsbSession()
    {
        if (libusb_init(&pContext) != 0) {
            pContext = nullptr;
            return;
        }
        nDevices = libusb_get_device_list(pContext, &ppList);
        if (nDevices < 0) {
            nDevices = 0;
            ppList = nullptr;
        }
    }
    ~UsbSession()
    {
        if (ppList != nullptr)
            libusb_free_device_list(ppList, 1);
        if (pContext != nullptr)
            libusb_exit(pContext);
    }
    UsbSession(const UsbSession&) = delete;
    UsbSession& operator=(const UsbSession&) = delete;
};

} // namespace

std::vector<MV_CC_DEVICE_INFO> ListUsbCameras(unsigned int nMax)
{
    struct Camera
    {
        libusb_device* pDevice;
        libusb_device_descriptor desc;
        U3vInterfaces ifaces;
        MV_CC_DEVICE_INFO info;
    };
    std::vector<Camera> cameras;
    UsbSession session;
    for (ssize_t i = 0; i < session.nDevices && cameras.size() < nMax; ++i) {
        Camera cam;
        cam.pDevice = session.ppList[i];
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
        cameras.push_back(cam);
    }

    // The strings of each camera are read by one of a few threads, so that cameras slow
    // to answer wait side by side rather than one after another. The caller's thread
    // works too, so the listing ends even if no thread can be started.
    std::atomic<size_t> nNext{0};
    auto work = [&] {
        for (size_t i = nNext++; i < cameras.size(); i = nNext++)
            FillTexts(cameras[i].pDevice, cameras[i].desc, cameras[i].ifaces, cameras[i].info.SpecialInfo.stUsb3Info);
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
    for (const Camera& cam : cameras)
        records.push_back(cam.info);
    std::sort(records.begin(), records.end(), [](const MV_CC_DEVICE_INFO& a, const MV_CC_DEVICE_INFO& b) {
        return a.SpecialInfo.stUsb3Info.nDeviceNumber < b.SpecialInfo.stUsb3Info.nDeviceNumber;
    });
    return records;
}

bool IsUsbCameraFree(const MV_CC_DEVICE_INFO& info)
{
    const MV_USB3_DEVICE_INFO& usb = info.SpecialInfo.stUsb3Info;
    if ((usb.nDeviceNumber >> 8) == 0 || (usb.nDeviceNumber & 0xFF) == 0 || usb.nDeviceNumber > 0xFFFF)
        return false;
    UsbSession session;
    for (ssize_t i = 0; i < session.nDevices; ++i) {
        libusb_device* pDevice = session.ppList[i];
        libusb_device_descriptor desc;
        U3vInterfaces ifaces;
        if (DeviceNumber(pDevice) != usb.nDeviceNumber || libusb_get_device_descriptor(pDevice, &desc) != 0 ||
            desc.idVendor != usb.nIdVendor || desc.idProduct != usb.nIdProduct || !FindInterfaces(pDevice, &ifaces))
            continue;
        libusb_device_handle* pHandle = nullptr;
        if (libusb_open(pDevice, &pHandle) != 0)
            return false;
        bool bFree = false;
        if (libusb_kernel_driver_active(pHandle, ifaces.nControl) != 1 &&
            libusb_claim_interface(pHandle, ifaces.nControl) == 0) {
            libusb_release_interface(pHandle, ifaces.nControl);
            bFree = true;
        }
        libusb_close(pHandle);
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
