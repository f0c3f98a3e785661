// How an adapter of this host is described in its IP_ADAPTER_INFO record.
#ifndef DEVICEENUMMNG_IPHLPAPI_ADAPTERTEXT_H
#define DEVICEENUMMNG_IPHLPAPI_ADAPTERTEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct udev_hwdb;

namespace IpHelperLinux {

// UTF-8 text a person would recognise for the network interface: the product name of its
// device from udev's hardware database, else the name of its kernel driver, else the
// interface name. hwdb may be null (no database: the driver name is used).
std::string DescribeInterface(udev_hwdb* hwdb, const std::string& strName, unsigned int nIndex,
                              const std::vector<std::uint8_t>& vecAddress);

// Writes strUtf8 into szOut as NUL-terminated GBK text of at most nOutSize - 1 bytes, cut
// only between characters. Characters that GBK lacks become '?'.
__attribute__((visibility("default"))) void ToGbk(const std::string& strUtf8, char* szOut, std::size_t nOutSize);

} // namespace IpHelperLinux

#endif
