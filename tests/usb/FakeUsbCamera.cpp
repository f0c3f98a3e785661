#include "FakeUsbCamera.h"

#include <umockdev.h>

#include <linux/capability.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <algorithm>
#include <deque>
#include <future>
#include <thread>

namespace usbtest {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPrefix = 0x43563355u;
constexpr uint8_t kEpCtrlIn = 0x81, kEpCtrlOut = 0x01, kEpEvent = 0x82, kEpStream = 0x83;
constexpr size_t kRegisterMapSize = 0x250;

void Put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(Bytes& b, uint32_t v)
{
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}

uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

Bytes Interface(uint8_t nNumber, uint8_t nEndpoints, uint8_t nClass, uint8_t nSub, uint8_t nProtocol)
{
    return {9, 4, nNumber, 0, nEndpoints, nClass, nSub, nProtocol, 0};
}

Bytes Endpoint(uint8_t nAddress, uint8_t nType, uint16_t nMaxPacket)
{
    return {7, 5, nAddress, nType, uint8_t(nMaxPacket), uint8_t(nMaxPacket >> 8), 0};
}

void Append(Bytes& to, const Bytes& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// Device and configuration descriptors as the kernel shows them in sysfs "descriptors".
Bytes BuildDescriptors(const CameraConfig& s)
{
    const bool bSuper = s.nBcdUsb >= 0x300;
    const uint16_t nBulk = bSuper ? 1024 : 512;
    Bytes dev{18, 1};
    Put16(dev, s.nBcdUsb);
    if (s.bCamera)
        Append(dev, {0xEF, 0x02, 0x01});
    else
        Append(dev, {0x00, 0x00, 0x00});
    dev.push_back(bSuper ? 9 : 64);
    Put16(dev, s.nVendor);
    Put16(dev, s.nProduct);
    Put16(dev, 0x0100);
    Append(dev, {1, 2, 3, 1});

    Bytes body;
    uint8_t nInterfaces = 1;
    if (s.bCamera) {
        nInterfaces = uint8_t(1 + (s.bEventInterface ? 1 : 0) + (s.bStreamInterface ? 1 : 0));
        Append(body, {8, 0x0B, 0, nInterfaces, 0xEF, 0x05, 0x00, 0});
        Append(body, Interface(0, 2, 0xEF, 0x05, 0x00));
        if (s.bDeviceInfoDescriptor)
            Append(body, {20, 0x24, 0x01, 0, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2, 5, 6, 7, 3, 8, uint8_t(bSuper ? 0x0F : 0x07)});
        Append(body, Endpoint(kEpCtrlIn, 2, nBulk));
        Append(body, Endpoint(kEpCtrlOut, 2, nBulk));
        uint8_t nNext = 1;
        if (s.bEventInterface) {
            Append(body, Interface(nNext++, 1, 0xEF, 0x05, 0x01));
            Append(body, Endpoint(kEpEvent, 2, nBulk));
        }
        if (s.bStreamInterface) {
            Append(body, Interface(nNext++, 1, 0xEF, 0x05, 0x02));
            Append(body, Endpoint(kEpStream, 2, nBulk));
        }
    } else {
        // A keyboard-like HID device.
        Append(body, Interface(0, 1, 0x03, 0x01, 0x01));
        Append(body, {9, 0x21, 0x11, 0x01, 0, 1, 0x22, 63, 0});
        Append(body, Endpoint(0x81, 3, 8));
    }
    Bytes config{9, 2};
    Put16(config, uint16_t(9 + body.size()));
    Append(config, {nInterfaces, 1, 0, 0x80, 50});
    Append(config, body);
    Append(dev, config);
    return dev;
}

Bytes StringDescriptor(const std::string& s)
{
    Bytes b{0, 3};
    for (unsigned char c : s)
        Put16(b, c); // the tests' strings are ASCII
    b[0] = uint8_t(b.size());
    return b;
}

void PutText(Bytes& map, size_t nAt, const std::string& s)
{
    std::memcpy(map.data() + nAt, s.data(), std::min<size_t>(s.size(), 64));
}

Bytes BuildRegisters(const CameraConfig& s)
{
    Bytes map(kRegisterMapSize, 0);
    map[0] = 0x00; map[2] = 0x01; // GenCP 1.0
    PutText(map, 0x0004, s.strManufacturer);
    PutText(map, 0x0044, s.strModel);
    PutText(map, 0x0084, s.strFamily);
    PutText(map, 0x00C4, s.strVersion);
    PutText(map, 0x0104, s.strManufacturerInfo);
    PutText(map, 0x0144, s.strSerial);
    PutText(map, 0x0184, s.strUserName);
    for (int i = 0; i < 4; ++i)
        map[0x01CC + i] = uint8_t(s.nMaxResponseMs >> (8 * i));
    return map;
}

Bytes Ack(uint16_t nStatus, uint16_t nCommand, uint16_t nId, const Bytes& payload)
{
    Bytes b;
    Put32(b, kPrefix);
    Put16(b, nStatus);
    Put16(b, nCommand);
    Put16(b, uint16_t(payload.size()));
    Put16(b, nId);
    Append(b, payload);
    return b;
}

} // namespace

struct UsbTestbed::Device
{
    int nId = 0;
    int nAddress = 0;
    std::string strSysPath;
    std::string strDevNode;
    CameraConfig config;
    CameraSwitches sw;
    CameraCounts counts;
    Bytes descriptors;
    std::map<int, Bytes> strings;
    Bytes registers;
    UMockdevIoctlBase* pHandler = nullptr;
    std::mutex* pMutex = nullptr; // the testbed's

    struct Urb
    {
        UMockdevIoctlData* pUrb = nullptr;     // a reference is held until reaped
        UMockdevIoctlData* pBuffer = nullptr;  // child of pUrb
        gpointer pClient = nullptr;            // the connection (one per open)
        uint8_t nEndpoint = 0;
    };
    struct Response
    {
        Bytes bytes;
        Clock::time_point ready;
    };
    std::deque<Urb> inFlight;   // bulk IN URBs waiting for an acknowledge
    std::deque<Urb> completed;  // URBs waiting to be reaped
    std::deque<Response> responses;
    std::vector<UMockdevIoctlClient*> clients; // every connection, referenced
};

struct UsbTestbed::Impl
{
    UMockdevTestbed* pTestbed = nullptr;
    GMainContext* pContext = nullptr;
    GMainLoop* pLoop = nullptr;
    std::thread loop;
    mutable std::mutex mutex; // over the devices' state, shared with the ioctl thread
    std::map<int, std::unique_ptr<Device>> devices;
    int nNextId = 1;
    int nNextAddress = 2;
};

namespace {

void SetUrbResult(UsbTestbed::Device::Urb& urb, int nStatus, int nActual)
{
    umockdev_ioctl_data_update(urb.pUrb, offsetof(usbdevfs_urb, status), reinterpret_cast<guint8*>(&nStatus), sizeof nStatus);
    umockdev_ioctl_data_update(urb.pUrb, offsetof(usbdevfs_urb, actual_length), reinterpret_cast<guint8*>(&nActual), sizeof nActual);
}

// Answers a command with the acknowledges the switches ask for.
void Answer(UsbTestbed::Device& d, const uint8_t* p, size_t n)
{
    ++d.counts.nCommands;
    if (n < 12 || Get16(p) != uint16_t(kPrefix) || Get16(p + 6) != 0x0800 || n < 24)
        return; // this fake answers READMEM only
    const uint16_t nId = Get16(p + 10);
    uint64_t nAddress = 0;
    for (int i = 7; i >= 0; --i)
        nAddress = nAddress << 8 | p[12 + i];
    const uint16_t nCount = Get16(p + 22);
    const auto now = Clock::now();
    const CameraSwitches& sw = d.sw;
    Bytes ack;
    if (nAddress + nCount > d.registers.size())
        ack = Ack(0x8003, 0x0801, nId, {});
    else
        ack = Ack(0, 0x0801, nId, Bytes(d.registers.begin() + long(nAddress), d.registers.begin() + long(nAddress + nCount)));
    switch (sw.answer) {
    case Answer::Normal: break;
    case Answer::Silent: return;
    case Answer::ErrorStatus: ack = Ack(sw.nErrorStatus, 0x0801, nId, {}); break;
    case Answer::Pending:
        for (int i = 0; i < sw.nPendingCount; ++i) {
            Bytes payload;
            Put16(payload, 0);
            Put16(payload, sw.nPendingMs);
            d.responses.push_back({Ack(0, 0x0805, nId, payload), now + std::chrono::milliseconds(i * sw.nAnswerDelayMs / std::max(1, sw.nPendingCount))});
        }
        d.responses.push_back({ack, now + std::chrono::milliseconds(sw.nAnswerDelayMs)});
        return;
    case Answer::Delayed: d.responses.push_back({ack, now + std::chrono::milliseconds(sw.nAnswerDelayMs)}); return;
    case Answer::Short: ack.resize(8); break;
    case Answer::WrongPrefix: ack[3] ^= 0x01; break;
    case Answer::WrongId: ack[10] ^= 0x01; break;
    case Answer::WrongCommand: ack[6] = 0x03; break;
    case Answer::LengthBeyond: ack[8] = uint8_t(ack[8] + 1); break;
    case Answer::Oversized: ack.resize(4096, 0); break;
    }
    d.responses.push_back({ack, now});
}

// Moves bulk IN URBs whose acknowledge is ready to the completed queue.
void ServeIn(UsbTestbed::Device& d)
{
    const auto now = Clock::now();
    while (!d.inFlight.empty() && !d.responses.empty() && d.responses.front().ready <= now) {
        UsbTestbed::Device::Urb urb = d.inFlight.front();
        d.inFlight.pop_front();
        Bytes bytes = std::move(d.responses.front().bytes);
        d.responses.pop_front();
        const int nRoom = urb.pBuffer->data_len;
        const int nCopy = std::min<int>(nRoom, int(bytes.size()));
        umockdev_ioctl_data_update(urb.pBuffer, 0, bytes.data(), nCopy);
        SetUrbResult(urb, int(bytes.size()) > nRoom ? -EOVERFLOW : 0, nCopy);
        d.completed.push_back(urb);
    }
}

void ControlTransfer(UsbTestbed::Device& d, UsbTestbed::Device::Urb& urb)
{
    const uint8_t* s = urb.pBuffer->data;
    const int nLength = urb.pBuffer->data_len;
    if (nLength < 8) {
        SetUrbResult(urb, -EINVAL, 0);
        return;
    }
    const uint8_t nType = s[0], nRequest = s[1];
    const uint16_t nValue = Get16(s + 2), nWanted = Get16(s + 6);
    Bytes answer;
    bool bOk = false;
    if (nType == 0x80 && nRequest == 6) {
        const int nDescType = nValue >> 8, nIndex = nValue & 0xFF;
        if (nDescType == 1) {
            answer.assign(d.descriptors.begin(), d.descriptors.begin() + 18);
            bOk = true;
        } else if (nDescType == 2) {
            answer.assign(d.descriptors.begin() + 18, d.descriptors.end());
            bOk = true;
        } else if (nDescType == 3) {
            const auto it = d.strings.find(nIndex);
            if (it != d.strings.end()) {
                answer = it->second;
                bOk = true;
            }
        }
    }
    if (!bOk) {
        SetUrbResult(urb, -EPIPE, 0); // stall, as a device does for a request it does not know
        return;
    }
    const int nCopy = std::min({int(answer.size()), int(nWanted), nLength - 8});
    umockdev_ioctl_data_update(urb.pBuffer, 8, answer.data(), nCopy);
    SetUrbResult(urb, 0, nCopy);
}

gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user)
{
    auto* pDevice = static_cast<UsbTestbed::Device*>(user);
    std::lock_guard<std::mutex> lock(*pDevice->pMutex);
    UsbTestbed::Device& d = *pDevice;
    // An open is counted at the connection's first ioctl: libusb asks for the
    // capabilities right after every open that succeeds. (umockdev may connect before it
    // knows that the open is refused.)
    if (std::find(d.clients.begin(), d.clients.end(), client) == d.clients.end()) {
        ++d.counts.nOpens;
        d.clients.push_back(static_cast<UMockdevIoctlClient*>(g_object_ref(client)));
    }
    const gulong nRequest = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    GError* error = nullptr;

    switch (nRequest) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), &error);
        guint32 nCaps = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        umockdev_ioctl_data_update(caps, 0, reinterpret_cast<guint8*>(&nCaps), sizeof nCaps);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_CLAIMINTERFACE:
        if (d.sw.bBusy || d.sw.bKernelDriver) {
            umockdev_ioctl_client_complete(client, -1, EBUSY);
        } else {
            ++d.counts.nClaims;
            umockdev_ioctl_client_complete(client, 0, 0);
        }
        return TRUE;
    case USBDEVFS_RELEASEINTERFACE:
        ++d.counts.nReleases;
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case USBDEVFS_GETDRIVER: {
        UMockdevIoctlData* drv = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), &error);
        if (!d.sw.bKernelDriver || drv == nullptr) {
            umockdev_ioctl_client_complete(client, -1, ENODATA);
            return TRUE;
        }
        usbdevfs_getdriver out{};
        std::memcpy(&out, drv->data, sizeof out);
        std::strcpy(out.driver, "u3v_fake");
        umockdev_ioctl_data_update(drv, 0, reinterpret_cast<guint8*>(&out), sizeof out);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_DISCONNECT:
    case USBDEVFS_IOCTL:
        ++d.counts.nDetaches;
        umockdev_ioctl_client_complete(client, -1, EPERM);
        return TRUE;
    case USBDEVFS_SUBMITURB: {
        UMockdevIoctlData* pUrb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
        if (pUrb == nullptr) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        usbdevfs_urb raw;
        std::memcpy(&raw, pUrb->data, sizeof raw);
        UMockdevIoctlData* pBuffer =
            umockdev_ioctl_data_resolve(pUrb, offsetof(usbdevfs_urb, buffer), gsize(raw.buffer_length), &error);
        if (pBuffer == nullptr) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        UsbTestbed::Device::Urb urb{umockdev_ioctl_data_ref(pUrb), pBuffer, client, raw.endpoint};
        if (raw.type == USBDEVFS_URB_TYPE_CONTROL) {
            ControlTransfer(d, urb);
            d.completed.push_back(urb);
        } else if (raw.type == USBDEVFS_URB_TYPE_BULK && raw.endpoint == kEpCtrlOut && d.config.bCamera) {
            Answer(d, pBuffer->data, size_t(pBuffer->data_len));
            SetUrbResult(urb, 0, pBuffer->data_len);
            d.completed.push_back(urb);
        } else if (raw.type == USBDEVFS_URB_TYPE_BULK && raw.endpoint == kEpCtrlIn && d.config.bCamera) {
            d.inFlight.push_back(urb);
        } else {
            umockdev_ioctl_data_unref(pUrb);
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return TRUE;
        }
        ServeIn(d);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_DISCARDURB: {
        guint64 nAddress = 0;
        std::memcpy(&nAddress, arg->data, std::min<size_t>(sizeof nAddress, size_t(arg->data_len)));
        for (auto it = d.inFlight.begin(); it != d.inFlight.end(); ++it) {
            if (guint64(it->pUrb->client_addr) == nAddress) {
                SetUrbResult(*it, -ENOENT, 0);
                d.completed.push_back(*it);
                d.inFlight.erase(it);
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
        }
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return TRUE;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        ServeIn(d);
        for (auto it = d.completed.begin(); it != d.completed.end(); ++it) {
            if (it->pClient != client)
                continue;
            UMockdevIoctlData* pSlot = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), &error);
            umockdev_ioctl_data_set_ptr(pSlot, 0, it->pUrb);
            umockdev_ioctl_data_unref(it->pUrb);
            d.completed.erase(it);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return TRUE;
    }
    default:
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
}

std::string Hex(const Bytes& b)
{
    static const char* kDigits = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += kDigits[c >> 4];
        s += kDigits[c & 15];
    }
    return s;
}

// Drops the fake's references of one device (on the ioctl thread).
void ReleaseDevice(UsbTestbed::Device& d)
{
    for (auto* pQueue : {&d.inFlight, &d.completed})
        for (auto& urb : *pQueue)
            umockdev_ioctl_data_unref(urb.pUrb);
    d.inFlight.clear();
    d.completed.clear();
    for (UMockdevIoctlClient* client : d.clients)
        g_object_unref(client);
    d.clients.clear();
    g_object_unref(d.pHandler);
}

} // namespace

UsbTestbed::UsbTestbed() : m_pImpl(new Impl)
{
    m_pImpl->pContext = g_main_context_new();
    m_pImpl->pLoop = g_main_loop_new(m_pImpl->pContext, FALSE);
    std::promise<void> started;
    m_pImpl->loop = std::thread([this, &started] {
        g_main_context_push_thread_default(m_pImpl->pContext);
        m_pImpl->pTestbed = umockdev_testbed_new();
        started.set_value();
        g_main_loop_run(m_pImpl->pLoop);
        for (auto& entry : m_pImpl->devices) {
            umockdev_testbed_detach_ioctl(m_pImpl->pTestbed, entry.second->strDevNode.c_str(), nullptr);
            ReleaseDevice(*entry.second);
        }
        g_object_unref(m_pImpl->pTestbed);
        g_main_context_pop_thread_default(m_pImpl->pContext);
    });
    started.get_future().wait();
}

UsbTestbed::~UsbTestbed()
{
    g_main_loop_quit(m_pImpl->pLoop);
    m_pImpl->loop.join();
    g_main_loop_unref(m_pImpl->pLoop);
    g_main_context_unref(m_pImpl->pContext);
}

void UsbTestbed::RunOnLoop(const std::function<void()>& work)
{
    struct Call
    {
        const std::function<void()>* pWork;
        std::promise<void> done;
    } call{&work, {}};
    g_main_context_invoke(m_pImpl->pContext, [](gpointer p) -> gboolean {
        auto* pCall = static_cast<Call*>(p);
        (*pCall->pWork)();
        pCall->done.set_value();
        return G_SOURCE_REMOVE;
    }, &call);
    call.done.get_future().wait();
}

int UsbTestbed::Plug(const CameraConfig& config, const CameraSwitches& switches)
{
    auto pDevice = std::make_unique<Device>();
    Device& d = *pDevice;
    d.config = config;
    d.sw = switches;
    d.descriptors = BuildDescriptors(config);
    d.registers = BuildRegisters(config);
    d.pMutex = &m_pImpl->mutex;
    d.strings = {{0, Bytes{4, 3, 0x09, 0x04}},
                 {1, StringDescriptor(config.strUsbManufacturer)},
                 {2, StringDescriptor(config.strUsbModel)},
                 {3, StringDescriptor(config.strUsbSerial)},
                 {4, StringDescriptor(config.strUsbGuid)},
                 {8, StringDescriptor(config.strUsbUserName)}};
    {
        std::lock_guard<std::mutex> lock(m_pImpl->mutex);
        d.nId = m_pImpl->nNextId++;
        d.nAddress = m_pImpl->nNextAddress++;
    }
    char node[64], name[16], addr[8];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", d.nAddress);
    std::snprintf(name, sizeof name, "1-%d", d.nAddress);
    std::snprintf(addr, sizeof addr, "%d", d.nAddress);
    d.strDevNode = node;
    const std::string strSpeed = config.nBcdUsb >= 0x300 ? "5000" : "480";
    // One device in umockdev's description format: sysfs path, device node, udev
    // properties, attributes (A: text, H: binary as hex).
    std::string strText = "P: /devices/pci0000:00/0000:00:14.0/usb1/" + std::string(name) + "\n";
    strText += "N: " + std::string(node + 5) + "\n";
    strText += "E: DEVNAME=" + std::string(node) + "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n";
    strText += "E: BUSNUM=001\nE: DEVNUM=" + std::string(node + std::strlen(node) - 3) + "\n";
    strText += "A: busnum=1\\n\nA: devnum=" + std::string(addr) + "\\n\nA: speed=" + strSpeed + "\\n\n";
    strText += "A: bConfigurationValue=1\\n\nA: bNumConfigurations=1\\n\n";
    strText += "H: descriptors=" + Hex(d.descriptors) + "\n";
    Device* pRaw = pDevice.get();
    RunOnLoop([&] {
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(m_pImpl->pTestbed, strText.c_str(), &error)) {
            std::fprintf(stderr, "FakeUsbCamera: add %s: %s\n", name, error ? error->message : "?");
            g_clear_error(&error);
        }
        d.strSysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + std::string(name);
        d.pHandler = umockdev_ioctl_base_new();
        g_signal_connect(d.pHandler, "handle-ioctl", G_CALLBACK(HandleIoctl), pRaw);
        if (!umockdev_testbed_attach_ioctl(m_pImpl->pTestbed, node, d.pHandler, &error)) {
            std::fprintf(stderr, "FakeUsbCamera: attach_ioctl %s: %s\n", node, error ? error->message : "?");
            g_clear_error(&error);
        }
    });
    const int nId = d.nId;
    {
        std::lock_guard<std::mutex> lock(m_pImpl->mutex);
        m_pImpl->devices[nId] = std::move(pDevice);
    }
    SetSwitches(nId, switches);
    return nId;
}

void UsbTestbed::Unplug(int nDevice)
{
    std::unique_ptr<Device> pDevice;
    {
        std::lock_guard<std::mutex> lock(m_pImpl->mutex);
        auto it = m_pImpl->devices.find(nDevice);
        if (it == m_pImpl->devices.end())
            return;
        pDevice = std::move(it->second);
        m_pImpl->devices.erase(it);
    }
    RunOnLoop([&] {
        umockdev_testbed_detach_ioctl(m_pImpl->pTestbed, pDevice->strDevNode.c_str(), nullptr);
        umockdev_testbed_remove_device(m_pImpl->pTestbed, pDevice->strSysPath.c_str());
        ReleaseDevice(*pDevice);
    });
}

void UsbTestbed::SetSwitches(int nDevice, const CameraSwitches& switches)
{
    std::string strNode;
    {
        std::lock_guard<std::mutex> lock(m_pImpl->mutex);
        auto it = m_pImpl->devices.find(nDevice);
        if (it == m_pImpl->devices.end())
            return;
        it->second->sw = switches;
        strNode = it->second->strDevNode;
    }
    gchar* root = umockdev_testbed_get_root_dir(m_pImpl->pTestbed);
    const std::string strPath = std::string(root) + strNode;
    g_free(root);
    ::chmod(strPath.c_str(), switches.bNoPermission ? 0 : 0666);
}

CameraCounts UsbTestbed::Counts(int nDevice) const
{
    CameraCounts counts;
    // Whether a connection is closed is known on the ioctl thread.
    const_cast<UsbTestbed*>(this)->RunOnLoop([&] {
        std::lock_guard<std::mutex> lock(m_pImpl->mutex);
        auto it = m_pImpl->devices.find(nDevice);
        if (it == m_pImpl->devices.end())
            return;
        counts = it->second->counts;
        counts.nCloses = 0;
        for (UMockdevIoctlClient* client : it->second->clients)
            counts.nCloses += !umockdev_ioctl_client_get_connected(client);
    });
    return counts;
}

int UsbTestbed::Address(int nDevice) const
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    auto it = m_pImpl->devices.find(nDevice);
    return it == m_pImpl->devices.end() ? 0 : it->second->nAddress;
}

bool DropFileOverrideCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int nCap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[nCap / 32].effective &= ~(1u << (nCap % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace usbtest
