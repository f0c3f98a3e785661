// The part of the IP Helper interface that the library uses: the adapter list of
// GetAdaptersInfo, and SendARP. The record has the layout of 64-bit Windows, field for field, so that the
// library reads it the same way on every platform.
#ifndef DEVICEENUMMNG_OUTSIDE_IPHELPER_H
#define DEVICEENUMMNG_OUTSIDE_IPHELPER_H

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#  define IPHLP_API __declspec(dllimport)
#  define IPHLP_CALL __stdcall
#else
#  define IPHLP_API __attribute__((visibility("default")))
#  define IPHLP_CALL
#endif

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8

#define IPHLP_ERROR_SUCCESS 0u
#define IPHLP_ERROR_INVALID_PARAMETER 87u
#define IPHLP_ERROR_BUFFER_OVERFLOW 111u
#define IPHLP_ERROR_NO_DATA 232u
#define IPHLP_ERROR_BAD_NET_NAME 67u
#define IPHLP_ERROR_GEN_FAILURE 31u

extern "C" {

// One dotted IPv4 address with its mask, chained by Next.
struct IP_ADDR_STRING
{
    IP_ADDR_STRING* Next;
    char IpAddress[16];
    char IpMask[16];
    std::uint32_t Context;
};

struct IP_ADAPTER_INFO
{
    IP_ADAPTER_INFO* Next;       // next record of the list; null after the last
    std::uint32_t ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];  // NUL-terminated 8-bit text
    std::uint32_t AddressLength;                            // valid bytes of Address
    std::uint8_t Address[MAX_ADAPTER_ADDRESS_LENGTH];
    std::uint32_t Index;
    std::uint32_t Type;
    std::uint32_t DhcpEnabled;
    IP_ADDR_STRING* CurrentIpAddress;
    IP_ADDR_STRING IpAddressList;
    IP_ADDR_STRING GatewayList;
    IP_ADDR_STRING DhcpServer;
    std::int32_t HaveWins;
    IP_ADDR_STRING PrimaryWinsServer;
    IP_ADDR_STRING SecondaryWinsServer;
    std::int64_t LeaseObtained;
    std::int64_t LeaseExpires;
};

// Fills pAdapterInfo (*pOutBufLen bytes) with the adapter list, the first record at the
// start of the buffer. Returns 0 on success; IPHLP_ERROR_BUFFER_OVERFLOW with the size
// needed in *pOutBufLen when the buffer is too small (or null); any other value on failure.
IPHLP_API std::uint32_t IPHLP_CALL GetAdaptersInfo(IP_ADAPTER_INFO* pAdapterInfo, std::uint32_t* pOutBufLen);

// Asks the link for the hardware address of DestIP by ARP, from the interface that holds
// SrcIP (0: the one the routing table picks). Both addresses in network byte order, as in
// a sockaddr_in. An answer the system still holds in its ARP table counts. Blocks until an
// answer comes or the system gives up. Returns 0 with the
// address in pMacAddr and its length in *PhyAddrLen (in: the buffer's size, at least 6);
// IPHLP_ERROR_BAD_NET_NAME when nothing answered; IPHLP_ERROR_INVALID_PARAMETER for a
// null or short buffer; another code on any other failure.
IPHLP_API std::uint32_t IPHLP_CALL SendARP(std::uint32_t DestIP, std::uint32_t SrcIP, void* pMacAddr,
                                           std::uint32_t* PhyAddrLen);
}

static_assert(sizeof(void*) == 8, "the adapter record is declared in its 64-bit layout");
static_assert(sizeof(IP_ADDR_STRING) == 48, "IP_ADDR_STRING layout");
static_assert(sizeof(IP_ADAPTER_INFO) == 704, "IP_ADAPTER_INFO layout");
static_assert(offsetof(IP_ADAPTER_INFO, Next) == 0, "IP_ADAPTER_INFO::Next");
static_assert(offsetof(IP_ADAPTER_INFO, AdapterName) == 12, "IP_ADAPTER_INFO::AdapterName");
static_assert(offsetof(IP_ADAPTER_INFO, Description) == 272, "IP_ADAPTER_INFO::Description");
static_assert(offsetof(IP_ADAPTER_INFO, AddressLength) == 404, "IP_ADAPTER_INFO::AddressLength");
static_assert(offsetof(IP_ADAPTER_INFO, Address) == 408, "IP_ADAPTER_INFO::Address");
static_assert(offsetof(IP_ADAPTER_INFO, CurrentIpAddress) == 432, "IP_ADAPTER_INFO::CurrentIpAddress");
static_assert(offsetof(IP_ADAPTER_INFO, IpAddressList) == 440, "IP_ADAPTER_INFO::IpAddressList");
static_assert(offsetof(IP_ADAPTER_INFO, LeaseExpires) == 696, "IP_ADAPTER_INFO::LeaseExpires");

#endif
