// The Windows watcher's backend on the change-notification calls of two named DLLs: the
// IP Helper's (NotifyIpInterfaceChange, NotifyUnicastIpAddressChange, CancelMibChangeNotify2,
// GetIpInterfaceTable, GetIpInterfaceEntry, FreeMibTable) and the configuration manager's
// (CM_Register_Notification, CM_Unregister_Notification), looked up by name when it starts.
// MakeHostWatchBackend takes the system's, iphlpapi.dll and cfgmgr32.dll; a test names a DLL
// of its own that exports the same functions and plays the system.
#ifndef DEVICEENUMMNG_WATCH_HOSTWATCHERWIN_H
#define DEVICEENUMMNG_WATCH_HOSTWATCHERWIN_H

#include <memory>
#include <string>

#include "HostWatcher.h"

std::unique_ptr<HostWatchBackend> MakeWindowsHostWatchBackend(const std::wstring& strIpHelperDll,
                                                              const std::wstring& strCfgMgrDll);

#endif
