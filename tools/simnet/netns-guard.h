// The guard of the tools that send GVCP packets (gvcp-control, the discovery benchmark):
// they send onto a network only from inside a private network namespace, never from the
// machine's own.
#ifndef SIMNET_NETNS_GUARD_H
#define SIMNET_NETNS_GUARD_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

// True unless this process runs in a network namespace made with `ip netns add` (one that
// is bound under /run/netns) other than the one of process 1, the machine's (or
// container's) own network. Anything unknown counts as the machine's own network.
inline bool inMainNetworkNamespace()
{
    struct stat self {};
    if (stat("/proc/self/ns/net", &self) != 0)
        return true;
    // The link text names the namespace ("net:[inode]"); it stays readable where process
    // 1's namespace file itself cannot be opened.
    char selfLink[64] = {}, initLink[64] = {};
    if (readlink("/proc/self/ns/net", selfLink, sizeof selfLink - 1) <= 0)
        return true;
    if (readlink("/proc/1/ns/net", initLink, sizeof initLink - 1) > 0 && std::strcmp(selfLink, initLink) == 0)
        return true;
    DIR* dir = opendir("/run/netns");
    if (dir == nullptr)
        return true;
    bool named = false;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = std::string("/run/netns/") + entry->d_name;
        struct stat ns {};
        if (stat(path.c_str(), &ns) == 0 && ns.st_dev == self.st_dev && ns.st_ino == self.st_ino) {
            named = true;
            break;
        }
    }
    closedir(dir);
    return !named;
}

#endif
