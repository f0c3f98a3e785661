/*
 * Runs made-up USB devices inside a umockdev testbed for as long as a UsbTestbed lives. Each
 * testbed has one thread with a GLib main context of its own, and RunOnLoop carries the work that
 * adds, wires up or removes devices to it while the caller waits. Plug builds a device's data and
 * returns the id under which the other calls find it; an id no longer in the map is quietly
 * ignored. The Impl mutex guards that map and is given up before RunOnLoop, since work run there
 * may take it.
 */
#include "FakeUsbCamera.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "FakeUsbDevice.h"

namespace usbtest {
namespace {

// Bus addresses go on from one testbed to the next within a process, as a real bus goes
// on counting (2 to 127, then round again): a device plugged into a new testbed does not
// take the address of one that an earlier testbed had, which a long-lived libusb context
// could still know.
int NextAddress()
{
    static std::mutex mutex;
    static int nNext = 2;
    // The counter is shared by all testbeds of the process, so a testbed's own mutex would not
    // protect it.
    std::lock_guard<std::mutex> lock(mutex);
    const int nAddress = nNext;
    // After 126 comes 127, then 2 again.
    nNext = nNext == 127 ? 2 : nNext + 1;
    return nAddress;
}

} // namespace

UsbTestbed::UsbTestbed() : m_pImpl(new Impl)
{
    m_pImpl->pContext = g_main_context_new();
    m_pImpl->pLoop = g_main_loop_new(m_pImpl->pContext, FALSE);
    std::promise<void> started;
    m_pImpl->loop = std::thread([this, &started] {
        // Pushed before the testbed is created, so that GLib sources attached to the thread's
        // default context are served by this loop.
        g_main_context_push_thread_default(m_pImpl->pContext);
        m_pImpl->pTestbed = umockdev_testbed_new();
        started.set_value();
        g_main_loop_run(m_pImpl->pLoop);
        // Runs once the loop has quit: devices still plugged in are taken down here, on the loop's
        // thread, before the testbed they belong to is released.
        for (auto& entry : m_pImpl->devices) {
            umockdev_testbed_detach_ioctl(m_pImpl->pTestbed, entry.second->strDevNode.c_str(), nullptr);
            ReleaseDevice(*entry.second);
        }
        g_object_unref(m_pImpl->pTestbed);
        g_main_context_pop_thread_default(m_pImpl->pContext);
    });
    // The thread uses the local promise by reference, and later calls need pTestbed, so the
    // constructor may not return before both are settled.
    started.get_future().wait();
}

UsbTestbed::~UsbTestbed()
{
    g_main_loop_quit(m_pImpl->pLoop);
    // The thread still uses the context and the loop while it cleans up, so they are released only
    // after the join.
    m_pImpl->loop.join();
    g_main_loop_unref(m_pImpl->pLoop);
    g_main_context_unref(m_pImpl->pContext);
}

void UsbTestbed::RunOnLoop(const std::function<void()>& work)
{
    // Lives on the caller's stack; the wait at the end keeps it valid until the loop has run the
    // work.
    struct Call
    {
        const std::function<void()>* pWork;
        std::promise<void> done;
    } call{&work, {}};
    g_main_context_invoke(m_pImpl->pContext, [](gpointer p) -> gboolean {
        auto* pCall = static_cast<Call*>(p);
        (*pCall->pWork)();
        pCall->done.set_value();
        // One run only: the source is removed, or the loop would call again with a dead pointer.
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
    // String 0 is the list of language ids, here the single id 0x0409 in little-endian order; the
    // rest are keyed by the index that descriptors refer to.
    d.strings = {{0, Bytes{4, 3, 0x09, 0x04}},
                 {1, StringDescriptor(config.strUsbManufacturer)},
                 {2, StringDescriptor(config.strUsbModel)},
                 {3, StringDescriptor(config.strUsbSerial)},
                 {4, StringDescriptor(config.strUsbGuid)},
                 {8, StringDescriptor(config.strUsbUserName)}};
    for (int nIndex : config.missingStrings)
        d.strings.erase(nIndex);
    {
        std::lock_guard<std::mutex> lock(m_pImpl->mutex);
        d.nId = m_pImpl->nNextId++;
        d.nAddress = NextAddress();
    }
    char node[64], name[16], addr[8];
    // Address 7 gives /dev/bus/usb/001/007. Below, node + 5 drops "/dev/", and the last three
    // characters give DEVNUM 007.
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", d.nAddress);
    std::snprintf(name, sizeof name, "1-%d", config.nPort > 0 ? config.nPort : d.nAddress);
    std::snprintf(addr, sizeof addr, "%d", d.nAddress);
    d.strDevNode = node;
    const std::string strSpeed = config.nBcdUsb >= 0x300 ? "5000" : "480";
    // One device in umockdev's description format: sysfs path, device node, udev
    // properties, attributes (A: text, H: binary as hex).
    std::string strText = "P: /devices/pci0000:00/0000:00:14.0/usb1/" + std::string(name) + "\n";
    strText += "N: " + std::string(node + 5) + "\n";
    strText += "E: DEVNAME=" + std::string(node) + "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n";
    strText += "E: BUSNUM=001\nE: DEVNUM=" + std::string(node + std::strlen(node) - 3) + "\n";
    // The escaped \\n stays in the text as a backslash and an n, part of the attribute's value;
    // the plain \n ends the description line.
    strText += "A: busnum=1\\n\nA: devnum=" + std::string(addr) + "\\n\nA: speed=" + strSpeed + "\\n\n";
    strText += "A: bConfigurationValue=1\\n\nA: bNumConfigurations=1\\n\n";
    // The strings the kernel reads at plug-in time, readable without opening the device.
    strText += "A: manufacturer=" + config.strUsbManufacturer + "\\n\nA: product=" + config.strUsbModel + "\\n\n";
    if (config.bSysfsSerial)
        strText += "A: serial=" + config.strUsbSerial + "\\n\n";
    strText += "H: descriptors=" + Hex(d.descriptors) + "\n";
    // The handler keeps this raw pointer. Moving the unique_ptr into the map later does not move
    // the Device, so it stays good.
    Device* pRaw = pDevice.get();
    RunOnLoop([&] {
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(m_pImpl->pTestbed, strText.c_str(), &error)) {
            std::fprintf(stderr, "FakeUsbCamera: add %s: %s\n", name, error ? error->message : "?");
            // Also resets error to null, as the attach call below needs when it reuses the
            // variable.
            g_clear_error(&error);
        }
        d.strSysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + std::string(name);
        d.pHandler = umockdev_ioctl_base_new();
        // Connected before the attach, so that the first ioctl already finds its handler.
        g_signal_connect(d.pHandler, "handle-ioctl", G_CALLBACK(HandleUsbIoctl), pRaw);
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
    // The switches are already stored; this call is for the node's file mode, which can be set
    // only now that the node exists.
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
        // Ownership leaves the map under the lock, so other calls no longer find the device, while
        // it stays alive until the loop has finished with it.
        pDevice = std::move(it->second);
        m_pImpl->devices.erase(it);
    }
    RunOnLoop([&] {
        // As the kernel does, a removal event while the device is still described, for
        // device-event listeners (umockdev sends no event when a device is removed).
        umockdev_testbed_uevent(m_pImpl->pTestbed, pDevice->strSysPath.c_str(), "remove");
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
    // The node lies below the testbed's private root, so chmod needs the real path: root followed
    // by /dev/bus/usb/001/007, for example.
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
        // Closes are counted afresh on each call from the clients no longer connected: three
        // clients with one still open give 2.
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
    // 0 stands for an unknown id; it cannot be mistaken for an address, as those start at 2.
    return it == m_pImpl->devices.end() ? 0 : it->second->nAddress;
}

bool DropFileOverrideCapabilities()
{
    // Version 3 spreads the capabilities over two 32-bit words, hence data[2]. Pid 0 means the
    // calling thread, and threads started later inherit its reduced set.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Capability 1, for example, is bit 1 of word 0, so mask 0x2 is cleared. The sets read by
    // capget are otherwise written back unchanged.
    for (int nCap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[nCap / 32].effective &= ~(1u << (nCap % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace usbtest
