// Windows: interface and IPv4 address changes from the IP Helper's change notifications,
// USB devices arriving and leaving from the configuration manager's device-interface
// notifications. The system calls back on threads of its own; each callback only posts.
// The calls are looked up by name in the DLLs given (HostWatcherWin.h).
#include "HostWatcherWin.h"

#include "HostEventRules.h"

#include <QtCore/QStringList>

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <mutex>

namespace {

// The configuration manager's notification calls (cfgmgr32.dll, Windows 8 and later), looked
// up at run time: the compiler's headers do not declare them, and a system without them
// still watches the network.
using HCmNotification = HANDLE;
enum CmNotifyFilterType : DWORD { kCmFilterDeviceInterface = 0 };
enum CmNotifyAction : DWORD { kCmArrival = 0, kCmRemoval = 1 };
struct CmNotifyFilter
{
    DWORD cbSize;
    DWORD Flags;
    CmNotifyFilterType FilterType;
    DWORD Reserved;
    union {
        GUID ClassGuid;
        HANDLE hTarget;
        WCHAR InstanceId[200];
    } u;
};
static_assert(sizeof(CmNotifyFilter) == 416, "CM_NOTIFY_FILTER is 416 bytes");
using CmNotifyCallback = DWORD(CALLBACK*)(HCmNotification, PVOID, CmNotifyAction, PVOID, DWORD);
using CmRegisterNotification = DWORD(WINAPI*)(CmNotifyFilter*, PVOID, CmNotifyCallback, HCmNotification*);
using CmUnregisterNotification = DWORD(WINAPI*)(HCmNotification);
constexpr DWORD kCrSuccess = 0;

// The IP Helper's calls, with the system headers' own types.
struct IpHelperCalls
{
    decltype(&::NotifyIpInterfaceChange) pNotifyInterface = nullptr;
    decltype(&::NotifyUnicastIpAddressChange) pNotifyAddress = nullptr;
    decltype(&::CancelMibChangeNotify2) pCancel = nullptr;
    decltype(&::GetIpInterfaceTable) pGetTable = nullptr;
    decltype(&::GetIpInterfaceEntry) pGetEntry = nullptr;
    decltype(&::FreeMibTable) pFreeTable = nullptr;
};

// The function szName of hModule as a pointer of type F; false when it has none.
template <typename F>
bool Resolve(HMODULE hModule, const char* szName, F& pFunction)
{
    pFunction = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(hModule, szName)));
    return pFunction != nullptr;
}

// Every USB device's interface class (GUID_DEVINTERFACE_USB_DEVICE): USB3 Vision cameras
// come with their maker's drivers and interface classes, so any USB device arriving or
// leaving starts a cycle, which then lists what is there.
const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

class WindowsBackend : public HostWatchBackend
{
public:
    WindowsBackend(std::wstring strIpHelperDll, std::wstring strCfgMgrDll)
        : m_strIpHelperDll(std::move(strIpHelperDll))
        , m_strCfgMgrDll(std::move(strCfgMgrDll))
    {
    }
    ~WindowsBackend() override { Stop(); }

    bool Start(PostFunction post, QString& strWhyNot) override
    {
        m_post = std::move(post);
        QStringList listMissing;
        const QString strNetwork = StartNetwork();
        if (!strNetwork.isEmpty())
            listMissing << strNetwork;
        const QString strUsb = StartUsb();
        if (!strUsb.isEmpty())
            listMissing << strUsb;
        strWhyNot = listMissing.join(QStringLiteral("; "));
        return m_bInterface || m_bAddress || m_bUsb;
    }

    void Stop() override
    {
        // Each cancel waits for the callbacks that run to return; none comes afterwards.
        if (m_bInterface)
            m_ip.pCancel(m_hInterface);
        if (m_bAddress)
            m_ip.pCancel(m_hAddress);
        if (m_bUsb && m_pUnregister)
            m_pUnregister(m_hUsb);
        m_bInterface = m_bAddress = m_bUsb = false;
        m_hInterface = m_hAddress = m_hUsb = nullptr;
        if (m_hIpHelper)
            FreeLibrary(m_hIpHelper);
        m_hIpHelper = nullptr;
        m_ip = IpHelperCalls();
        if (m_hCfgMgr)
            FreeLibrary(m_hCfgMgr);
        m_hCfgMgr = nullptr;
        m_pUnregister = nullptr;
    }

private:
    QString StartNetwork()
    {
        m_hIpHelper = LoadLibraryW(m_strIpHelperDll.c_str());
        if (!m_hIpHelper)
            return QStringLiteral("no network events: %1 not loaded").arg(QString::fromStdWString(m_strIpHelperDll));
        const char* szMissing = nullptr;
        const auto need = [this, &szMissing](const char* szName, auto& pFunction) {
            if (!szMissing && !Resolve(m_hIpHelper, szName, pFunction))
                szMissing = szName;
        };
        need("NotifyIpInterfaceChange", m_ip.pNotifyInterface);
        need("NotifyUnicastIpAddressChange", m_ip.pNotifyAddress);
        need("CancelMibChangeNotify2", m_ip.pCancel);
        // Without these (Wine 8.0 has no GetIpInterfaceEntry) a link's state is not read:
        // every interface notification then counts as one that may bring cameras.
        if (!Resolve(m_hIpHelper, "GetIpInterfaceTable", m_ip.pGetTable)
            || !Resolve(m_hIpHelper, "FreeMibTable", m_ip.pFreeTable))
            m_ip.pGetTable = nullptr;
        Resolve(m_hIpHelper, "GetIpInterfaceEntry", m_ip.pGetEntry);
        if (szMissing) {
            FreeLibrary(m_hIpHelper);
            m_hIpHelper = nullptr;
            m_ip = IpHelperCalls();
            return QStringLiteral("no network events: no %1 in %2")
                .arg(QLatin1String(szMissing), QString::fromStdWString(m_strIpHelperDll));
        }
        SeedInterfaces();
        QStringList listMissing;
        // Success is the result code: a system may hand out a null handle that still
        // cancels.
        DWORD nResult = m_ip.pNotifyInterface(AF_INET, &WindowsBackend::OnInterface, this, FALSE, &m_hInterface);
        m_bInterface = nResult == NO_ERROR;
        if (!m_bInterface)
            listMissing << QStringLiteral("NotifyIpInterfaceChange: error %1").arg(nResult);
        nResult = m_ip.pNotifyAddress(AF_INET, &WindowsBackend::OnAddress, this, FALSE, &m_hAddress);
        m_bAddress = nResult == NO_ERROR;
        if (!m_bAddress)
            listMissing << QStringLiteral("NotifyUnicastIpAddressChange: error %1").arg(nResult);
        return listMissing.join(QStringLiteral("; "));
    }

    // The connected state of every IPv4 interface now, so that later notifications tell a
    // link going up or down from a change of some other parameter.
    void SeedInterfaces()
    {
        PMIB_IPINTERFACE_TABLE pTable = nullptr;
        if (!m_ip.pGetTable || m_ip.pGetTable(AF_INET, &pTable) != NO_ERROR || !pTable)
            return;
        std::lock_guard<std::mutex> lock(m_mutexLinks);
        for (ULONG i = 0; i < pTable->NumEntries; ++i)
            m_links.Seed(static_cast<int>(pTable->Table[i].InterfaceIndex),
                         pTable->Table[i].Connected ? HostEvent::LinkStates::kConnectedFlags : 0);
        m_ip.pFreeTable(pTable);
    }

    QString StartUsb()
    {
        m_hCfgMgr = LoadLibraryW(m_strCfgMgrDll.c_str());
        if (!m_hCfgMgr)
            return QStringLiteral("no USB events: %1 not loaded").arg(QString::fromStdWString(m_strCfgMgrDll));
        auto pRegister = reinterpret_cast<CmRegisterNotification>(
            reinterpret_cast<void*>(GetProcAddress(m_hCfgMgr, "CM_Register_Notification")));
        m_pUnregister = reinterpret_cast<CmUnregisterNotification>(
            reinterpret_cast<void*>(GetProcAddress(m_hCfgMgr, "CM_Unregister_Notification")));
        if (!pRegister || !m_pUnregister)
            return QStringLiteral("no USB events: no CM_Register_Notification");
        CmNotifyFilter filter {};
        filter.cbSize = sizeof filter;
        filter.FilterType = kCmFilterDeviceInterface;
        filter.u.ClassGuid = kUsbDeviceInterface;
        const DWORD nResult = pRegister(&filter, this, &WindowsBackend::OnUsb, &m_hUsb);
        m_bUsb = nResult == kCrSuccess;
        if (!m_bUsb)
            return QStringLiteral("no USB events: CM_Register_Notification: error %1").arg(nResult);
        return QString();
    }

    static void WINAPI OnInterface(PVOID pContext, PMIB_IPINTERFACE_ROW pRow, MIB_NOTIFICATION_TYPE type)
    {
        auto* self = static_cast<WindowsBackend*>(pContext);
        if (!pRow) {
            self->m_post(HostEvent::kChange | HostEvent::kBringsCameras);
            return;
        }
        const int nIndex = static_cast<int>(pRow->InterfaceIndex);
        unsigned nKinds = 0;
        if (type == MibDeleteInstance) {
            std::lock_guard<std::mutex> lock(self->m_mutexLinks);
            nKinds = self->m_links.OnDelLink(nIndex);
        } else {
            // The row of a notification holds only the interface's identity: its state is
            // read afresh. One that cannot be read counts as a change that may bring cameras.
            MIB_IPINTERFACE_ROW row {};
            row.Family = AF_INET;
            row.InterfaceLuid = pRow->InterfaceLuid;
            row.InterfaceIndex = pRow->InterfaceIndex;
            if (!self->m_ip.pGetEntry || self->m_ip.pGetEntry(&row) != NO_ERROR) {
                nKinds = HostEvent::kChange | HostEvent::kBringsCameras;
            } else {
                std::lock_guard<std::mutex> lock(self->m_mutexLinks);
                nKinds = self->m_links.OnNewLink(nIndex, row.Connected ? HostEvent::LinkStates::kConnectedFlags : 0);
            }
        }
        self->m_post(nKinds);
    }

    static void WINAPI OnAddress(PVOID pContext, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE type)
    {
        auto* self = static_cast<WindowsBackend*>(pContext);
        self->m_post(HostEvent::OnAddress(type != MibDeleteInstance));
    }

    static DWORD CALLBACK OnUsb(HCmNotification, PVOID pContext, CmNotifyAction action, PVOID, DWORD)
    {
        if (action == kCmArrival || action == kCmRemoval)
            static_cast<WindowsBackend*>(pContext)->m_post(HostEvent::kChange);
        return ERROR_SUCCESS;
    }

    const std::wstring m_strIpHelperDll;
    const std::wstring m_strCfgMgrDll;
    PostFunction m_post;
    // Called back on the system's threads, possibly at once.
    std::mutex m_mutexLinks;
    HostEvent::LinkStates m_links;
    HANDLE m_hInterface = nullptr;
    HANDLE m_hAddress = nullptr;
    HCmNotification m_hUsb = nullptr;
    bool m_bInterface = false;
    bool m_bAddress = false;
    bool m_bUsb = false;
    HMODULE m_hIpHelper = nullptr;
    IpHelperCalls m_ip;
    HMODULE m_hCfgMgr = nullptr;
    CmUnregisterNotification m_pUnregister = nullptr;
};

} // namespace

std::unique_ptr<HostWatchBackend> MakeWindowsHostWatchBackend(const std::wstring& strIpHelperDll,
                                                              const std::wstring& strCfgMgrDll)
{
    return std::make_unique<WindowsBackend>(strIpHelperDll, strCfgMgrDll);
}

std::unique_ptr<HostWatchBackend> MakeHostWatchBackend()
{
    return MakeWindowsHostWatchBackend(L"iphlpapi.dll", L"cfgmgr32.dll");
}
