// Platforms without a host watcher: refresh on change cannot start, and the manager keeps
// to the application's Refresh.
#include "HostWatcher.h"

std::unique_ptr<HostWatchBackend> MakeHostWatchBackend()
{
    return nullptr;
}
