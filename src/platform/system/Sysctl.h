// The device's system-control values and network interfaces, as the phone's C library reports
// them: "hw.machine", "kern.boottime" and friends by name or by numeric name, the routing-table
// interface list that gives a link-level address, and an interface list like getifaddrs. Values
// come from the device profile where they describe the phone (model, OS build, host name) and
// from the real machine where they describe the hardware (processors, memory, boot time,
// addresses), unless the profile overrides them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace sys {

// Top-level names.
inline constexpr int CTL_KERN = 1;
inline constexpr int CTL_NET = 4;
inline constexpr int CTL_HW = 6;
// CTL_HW children.
inline constexpr int HW_MACHINE = 1;
inline constexpr int HW_MODEL = 2;
inline constexpr int HW_NCPU = 3;
inline constexpr int HW_BYTEORDER = 4;
inline constexpr int HW_PHYSMEM = 5;
inline constexpr int HW_USERMEM = 6;
inline constexpr int HW_PAGESIZE = 7;
inline constexpr int HW_CPU_FREQ = 15;
inline constexpr int HW_MEMSIZE = 24;
inline constexpr int HW_AVAILCPU = 25;
// CTL_KERN children.
inline constexpr int KERN_OSTYPE = 1;
inline constexpr int KERN_OSRELEASE = 2;
inline constexpr int KERN_VERSION = 4;
inline constexpr int KERN_HOSTNAME = 10;
inline constexpr int KERN_BOOTTIME = 21;
inline constexpr int KERN_OSVERSION = 65;
// CTL_NET routing: {CTL_NET, DARWIN_AF_ROUTE, 0, AF_LINK, NET_RT_IFLIST, interface index}.
// The routing domain number of the phone's system (Linux has its own AF_ROUTE macro).
inline constexpr int DARWIN_AF_ROUTE = 17;
inline constexpr int AF_LINK = 18;
inline constexpr int NET_RT_IFLIST = 3;
inline constexpr unsigned char RTM_IFINFO = 0xe;
inline constexpr unsigned char IFT_ETHER = 0x6;
inline constexpr unsigned char IFT_LOOP = 0x18;

// A link-level socket address (the routing-table form).
struct sockaddr_dl {
  unsigned char sdl_len;
  unsigned char sdl_family;  // AF_LINK
  unsigned short sdl_index;
  unsigned char sdl_type;
  unsigned char sdl_nlen;  // name length, the name first in sdl_data
  unsigned char sdl_alen;  // address length, the address after the name
  unsigned char sdl_slen;
  char sdl_data[12];
};

// The link-level address inside a sockaddr_dl.
inline unsigned char* LLADDR(sockaddr_dl* s) { return reinterpret_cast<unsigned char*>(s->sdl_data + s->sdl_nlen); }

// Interface statistics kept in an interface message (only what the emulated device reports).
struct if_data {
  unsigned char ifi_type;
  unsigned char ifi_addrlen;
  unsigned char ifi_hdrlen;
  unsigned int ifi_mtu;
  unsigned int ifi_metric;
  unsigned int ifi_baudrate;
};

// One interface record of the routing-table interface list; a sockaddr_dl follows it.
struct if_msghdr {
  unsigned short ifm_msglen;
  unsigned char ifm_version;
  unsigned char ifm_type;  // RTM_IFINFO
  int ifm_addrs;
  int ifm_flags;
  unsigned short ifm_index;
  if_data ifm_data;
};

// Same contracts as the C calls: with oldp null, *oldlenp receives the size needed; with a
// buffer too small, -1 and ENOMEM; unknown names -1 and ENOENT; setting values -1 and EPERM.
int sysctlbyname(const char* name, void* oldp, std::size_t* oldlenp, const void* newp, std::size_t newlen);
int sysctl(const int* name, unsigned namelen, void* oldp, std::size_t* oldlenp, const void* newp, std::size_t newlen);

// Conveniences over the calls above.
std::optional<std::string> sysctlString(const std::string& name);
std::optional<std::int64_t> sysctlInteger(const std::string& name);

// The emulated device has two interfaces: "lo0" (index 1, the loopback) and "en0" (index 2,
// standing for a Linux interface: the profile's primaryInterface, else the first non-loopback
// interface that is up, else "lo").
unsigned if_nametoindex(const std::string& name);
std::string if_indextoname(unsigned index);
// The Linux interface behind "en0".
std::string primaryInterfaceName();

// One entry of the interface list, as getifaddrs gives them: per interface a link-level entry
// (AF_LINK with the hardware address), then its IPv4 (AF_INET) and IPv6 (AF_INET6) entries.
struct InterfaceAddress {
  std::string name;
  unsigned flags = 0;  // IFF_UP, IFF_LOOPBACK, IFF_RUNNING ... (the same bits as the phone's)
  int family = 0;      // AF_LINK, AF_INET or AF_INET6
  std::string address;  // "aa:bb:cc:dd:ee:ff", "192.168.1.20", "fe80::1"
  std::string netmask;  // "" for link entries
  ns::Bytes linkAddress;  // the hardware address of an AF_LINK entry
};
std::vector<InterfaceAddress> getifaddrs();

// The hardware address of "en0" (or "lo0"), six bytes.
std::optional<ns::Bytes> macAddress(const std::string& interfaceName = "en0");
// The IPv4 address of the interface: the last IPv4 entry with that name.
std::optional<std::string> ipv4Address(const std::string& interfaceName = "en0");

}  // namespace sys
