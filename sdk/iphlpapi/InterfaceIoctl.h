// A request about one network interface of the current network namespace, by name.
#ifndef DEVICEENUMMNG_IPHLPAPI_INTERFACEIOCTL_H
#define DEVICEENUMMNG_IPHLPAPI_INTERFACEIOCTL_H

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace IpHelperLinux {

// Runs ioctl nRequest with request, its name set to strName (the caller fills in the rest),
// on a socket opened for this call. False when the name does not fit or the call fails.
inline bool InterfaceIoctl(const std::string& strName, unsigned long nRequest, ifreq& request)
{
    if (strName.size() >= IFNAMSIZ)
        return false;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    std::memset(request.ifr_name, 0, sizeof(request.ifr_name));
    std::memcpy(request.ifr_name, strName.data(), strName.size());
    const bool bDone = ioctl(fd, nRequest, &request) == 0;
    close(fd);
    return bDone;
}

} // namespace IpHelperLinux

#endif
