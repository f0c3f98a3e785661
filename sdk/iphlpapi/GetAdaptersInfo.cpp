// GetAdaptersInfo for Linux: one IP_ADAPTER_INFO record per network interface of the
// current network namespace, loopback left out, in the kernel's order.
#include "AdapterText.h"
#include "InterfaceIoctl.h"
#include "IpHelper.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <libudev.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Windows adapter types (MIB_IF_TYPE_*) for the record's Type field.
const std::uint32_t kTypeOther = 1;
const std::uint32_t kTypeEthernet = 6;
const std::uint32_t kTypePpp = 23;
const std::uint32_t kTypeIeee80211 = 71;

// Far more than any host has; keeps the size of the list within 32 bits.
const std::size_t kMaxAdapters = 4096;

// Holds its own copies of what getifaddrs reports, because records are filled after ListLinks has
// freed that list. strIp and strMask stay empty on a link without IPv4.
struct Link
{
    std::string strName;
    unsigned int nIndex = 0;
    unsigned short nHaType = 0;
    std::vector<std::uint8_t> vecAddress;
    std::string strIp;
    std::string strMask;
};

// A Wi-Fi interface in its usual managed mode reports ARPHRD_ETHER and so becomes kTypeEthernet;
// the 802.11 types belong to monitor mode. ARPHRD_NONE from HardwareTypeOf falls to kTypeOther.
std::uint32_t TypeOf(unsigned short nHaType)
{
    switch (nHaType) {
    case ARPHRD_ETHER: return kTypeEthernet;
    case ARPHRD_PPP: return kTypePpp;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP: return kTypeIeee80211;
    default: return kTypeOther;
    }
}

std::string Dotted(const sockaddr* addr)
{
    char szText[INET_ADDRSTRLEN] = {};
    if (addr == nullptr || addr->sa_family != AF_INET)
        return std::string();
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(addr);
    if (inet_ntop(AF_INET, &in->sin_addr, szText, sizeof(szText)) == nullptr)
        return std::string();
    return szText;
}

// Hardware type of a link that getifaddrs lists without an address (ARPHRD_NONE when the
// kernel does not say).
unsigned short HardwareTypeOf(const std::string& strName)
{
    ifreq request;
    std::memset(&request, 0, sizeof(request));
    if (!IpHelperLinux::InterfaceIoctl(strName, SIOCGIFHWADDR, request))
        return ARPHRD_NONE;
    // For this request the kernel puts the ARPHRD_ type, not an address family, in sa_family.
    return request.ifr_hwaddr.sa_family;
}

bool HasLink(const std::vector<Link>& vecLinks, const std::string& strName)
{
    for (const Link& link : vecLinks)
        if (link.strName == strName)
            return true;
    return false;
}

// Lists the links with the first IPv4 address of each. A link with a hardware address has
// an AF_PACKET entry; one without (tun, WireGuard, PPP) has an entry with no address at all,
// and is still an adapter, with an empty address.
bool ListLinks(std::vector<Link>& vecLinks)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_name == nullptr || (it->ifa_flags & IFF_LOOPBACK) != 0 || vecLinks.size() >= kMaxAdapters)
            continue;
        if (it->ifa_addr != nullptr && it->ifa_addr->sa_family == AF_PACKET) {
            const sockaddr_ll* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
            Link link;
            link.strName = it->ifa_name;
            link.nIndex = static_cast<unsigned int>(ll->sll_ifindex);
            link.nHaType = ll->sll_hatype;
            // sll_addr has 8 bytes but sll_halen may report more (20 for InfiniBand); the cap
            // keeps the copy inside the array.
            const std::size_t nLength = ll->sll_halen < sizeof(ll->sll_addr) ? ll->sll_halen : sizeof(ll->sll_addr);
            link.vecAddress.assign(ll->sll_addr, ll->sll_addr + nLength);
            vecLinks.push_back(link);
        } else if (it->ifa_addr == nullptr && std::strchr(it->ifa_name, ':') == nullptr
                   && !HasLink(vecLinks, it->ifa_name)) {
            // if_nametoindex gives 0 when, for example, the interface has vanished since
            // getifaddrs took its list; such an entry is skipped.
            const unsigned int nIndex = if_nametoindex(it->ifa_name);
            if (nIndex == 0)
                continue;
            Link link;
            link.strName = it->ifa_name;
            link.nIndex = nIndex;
            link.nHaType = HardwareTypeOf(it->ifa_name);
            vecLinks.push_back(link);
        }
    }
    // IPv4 entries carry the address label ("eth0:1"); the link is the part before ':'.
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_name == nullptr || it->ifa_addr->sa_family != AF_INET)
            continue;
        std::string strName = it->ifa_name;
        strName = strName.substr(0, strName.find(':'));
        for (Link& link : vecLinks) {
            if (link.strName == strName && link.strIp.empty()) {
                link.strIp = Dotted(it->ifa_addr);
                link.strMask = Dotted(it->ifa_netmask);
            }
        }
    }
    freeifaddrs(list);
    return true;
}

// Cuts by bytes and ends with a NUL: 20 characters into a 16-byte field leave 15. nOutSize must be
// at least 1, since nOutSize - 1 would wrap at 0.
void CopyText(char* szOut, std::size_t nOutSize, const std::string& strText)
{
    const std::size_t nLength = strText.size() < nOutSize ? strText.size() : nOutSize - 1;
    std::memcpy(szOut, strText.data(), nLength);
    szOut[nLength] = '\0';
}

void FillRecord(IP_ADAPTER_INFO& record, const Link& link, udev_hwdb* hwdb)
{
    // Fields not set below stay zero, Next included, so the caller must link the records after
    // this call.
    std::memset(&record, 0, sizeof(record));
    record.ComboIndex = link.nIndex;
    record.Index = link.nIndex;
    CopyText(record.AdapterName, sizeof(record.AdapterName), link.strName);
    IpHelperLinux::ToGbk(IpHelperLinux::DescribeInterface(hwdb, link.strName, link.nIndex, link.vecAddress),
                         record.Description, sizeof(record.Description));
    record.AddressLength = static_cast<std::uint32_t>(link.vecAddress.size());
    // ListLinks limits the address to 8 bytes, which record.Address must hold. The check avoids
    // handing memcpy the possibly null data of an empty vector.
    if (!link.vecAddress.empty())
        std::memcpy(record.Address, link.vecAddress.data(), link.vecAddress.size());
    record.Type = TypeOf(link.nHaType);
    CopyText(record.IpAddressList.IpAddress, sizeof(record.IpAddressList.IpAddress),
             link.strIp.empty() ? "0.0.0.0" : link.strIp);
    CopyText(record.IpAddressList.IpMask, sizeof(record.IpAddressList.IpMask),
             link.strMask.empty() ? "0.0.0.0" : link.strMask);
}

} // namespace

// A call with a null buffer returns the needed size in *pOutBufLen for a second call. The links
// are listed anew each time, so that second call can report overflow too if an interface appeared
// in between.
extern "C" std::uint32_t GetAdaptersInfo(IP_ADAPTER_INFO* pAdapterInfo, std::uint32_t* pOutBufLen)
{
    if (pOutBufLen == nullptr)
        return IPHLP_ERROR_INVALID_PARAMETER;

    std::vector<Link> vecLinks;
    if (!ListLinks(vecLinks) || vecLinks.empty())
        return IPHLP_ERROR_NO_DATA;

    const std::uint32_t nNeeded = static_cast<std::uint32_t>(vecLinks.size() * sizeof(IP_ADAPTER_INFO));
    // With three links and room for two, no record is written and the size for three is returned.
    if (pAdapterInfo == nullptr || *pOutBufLen < nNeeded) {
        *pOutBufLen = nNeeded;
        return IPHLP_ERROR_BUFFER_OVERFLOW;
    }

    // Either handle may be null; descriptions then come from the driver or interface name.
    udev* context = udev_new();
    udev_hwdb* hwdb = context != nullptr ? udev_hwdb_new(context) : nullptr;
    for (std::size_t i = 0; i < vecLinks.size(); ++i) {
        FillRecord(pAdapterInfo[i], vecLinks[i], hwdb);
        // Next points into the caller's buffer, so records copied elsewhere would still link to
        // the original. Of three records, 0 leads to 1, 1 to 2, and 2 ends with null.
        pAdapterInfo[i].Next = i + 1 < vecLinks.size() ? &pAdapterInfo[i + 1] : nullptr;
    }
    if (hwdb != nullptr)
        udev_hwdb_unref(hwdb);
    if (context != nullptr)
        udev_unref(context);
    return IPHLP_ERROR_SUCCESS;
}
