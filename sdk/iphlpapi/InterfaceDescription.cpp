#include "AdapterText.h"
#include "InterfaceIoctl.h"

#include <libudev.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace IpHelperLinux {
namespace {

std::string ReadFirstLine(const std::string& strPath)
{
    std::ifstream file(strPath);
    std::string strLine;
    std::getline(file, strLine);
    return strLine;
}

std::string LowerHex(const std::vector<std::uint8_t>& vecAddress)
{
    std::string strText;
    char szByte[4];
    for (std::size_t i = 0; i < vecAddress.size(); ++i) {
        std::snprintf(szByte, sizeof(szByte), i + 1 < vecAddress.size() ? "%02x:" : "%02x", vecAddress[i]);
        strText += szByte;
    }
    return strText;
}

// /sys/class/net shows the interfaces of the network namespace that mounted /sys, which
// need not be ours: an entry is used only when its index and address are those of the link.
std::string SysfsDeviceOf(const std::string& strName, unsigned int nIndex, const std::vector<std::uint8_t>& vecAddress)
{
    if (strName.empty() || strName.find('/') != std::string::npos || strName[0] == '.')
        return std::string();
    const std::string strDir = "/sys/class/net/" + strName;
    if (ReadFirstLine(strDir + "/ifindex") != std::to_string(nIndex))
        return std::string();
    if (ReadFirstLine(strDir + "/address") != LowerHex(vecAddress))
        return std::string();
    char szReal[PATH_MAX];
    if (realpath((strDir + "/device").c_str(), szReal) == nullptr)
        return std::string();
    return szReal;
}

// Looks the device and then each of its parents up in the hardware database by modalias,
// as udev does for network devices, and returns the first product name found.
std::string ProductName(udev_hwdb* hwdb, std::string strDevice)
{
    const std::string strRoot = "/sys/devices/";
    while (hwdb != nullptr && strDevice.compare(0, strRoot.size(), strRoot) == 0) {
        const std::string strModalias = ReadFirstLine(strDevice + "/modalias");
        if (!strModalias.empty()) {
            udev_list_entry* entry = udev_hwdb_get_properties_list_entry(hwdb, strModalias.c_str(), 0);
            for (; entry != nullptr; entry = udev_list_entry_get_next(entry)) {
                const char* szKey = udev_list_entry_get_name(entry);
                const char* szValue = udev_list_entry_get_value(entry);
                if (szKey != nullptr && szValue != nullptr && *szValue != '\0'
                    && std::strcmp(szKey, "ID_MODEL_FROM_DATABASE") == 0)
                    return szValue;
            }
        }
        const std::size_t nSlash = strDevice.find_last_of('/');
        if (nSlash == std::string::npos)
            break;
        strDevice.erase(nSlash);
    }
    return std::string();
}

// The kernel driver's name as ethtool reports it ("veth", "bridge", "e1000e").
std::string DriverName(const std::string& strName)
{
    ethtool_drvinfo info;
    std::memset(&info, 0, sizeof(info));
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request;
    std::memset(&request, 0, sizeof(request));
    request.ifr_data = reinterpret_cast<char*>(&info);
    if (!InterfaceIoctl(strName, SIOCETHTOOL, request))
        return std::string();
    return std::string(info.driver, strnlen(info.driver, sizeof(info.driver)));
}

} // namespace

std::string DescribeInterface(udev_hwdb* hwdb, const std::string& strName, unsigned int nIndex,
                              const std::vector<std::uint8_t>& vecAddress)
{
    const std::string strDevice = SysfsDeviceOf(strName, nIndex, vecAddress);
    if (!strDevice.empty()) {
        const std::string strProduct = ProductName(hwdb, strDevice);
        if (!strProduct.empty())
            return strProduct;
    }
    const std::string strDriver = DriverName(strName);
    return strDriver.empty() ? strName : strDriver;
}

} // namespace IpHelperLinux
