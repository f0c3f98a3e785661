// The script side of host-events-standin.dll, the stand-in for the system's change
// notifications that the Windows watcher's test loads in place of iphlpapi.dll and
// cfgmgr32.dll (HostEventsStandIn.cpp). The test loads the DLL and looks these up by name;
// the watcher looks up the notification calls in the same module.
#ifndef DEVICEENUMMNG_TESTS_WATCH_HOSTEVENTSSTANDIN_H
#define DEVICEENUMMNG_TESTS_WATCH_HOSTEVENTSSTANDIN_H

#include <windows.h>

// What a registration is for, as StandInLiveRegistrations counts them.
enum StandInKind : int { kStandInInterface = 0, kStandInAddress = 1, kStandInUsb = 2 };

// What happened to an interface or address, with MIB_NOTIFICATION_TYPE's values.
enum StandInChange : int { kStandInParameter = 0, kStandInAdded = 1, kStandInDeleted = 2 };

extern "C" {
// Forgets every interface and counter; waits for the delivery thread to finish. Live
// registrations are kept (a test that leaves one fails on StandInLiveRegistrations).
typedef void (*StandInResetFn)();
// An interface as GetIpInterfaceTable and GetIpInterfaceEntry give it, without an event.
typedef void (*StandInSetInterfaceFn)(ULONG nIndex, BOOL bConnected);
// The interface's new state (nType kStandInDeleted: it is gone), then one callback to every
// live interface registration on the delivery thread.
typedef void (*StandInInterfaceChangeFn)(ULONG nIndex, BOOL bConnected, int nType);
// One callback to every live address registration (nType a StandInChange).
typedef void (*StandInAddressChangeFn)(int nType);
// One callback to every live USB registration (0 arrival, 1 removal).
typedef void (*StandInUsbChangeFn)(DWORD nAction);
// Every callback waits this long before it returns (0: none), as a slow system thread would.
typedef void (*StandInSetCallbackDelayFn)(DWORD nMs);
// Returns once every announced change was delivered and no callback runs.
typedef void (*StandInWaitDeliveredFn)();
// Counters: live registrations of a kind; tables handed out and not freed; callbacks made;
// callbacks running now; the thread of the last callback; whether every USB registration
// asked for the interfaces of USB devices.
typedef int (*StandInLiveRegistrationsFn)(int nKind);
typedef int (*StandInTablesOutstandingFn)();
typedef int (*StandInCallbacksMadeFn)();
typedef int (*StandInCallbacksRunningFn)();
typedef DWORD (*StandInCallbackThreadFn)();
typedef BOOL (*StandInUsbFiltersRightFn)();
}

#endif
