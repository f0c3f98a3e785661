// host-events-standin.dll: a stand-in for the system's change notifications, for the
// Windows watcher's test under Wine (which accepts the IP Helper's registrations but
// delivers nothing, and has no CM_Register_Notification). It exports the functions the
// watcher looks up (NotifyIpInterfaceChange, NotifyUnicastIpAddressChange,
// CancelMibChangeNotify2, GetIpInterfaceTable, GetIpInterfaceEntry, FreeMibTable,
// CM_Register_Notification, CM_Unregister_Notification) with the system's signatures, and
// the StandIn* functions by which the test plays the system (HostEventsStandIn.h).
//
// As the system does: each change announced is delivered to every live registration of its
// kind on a thread of the stand-in's own, never on the caller's; a cancel or unregister
// waits for a callback of that registration that runs, and none comes after it returns.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "HostEventsStandIn.h"

// Plays the part of the system for a watcher: registrations and interface states live in one
// shared State under one mutex, and changes travel through a queue to a single detached thread.
// The StandIn setters alter that state or queue a change; DeliveryLoop takes changes in order and
// Deliver calls the matching callbacks with the mutex released, so a callback may call these
// exports itself. Cancelling and the waiting functions sleep on the same condition variable, which
// delivery signals after each callback and each change. Change types are cast straight to
// MIB_NOTIFICATION_TYPE on delivery, so the numbers must agree.
static_assert(int(kStandInParameter) == int(MibParameterNotification) && int(kStandInAdded) == int(MibAddInstance)
                  && int(kStandInDeleted) == int(MibDeleteInstance),
              "the script's change values are MIB_NOTIFICATION_TYPE's");

namespace {

// The configuration manager's callback, as the watcher declares it.
using CmCallback = DWORD(CALLBACK*)(HANDLE, PVOID, DWORD, PVOID, DWORD);
// The size a filter must state in its first four bytes; with the class GUID starting at byte 16,
// it leaves 400 bytes from there on.
constexpr DWORD kCmFilterSize = 416;
const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// One callback registered through any of the three registering exports; the map key is the handle
// its caller holds.
struct Registration
{
    int nKind = kStandInInterface;
    void* pCallback = nullptr;
    void* pContext = nullptr;
    // Cleared as soon as a cancel begins, while the entry itself stays in the map until a running
    // callback has finished.
    bool bLive = true;
    // Covers the configured delay as well as the call, so a cancel arriving during the delay waits
    // too.
    bool bInCallback = false;
};

struct Change
{
    int nKind = kStandInInterface;
    ULONG nIndex = 0;
    int nType = 0;   // MIB_NOTIFICATION_TYPE, or the USB action
};

struct State
{
    std::mutex mutex;
    std::condition_variable changed;
    // Interface index to connected flag; the table and entry queries both answer from it.
    std::map<ULONG, bool> mapConnected;
    std::map<uintptr_t, Registration> mapRegistrations;
    // Shared by all kinds and only counted up, so a stale handle cannot hit a newer registration.
    uintptr_t nNextHandle = 0x100;
    std::deque<Change> queue;
    // True from taking a change off the queue until its last callback is done; an empty queue
    // alone does not mean that delivery has finished.
    bool bDelivering = false;
    bool bThreadStarted = false;
    DWORD nDelayMs = 0;
    int nTablesOutstanding = 0;
    int nCallbacksMade = 0;
    int nCallbacksRunning = 0;
    DWORD nCallbackThread = 0;
    bool bUsbFiltersRight = true;
};

// Never destroyed: the delivery thread may still wait on it while the process ends.
State& TheState()
{
    static State* pState = new State;
    return *pState;
}

// Expects the mutex held and returns with it held, but releases it around each callback.
void Deliver(State& s, std::unique_lock<std::mutex>& lock, const Change& change)
{
    // The handles are copied first because the map can change while the mutex is released. A
    // registration made during this delivery is not told of the change, and one cancelled before
    // its turn is skipped.
    std::deque<uintptr_t> handles;
    for (const auto& entry : s.mapRegistrations) {
        if (entry.second.bLive && entry.second.nKind == change.nKind)
            handles.push_back(entry.first);
    }
    for (const uintptr_t nHandle : handles) {
        auto it = s.mapRegistrations.find(nHandle);
        if (it == s.mapRegistrations.end() || !it->second.bLive)
            continue;   // cancelled meanwhile
        it->second.bInCallback = true;
        ++s.nCallbacksRunning;
        // A copy, so that nothing in the shared map is read once the mutex is released.
        const Registration reg = it->second;
        const DWORD nDelayMs = s.nDelayMs;
        lock.unlock();
        if (nDelayMs)
            Sleep(nDelayMs);
        if (change.nKind == kStandInInterface) {
            MIB_IPINTERFACE_ROW row {};
            row.Family = AF_INET;
            row.InterfaceIndex = change.nIndex;
            // Index and LUID carry the same number: interface 7 appears with both set to 7, here
            // and in the table.
            row.InterfaceLuid.Value = change.nIndex;
            reinterpret_cast<PIPINTERFACE_CHANGE_CALLBACK>(reg.pCallback)(
                reg.pContext, &row, static_cast<MIB_NOTIFICATION_TYPE>(change.nType));
        } else if (change.nKind == kStandInAddress) {
            // Only the address family is filled in; the row names neither an address nor an
            // interface.
            MIB_UNICASTIPADDRESS_ROW row {};
            row.Address.si_family = AF_INET;
            reinterpret_cast<PUNICAST_IPADDRESS_CHANGE_CALLBACK>(reg.pCallback)(
                reg.pContext, &row, static_cast<MIB_NOTIFICATION_TYPE>(change.nType));
        } else {
            // USB callbacks get the action alone: the event data is null and its size 0.
            reinterpret_cast<CmCallback>(reg.pCallback)(reinterpret_cast<HANDLE>(nHandle), reg.pContext,
                                                        static_cast<DWORD>(change.nType), nullptr, 0);
        }
        lock.lock();
        // Looked up afresh after relocking. Clearing the flag is what lets a cancel waiting on
        // this registration go on and erase it.
        it = s.mapRegistrations.find(nHandle);
        if (it != s.mapRegistrations.end())
            it->second.bInCallback = false;
        --s.nCallbacksRunning;
        ++s.nCallbacksMade;
        s.nCallbackThread = GetCurrentThreadId();
        s.changed.notify_all();
    }
}

void DeliveryLoop()
{
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.changed.wait(lock, [&s] { return !s.queue.empty(); });
        const Change change = s.queue.front();
        s.queue.pop_front();
        // Set under the same lock that popped the change, so no waiter can see an empty queue
        // before this delivery counts.
        s.bDelivering = true;
        Deliver(s, lock, change);
        s.bDelivering = false;
        s.changed.notify_all();
    }
}

void Announce(const Change& change)
{
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The thread starts with the first change, and only once: a single consumer keeps callbacks in
    // announcement order, one at a time.
    if (!s.bThreadStarted) {
        std::thread(DeliveryLoop).detach();
        s.bThreadStarted = true;
    }
    s.queue.push_back(change);
    s.changed.notify_all();
}

// The registration is live once the mutex is released, so a callback may run before the exported
// function has stored the handle for its caller.
HANDLE Register(int nKind, void* pCallback, void* pContext)
{
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    const uintptr_t nHandle = s.nNextHandle++;
    Registration reg;
    reg.nKind = nKind;
    reg.pCallback = pCallback;
    reg.pContext = pContext;
    s.mapRegistrations[nHandle] = reg;
    return reinterpret_cast<HANDLE>(nHandle);
}

// Ends a registration of one of the kinds: waits for its callback that runs, if any.
bool Unregister(HANDLE hHandle, bool bUsb)
{
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    auto it = s.mapRegistrations.find(reinterpret_cast<uintptr_t>(hHandle));
    // A handle of the other family is refused and its registration left untouched, as with an
    // unknown handle.
    if (it == s.mapRegistrations.end() || (it->second.nKind == kStandInUsb) != bUsb)
        return false;
    // Cleared before waiting, since the wait releases the mutex and a later queued change could
    // otherwise start another callback. Calling this from within the registration's own callback
    // would block forever, because the flag waited on is cleared only after that callback returns.
    it->second.bLive = false;
    s.changed.wait(lock, [&it] { return !it->second.bInCallback; });
    s.mapRegistrations.erase(it);
    return true;
}

} // namespace

extern "C" {

// The address family and the initial-notification flag are ignored: callbacks come only from
// announced changes.
NETIO_STATUS WINAPI NotifyIpInterfaceChange(ADDRESS_FAMILY, PIPINTERFACE_CHANGE_CALLBACK pCallback, PVOID pContext,
                                            BOOLEAN, HANDLE* phHandle)
{
    if (!pCallback || !phHandle)
        return ERROR_INVALID_PARAMETER;
    *phHandle = Register(kStandInInterface, reinterpret_cast<void*>(pCallback), pContext);
    return NO_ERROR;
}

NETIO_STATUS WINAPI NotifyUnicastIpAddressChange(ADDRESS_FAMILY, PUNICAST_IPADDRESS_CHANGE_CALLBACK pCallback,
                                                 PVOID pContext, BOOLEAN, HANDLE* phHandle)
{
    if (!pCallback || !phHandle)
        return ERROR_INVALID_PARAMETER;
    *phHandle = Register(kStandInAddress, reinterpret_cast<void*>(pCallback), pContext);
    return NO_ERROR;
}

NETIO_STATUS WINAPI CancelMibChangeNotify2(HANDLE hHandle)
{
    return Unregister(hHandle, false) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

NETIO_STATUS WINAPI GetIpInterfaceTable(ADDRESS_FAMILY, PMIB_IPINTERFACE_TABLE* ppTable)
{
    if (!ppTable)
        return ERROR_INVALID_PARAMETER;
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    const size_t nRows = s.mapConnected.size();
    // Room for at least one row even when no interface is set. offsetof takes in any padding
    // between the count and the first row; three interfaces need that offset plus three rows.
    const size_t nBytes = offsetof(MIB_IPINTERFACE_TABLE, Table) + (nRows ? nRows : 1) * sizeof(MIB_IPINTERFACE_ROW);
    // Zeroed, so the row fields not set below read as 0.
    auto* pTable = static_cast<PMIB_IPINTERFACE_TABLE>(std::calloc(1, nBytes));
    if (!pTable)
        return ERROR_NOT_ENOUGH_MEMORY;
    pTable->NumEntries = static_cast<ULONG>(nRows);
    ULONG i = 0;
    for (const auto& entry : s.mapConnected) {
        MIB_IPINTERFACE_ROW& row = pTable->Table[i++];
        row.Family = AF_INET;
        row.InterfaceIndex = entry.first;
        row.InterfaceLuid.Value = entry.first;
        row.Connected = entry.second ? TRUE : FALSE;
    }
    // Counted only once the allocation has succeeded; FreeMibTable takes it back, so a balanced
    // caller ends at 0.
    ++s.nTablesOutstanding;
    *ppTable = pTable;
    return NO_ERROR;
}

NETIO_STATUS WINAPI GetIpInterfaceEntry(PMIB_IPINTERFACE_ROW pRow)
{
    if (!pRow)
        return ERROR_INVALID_PARAMETER;
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Looks up by index alone, so a row with only its LUID filled in does not select that
    // interface. On success only Connected is written.
    const auto it = s.mapConnected.find(pRow->InterfaceIndex);
    if (it == s.mapConnected.end())
        return ERROR_NOT_FOUND;
    pRow->Connected = it->second ? TRUE : FALSE;
    return NO_ERROR;
}

// Takes only tables from GetIpInterfaceTable, since it releases them with free; null changes
// nothing, not even the count.
VOID WINAPI FreeMibTable(PVOID pMemory)
{
    if (!pMemory)
        return;
    std::free(pMemory);
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    --s.nTablesOutstanding;
}

DWORD WINAPI CM_Register_Notification(PVOID pFilter, PVOID pContext, CmCallback pCallback, HANDLE* phHandle)
{
    if (!pFilter || !pCallback || !phHandle)
        return 0x1F;   // CR_INVALID_DATA
    // The filter: its size, the device-interface type (0) and the class of USB devices.
    const auto* pBytes = static_cast<const unsigned char*>(pFilter);
    DWORD nSize = 0, nType = 0;
    // Copied out rather than read through a cast pointer, so the filter's alignment does not
    // matter.
    std::memcpy(&nSize, pBytes, sizeof nSize);
    std::memcpy(&nType, pBytes + 8, sizeof nType);
    const bool bRight = nSize == kCmFilterSize && nType == 0
                        && std::memcmp(pBytes + 16, &kUsbDeviceInterface, sizeof kUsbDeviceInterface) == 0;
    {
        State& s = TheState();
        std::lock_guard<std::mutex> lock(s.mutex);
        // One wrong filter keeps this false until the next reset, though the registration itself
        // still succeeds.
        s.bUsbFiltersRight = s.bUsbFiltersRight && bRight;
    }
    *phHandle = Register(kStandInUsb, reinterpret_cast<void*>(pCallback), pContext);
    return 0;   // CR_SUCCESS
}

DWORD WINAPI CM_Unregister_Notification(HANDLE hHandle)
{
    return Unregister(hHandle, true) ? 0 : 0x1F;
}

void StandInReset()
{
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    // Waits for idle first, or a late callback would count into the fresh numbers. Registrations
    // and the count of outstanding tables are left as they are.
    s.changed.wait(lock, [&s] { return s.queue.empty() && !s.bDelivering; });
    s.mapConnected.clear();
    s.nDelayMs = 0;
    s.nCallbacksMade = 0;
    s.nCallbackThread = 0;
    s.bUsbFiltersRight = true;
}

// Changes what the queries answer without announcing anything.
void StandInSetInterface(ULONG nIndex, BOOL bConnected)
{
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.mapConnected[nIndex] = bConnected != FALSE;
}

void StandInInterfaceChange(ULONG nIndex, BOOL bConnected, int nType)
{
    {
        // The state changes before the announcement, so a callback that queries the interface does
        // not see the state from before it. After a delete, the entry query returns
        // ERROR_NOT_FOUND. The block ends the lock because Announce takes the same non-recursive
        // mutex.
        State& s = TheState();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (nType == kStandInDeleted)
            s.mapConnected.erase(nIndex);
        else
            s.mapConnected[nIndex] = bConnected != FALSE;
    }
    Announce({kStandInInterface, nIndex, nType});
}

void StandInAddressChange(int nType)
{
    Announce({kStandInAddress, 0, nType});
}

void StandInUsbChange(DWORD nAction)
{
    Announce({kStandInUsb, 0, static_cast<int>(nAction)});
}

void StandInSetCallbackDelay(DWORD nMs)
{
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.nDelayMs = nMs;
}

// Returns once every queued change has been delivered; called from a callback it would wait for
// itself.
void StandInWaitDelivered()
{
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&s] { return s.queue.empty() && !s.bDelivering; });
}

// Counts entries in the map, so a registration whose cancel still waits for its callback is
// included.
int StandInLiveRegistrations(int nKind)
{
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    int n = 0;
    for (const auto& entry : s.mapRegistrations)
        n += entry.second.nKind == nKind ? 1 : 0;
    return n;
}

int StandInTablesOutstanding()
{
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nTablesOutstanding;
}

int StandInCallbacksMade()
{
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nCallbacksMade;
}

// Counts from before the delay, so a test can see a callback pending and cancel it in that window.
int StandInCallbacksRunning()
{
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nCallbacksRunning;
}

// The thread of the callback that finished last, or 0 if none has since the reset.
DWORD StandInCallbackThread()
{
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nCallbackThread;
}

BOOL StandInUsbFiltersRight()
{
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.bUsbFiltersRight ? TRUE : FALSE;
}

} // extern "C"
