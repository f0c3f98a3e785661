// Windows build only: our declarations of the IP Helper (IpHelper.h) checked against the
// system's own (mingw-w64's <iphlpapi.h>), so that the library reads the adapter records
// that the real GetAdaptersInfo writes exactly as it reads ours. Compiles to nothing.
#include <winsock2.h>
#include <iphlpapi.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Ours under another name and in a namespace of their own, beside the system's.
#define GetAdaptersInfo OurGetAdaptersInfo
#define SendARP OurSendARP
namespace ours {
#include "IpHelper.h"
}
#undef GetAdaptersInfo
#undef SendARP

#define SAME_SIZE(type) static_assert(sizeof(ours::type) == sizeof(::type), #type " size")
#define SAME_FIELD(type, field)                                                                      \
    static_assert(offsetof(ours::type, field) == offsetof(::type, field), #type "::" #field " offset"); \
    static_assert(sizeof(ours::type::field) == sizeof(::type::field), #type "::" #field " size")

SAME_SIZE(IP_ADDR_STRING);
SAME_FIELD(IP_ADDR_STRING, Next);
SAME_FIELD(IP_ADDR_STRING, IpAddress);
SAME_FIELD(IP_ADDR_STRING, IpMask);
SAME_FIELD(IP_ADDR_STRING, Context);

SAME_SIZE(IP_ADAPTER_INFO);
SAME_FIELD(IP_ADAPTER_INFO, Next);
SAME_FIELD(IP_ADAPTER_INFO, ComboIndex);
SAME_FIELD(IP_ADAPTER_INFO, AdapterName);
SAME_FIELD(IP_ADAPTER_INFO, Description);
SAME_FIELD(IP_ADAPTER_INFO, AddressLength);
SAME_FIELD(IP_ADAPTER_INFO, Address);
SAME_FIELD(IP_ADAPTER_INFO, Index);
SAME_FIELD(IP_ADAPTER_INFO, Type);
SAME_FIELD(IP_ADAPTER_INFO, DhcpEnabled);
SAME_FIELD(IP_ADAPTER_INFO, CurrentIpAddress);
SAME_FIELD(IP_ADAPTER_INFO, IpAddressList);
SAME_FIELD(IP_ADAPTER_INFO, GatewayList);
SAME_FIELD(IP_ADAPTER_INFO, DhcpServer);
SAME_FIELD(IP_ADAPTER_INFO, HaveWins);
SAME_FIELD(IP_ADAPTER_INFO, PrimaryWinsServer);
SAME_FIELD(IP_ADAPTER_INFO, SecondaryWinsServer);
SAME_FIELD(IP_ADAPTER_INFO, LeaseObtained);
SAME_FIELD(IP_ADAPTER_INFO, LeaseExpires);

static_assert(IPHLP_ERROR_SUCCESS == ERROR_SUCCESS, "success code");
static_assert(IPHLP_ERROR_INVALID_PARAMETER == ERROR_INVALID_PARAMETER, "invalid-parameter code");
static_assert(IPHLP_ERROR_BUFFER_OVERFLOW == ERROR_BUFFER_OVERFLOW, "buffer-overflow code");
static_assert(IPHLP_ERROR_NO_DATA == ERROR_NO_DATA, "no-data code");
static_assert(IPHLP_ERROR_BAD_NET_NAME == ERROR_BAD_NET_NAME, "bad-net-name code");
static_assert(IPHLP_ERROR_GEN_FAILURE == ERROR_GEN_FAILURE, "general-failure code");

// The function: ours takes and returns uint32_t where Windows has ULONG, a 32-bit unsigned
// type on 64-bit Windows; both are called with the same C name and convention.
using SystemFunction = decltype(&::GetAdaptersInfo);
using OurFunction = decltype(&ours::OurGetAdaptersInfo);
static_assert(std::is_unsigned<ULONG>::value && sizeof(ULONG) == sizeof(std::uint32_t), "ULONG is 32-bit unsigned");
static_assert(std::is_same<std::remove_pointer_t<SystemFunction>, ULONG WINAPI(PIP_ADAPTER_INFO, PULONG)>::value,
              "system declaration as expected");
static_assert(std::is_same<std::remove_pointer_t<OurFunction>,
                           std::uint32_t IPHLP_CALL(ours::IP_ADAPTER_INFO*, std::uint32_t*)>::value,
              "our declaration as expected");

// SendARP: IPAddr is a 32-bit unsigned address in network order, PVOID and PULONG are
// void* and a pointer to a 32-bit unsigned value.
using SystemSendArp = decltype(&::SendARP);
using OurSendArp = decltype(&ours::OurSendARP);
static_assert(std::is_unsigned<IPAddr>::value && sizeof(IPAddr) == sizeof(std::uint32_t), "IPAddr is 32-bit unsigned");
static_assert(std::is_same<std::remove_pointer_t<SystemSendArp>, DWORD WINAPI(IPAddr, IPAddr, PVOID, PULONG)>::value,
              "system SendARP as expected");
static_assert(std::is_same<std::remove_pointer_t<OurSendArp>,
                           std::uint32_t IPHLP_CALL(std::uint32_t, std::uint32_t, void*, std::uint32_t*)>::value,
              "our SendARP as expected");
