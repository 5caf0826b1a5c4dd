/*
 * Emulates the phone's system-control and interface queries, using the current device profile and
 * the real Linux machine. Lookups by name, and numeric names of two elements, both go through the
 * kEntries table to valueOf, which builds each value as raw bytes. deliver then copies those bytes
 * out, following the C calls' rules for size queries and errno. Interface queries build a fixed
 * device with two interfaces, lo0 and en0, from the host's getifaddrs, where en0 copies one chosen
 * Linux interface. The routing-table list, getifaddrs, macAddress and ipv4Address all read that
 * same picture. valueOf and deviceInterfaces reread the profile and the host on every call, so
 * nothing is cached.
 */
#include "platform/system/Sysctl.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/core/Format.h"
#include "platform/system/DeviceProfile.h"

namespace sys {

namespace {

// The emulated indexes are fixed; if_nametoindex, if_indextoname and the routing-table list all
// rely on 1 meaning lo0 and 2 meaning en0, whatever the Linux indexes are.
constexpr unsigned kLoopbackIndex = 1;
constexpr unsigned kPrimaryIndex = 2;

// ---- values

enum class Kind { String, Int32, Int64, Timeval };

// One name the emulated device answers. A top and second of 0 mean the entry has no numeric name,
// so it can only be read through sysctlbyname.
struct Entry {
  const char* name;
  int top;
  int second;
  Kind kind;
};

// Lookups scan this table in order and stop at the first match, so each name and each numeric pair
// should appear only once.
constexpr Entry kEntries[] = {
    {"hw.machine", CTL_HW, HW_MACHINE, Kind::String},
    {"hw.model", CTL_HW, HW_MODEL, Kind::String},
    {"hw.ncpu", CTL_HW, HW_NCPU, Kind::Int32},
    {"hw.activecpu", CTL_HW, HW_AVAILCPU, Kind::Int32},
    {"hw.logicalcpu", 0, 0, Kind::Int32},
    {"hw.physicalcpu", 0, 0, Kind::Int32},
    {"hw.byteorder", CTL_HW, HW_BYTEORDER, Kind::Int32},
    {"hw.physmem", CTL_HW, HW_PHYSMEM, Kind::Int32},
    {"hw.usermem", CTL_HW, HW_USERMEM, Kind::Int32},
    {"hw.pagesize", CTL_HW, HW_PAGESIZE, Kind::Int32},
    {"hw.memsize", CTL_HW, HW_MEMSIZE, Kind::Int64},
    {"hw.cpufrequency", CTL_HW, HW_CPU_FREQ, Kind::Int64},
    {"kern.ostype", CTL_KERN, KERN_OSTYPE, Kind::String},
    {"kern.osrelease", CTL_KERN, KERN_OSRELEASE, Kind::String},
    {"kern.version", CTL_KERN, KERN_VERSION, Kind::String},
    {"kern.hostname", CTL_KERN, KERN_HOSTNAME, Kind::String},
    {"kern.boottime", CTL_KERN, KERN_BOOTTIME, Kind::Timeval},
    {"kern.osversion", CTL_KERN, KERN_OSVERSION, Kind::String},
};

// A count from the profile wins. Otherwise the host's online processors are used, and a failed
// sysconf gives 1, not 0.
int cpuCount(const DeviceProfile& p) {
  if (p.cpuCount) return *p.cpuCount;
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// Falls back to physical pages times page size, for example 2097152 pages of 4096 bytes gives
// 8589934592. A failed sysconf gives 0.
std::uint64_t memorySize(const DeviceProfile& p) {
  if (p.memorySize) return *p.memorySize;
  long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

// Boot time in whole seconds since 1970, from the kernel's statistics.
std::optional<long long> bootTime() {
  // The "btime" line of /proc/stat holds the boot time in seconds. If the file is missing or has
  // no such line, the result is nullopt.
  std::ifstream in("/proc/stat");
  std::string line;
  while (std::getline(in, line)) {
    // rfind at position 0 only tests for the prefix. The number starts after the six characters of
    // "btime ".
    if (line.rfind("btime ", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return std::nullopt;
}

// The value of an entry as bytes; nullopt when the device has none.
std::optional<std::vector<unsigned char>> valueOf(const Entry& e) {
  // The profile is fetched on every lookup, so a profile swapped in by a test takes effect on the
  // next call.
  auto profile = DeviceProfile::current();
  std::string name = e.name;
  // Strings are delivered with their NUL terminator, so the size reported for "hw.machine" is the
  // text length plus one.
  auto text = [](const std::string& s) {
    std::vector<unsigned char> v(s.begin(), s.end());
    v.push_back(0);
    return v;
  };
  auto int32 = [](long long value) {
    // Out-of-range values saturate rather than wrap. For example, 8589934592 bytes of memory read
    // as hw.physmem give 2147483647.
    std::int32_t v = static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
    std::vector<unsigned char> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
  };
  auto int64 = [](long long value) {
    std::int64_t v = value;
    std::vector<unsigned char> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
  };
  if (name == "hw.machine") return text(profile->machine);
  if (name == "hw.model") return text(profile->hardwareModel);
  if (name == "hw.ncpu" || name == "hw.activecpu" || name == "hw.logicalcpu" || name == "hw.physicalcpu")
    return int32(cpuCount(*profile));
  // A byte order of 1234 means little-endian.
  if (name == "hw.byteorder") return int32(1234);
  if (name == "hw.physmem" || name == "hw.usermem") return int32(static_cast<long long>(memorySize(*profile)));
  if (name == "hw.pagesize") return int32(::sysconf(_SC_PAGESIZE));
  if (name == "hw.memsize") return int64(static_cast<long long>(memorySize(*profile)));
  // The only entry that can be missing: without a profile frequency the caller gets ENOENT. Its
  // width follows e.kind, which sysctl forces to Int32 for the numeric name.
  if (name == "hw.cpufrequency") {
    if (!profile->cpuFrequency) return std::nullopt;
    return e.kind == Kind::Int32 ? int32(*profile->cpuFrequency) : int64(*profile->cpuFrequency);
  }
  if (name == "kern.ostype") return text("Darwin");
  if (name == "kern.osrelease") return text(profile->kernelRelease);
  if (name == "kern.version") return text(profile->kernelVersion);
  if (name == "kern.hostname") return text(profile->hostName);
  if (name == "kern.osversion") return text(profile->osBuild);
  if (name == "kern.boottime") {
    // A profile boot time takes precedence over the host's. The timeval carries whole seconds
    // only.
    auto secs = profile->bootTime ? std::optional<long long>(*profile->bootTime) : bootTime();
    if (!secs) return std::nullopt;
    struct timeval tv {};
    tv.tv_sec = static_cast<time_t>(*secs);
    tv.tv_usec = 0;
    std::vector<unsigned char> out(sizeof tv);
    std::memcpy(out.data(), &tv, sizeof tv);
    return out;
  }
  return std::nullopt;
}

// Follows the C contract. A null length pointer gives EINVAL, a null buffer reports the needed
// size and succeeds, and a short buffer gives ENOMEM with the length left unchanged. Otherwise the
// bytes are copied and the length is set to their count.
int deliver(const std::vector<unsigned char>& value, void* oldp, std::size_t* oldlenp) {
  if (!oldlenp) {
    errno = EINVAL;
    return -1;
  }
  if (!oldp) {
    *oldlenp = value.size();
    return 0;
  }
  if (*oldlenp < value.size()) {
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(oldp, value.data(), value.size());
  *oldlenp = value.size();
  return 0;
}

// ---- interfaces

struct LinuxInterface {
  // One Linux interface, merged from every getifaddrs entry that shares its name.
  std::string name;
  unsigned index = 0;
  unsigned flags = 0;
  ns::Bytes mac;
  // Both the IPv4 and IPv6 lists hold (address, netmask) pairs as text.
  std::vector<std::pair<std::string, std::string>> ipv4;  // address, netmask
  std::vector<std::pair<std::string, std::string>> ipv6;
};

// A null address, or a family other than IPv4 or IPv6, gives an empty string.
std::string addressText(const struct sockaddr* sa) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (!sa) return "";
  if (sa->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const struct sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  } else if (sa->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const struct sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

// Returns an empty map when getifaddrs fails. Entries without an address still create the
// interface, so an interface with no addresses still appears.
std::map<std::string, LinuxInterface> linuxInterfaces() {
  std::map<std::string, LinuxInterface> out;
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (auto* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    auto& i = out[a->ifa_name];
    i.name = a->ifa_name;
    i.flags = a->ifa_flags;
    i.index = ::if_nametoindex(a->ifa_name);
    if (!a->ifa_addr) continue;
    int family = a->ifa_addr->sa_family;
    if (family == AF_PACKET) {
      auto* ll = reinterpret_cast<const struct sockaddr_ll*>(a->ifa_addr);
      // The hardware address comes from the AF_PACKET entry and is capped at 8 bytes.
      i.mac.assign(ll->sll_addr, ll->sll_addr + std::min<int>(ll->sll_halen, 8));
    } else if (family == AF_INET) {
      i.ipv4.emplace_back(addressText(a->ifa_addr), addressText(a->ifa_netmask));
    } else if (family == AF_INET6) {
      i.ipv6.emplace_back(addressText(a->ifa_addr), addressText(a->ifa_netmask));
    }
  }
  ::freeifaddrs(list);
  return out;
}

// The profile's primaryInterface is used only if the host really has it. Otherwise the up,
// non-loopback interface with the lowest kernel index is chosen: with eth0 at 2 and wlan0 at 3
// both up, eth0 wins. If none qualifies, "lo" is returned.
std::string chooseStandIn(const std::map<std::string, LinuxInterface>& all, const DeviceProfile& p) {
  if (!p.primaryInterface.empty() && all.count(p.primaryInterface)) return p.primaryInterface;
  std::vector<const LinuxInterface*> candidates;
  for (auto& [name, i] : all)
    if (!(i.flags & IFF_LOOPBACK) && (i.flags & IFF_UP)) candidates.push_back(&i);
  if (!candidates.empty()) {
    std::sort(candidates.begin(), candidates.end(), [](auto* a, auto* b) { return a->index < b->index; });
    return candidates.front()->name;
  }
  return "lo";
}

// Needs six colon-separated hex fields, each 255 or less, otherwise nullopt. For example,
// "0A:1b:2c:3d:4e:5f" gives six bytes.
std::optional<ns::Bytes> parseMac(const std::string& text) {
  ns::Bytes out;
  unsigned v[6];
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return std::nullopt;
  for (unsigned x : v) {
    if (x > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(x));
  }
  return out;
}

// Lowercase, two digits per byte, joined by colons. An empty address gives "".
std::string macText(const ns::Bytes& mac) {
  std::string s;
  for (std::size_t k = 0; k < mac.size(); ++k) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", mac[k]);
    if (k) s += ":";
    s += buf;
  }
  return s;
}

// The emulated device's two interfaces.
struct DeviceInterfaces {
  LinuxInterface loopback;
  LinuxInterface primary;
};

DeviceInterfaces deviceInterfaces() {
  auto profile = DeviceProfile::current();
  auto all = linuxInterfaces();
  DeviceInterfaces d;
  auto lo = std::find_if(all.begin(), all.end(), [](auto& kv) { return kv.second.flags & IFF_LOOPBACK; });
  if (lo != all.end()) {
    d.loopback = lo->second;
  } else {
    d.loopback.flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    d.loopback.ipv4.emplace_back("127.0.0.1", "255.0.0.0");
  }
  d.loopback.name = "lo0";
  d.loopback.index = kLoopbackIndex;
  d.loopback.mac.clear();

  std::string standIn = chooseStandIn(all, *profile);
  if (auto it = all.find(standIn); it != all.end()) d.primary = it->second;
  d.primary.name = "en0";
  d.primary.index = kPrimaryIndex;
  // The loopback flag is stripped so that en0 never reports itself as loopback, even when it
  // copies "lo".
  d.primary.flags &= ~static_cast<unsigned>(IFF_LOOPBACK);
  // en0 always carries six bytes: zeros unless the host gave six or the profile's MAC parses.
  if (d.primary.mac.size() != 6) d.primary.mac.assign(6, 0);
  if (profile->macAddress) {
    if (auto mac = parseMac(*profile->macAddress)) d.primary.mac = *mac;
  }
  // A profile IPv4 address replaces every host IPv4 entry of en0 and gets a /24 netmask.
  if (profile->ipv4Address) d.primary.ipv4 = {{*profile->ipv4Address, "255.255.255.0"}};
  return d;
}

// The link entry comes first, then IPv4, then IPv6, matching the order the header promises.
void appendEntries(std::vector<InterfaceAddress>& out, const LinuxInterface& i) {
  InterfaceAddress link;
  link.name = i.name;
  link.flags = i.flags;
  link.family = AF_LINK;
  link.linkAddress = i.mac;
  link.address = macText(i.mac);
  out.push_back(link);
  for (auto& [addr, mask] : i.ipv4) out.push_back({i.name, i.flags, AF_INET, addr, mask, {}});
  for (auto& [addr, mask] : i.ipv6) out.push_back({i.name, i.flags, AF_INET6, addr, mask, {}});
}

// Index 0 lists both interfaces and any other index lists only its match. Each record is an
// if_msghdr followed directly by a sockaddr_dl holding the name and then the hardware address.
int interfaceList(unsigned index, void* oldp, std::size_t* oldlenp) {
  auto d = deviceInterfaces();
  std::vector<unsigned char> buf;
  for (const LinuxInterface* i : {&d.loopback, &d.primary}) {
    if (index != 0 && index != i->index) continue;
    if_msghdr msg{};
    sockaddr_dl dl{};
    msg.ifm_msglen = static_cast<unsigned short>(sizeof msg + sizeof dl);
    msg.ifm_version = 5;
    msg.ifm_type = RTM_IFINFO;
    msg.ifm_addrs = 0x10;  // RTA_IFP: one link-level address follows
    msg.ifm_flags = static_cast<int>(i->flags);
    msg.ifm_index = static_cast<unsigned short>(i->index);
    msg.ifm_data.ifi_type = i == &d.loopback ? IFT_LOOP : IFT_ETHER;
    msg.ifm_data.ifi_addrlen = static_cast<unsigned char>(i->mac.size());
    msg.ifm_data.ifi_mtu = i == &d.loopback ? 16384 : 1500;
    dl.sdl_len = sizeof dl;
    dl.sdl_family = AF_LINK;
    dl.sdl_index = static_cast<unsigned short>(i->index);
    dl.sdl_type = msg.ifm_data.ifi_type;
    dl.sdl_nlen = static_cast<unsigned char>(i->name.size());
    dl.sdl_alen = static_cast<unsigned char>(i->mac.size());
    std::memcpy(dl.sdl_data, i->name.data(), i->name.size());
    std::memcpy(dl.sdl_data + i->name.size(), i->mac.data(), i->mac.size());
    auto* m = reinterpret_cast<const unsigned char*>(&msg);
    auto* s = reinterpret_cast<const unsigned char*>(&dl);
    buf.insert(buf.end(), m, m + sizeof msg);
    buf.insert(buf.end(), s, s + sizeof dl);
  }
  // An index matching neither interface gives ENXIO, not ENOENT.
  if (buf.empty()) {
    errno = ENXIO;
    return -1;
  }
  return deliver(buf, oldp, oldlenp);
}

}  // namespace

// Writes are refused only for known names, so an unknown name with newp still gives ENOENT. newlen
// is ignored.
int sysctlbyname(const char* name, void* oldp, std::size_t* oldlenp, const void* newp, std::size_t) {
  if (!name) {
    errno = EINVAL;
    return -1;
  }
  for (auto& e : kEntries) {
    if (std::strcmp(e.name, name) != 0) continue;
    if (newp) {
      errno = EPERM;
      return -1;
    }
    auto v = valueOf(e);
    if (!v) {
      errno = ENOENT;
      return -1;
    }
    return deliver(*v, oldp, oldlenp);
  }
  errno = ENOENT;
  return -1;
}

// newp is rejected before the name is examined, so any write gives EPERM.
int sysctl(const int* name, unsigned namelen, void* oldp, std::size_t* oldlenp, const void* newp, std::size_t) {
  if (!name || namelen < 2) {
    errno = EINVAL;
    return -1;
  }
  if (newp) {
    errno = EPERM;
    return -1;
  }
  if (name[0] == CTL_NET) {
    // Only the six-element interface-list form is answered. name[3] may be AF_LINK or 0, and
    // name[5] is the index, with 0 meaning all.
    if (namelen == 6 && name[1] == DARWIN_AF_ROUTE && name[2] == 0 && (name[3] == AF_LINK || name[3] == 0) &&
        name[4] == NET_RT_IFLIST && name[5] >= 0)
      return interfaceList(static_cast<unsigned>(name[5]), oldp, oldlenp);
    errno = ENOENT;
    return -1;
  }
  if (namelen != 2) {
    errno = ENOENT;
    return -1;
  }
  for (auto& e : kEntries) {
    // The e.top == 0 test keeps name-only entries such as "hw.logicalcpu" from matching the pair
    // {0, 0}.
    if (e.top != name[0] || e.second != name[1] || e.top == 0) continue;
    Entry entry = e;
    // The numeric processor-frequency name answers in an int, as the phone's does.
    if (e.second == HW_CPU_FREQ && e.top == CTL_HW) entry.kind = Kind::Int32;
    auto v = valueOf(entry);
    if (!v) {
      errno = ENOENT;
      return -1;
    }
    return deliver(*v, oldp, oldlenp);
  }
  errno = ENOENT;
  return -1;
}

// Makes two calls, a size query and then a read. strnlen drops the NUL terminator. Integer entries
// also pass here and come back as raw bytes.
std::optional<std::string> sysctlString(const std::string& name) {
  std::size_t size = 0;
  if (sysctlbyname(name.c_str(), nullptr, &size, nullptr, 0) != 0 || size == 0) return std::nullopt;
  std::vector<char> buf(size);
  if (sysctlbyname(name.c_str(), buf.data(), &size, nullptr, 0) != 0) return std::nullopt;
  return std::string(buf.data(), strnlen(buf.data(), size));
}

// The reported size picks the width: 4 bytes is read as int32 and 8 bytes as int64. Any other
// size, such as a string or the timeval of kern.boottime, gives nullopt.
std::optional<std::int64_t> sysctlInteger(const std::string& name) {
  std::size_t size = 0;
  if (sysctlbyname(name.c_str(), nullptr, &size, nullptr, 0) != 0) return std::nullopt;
  if (size == 4) {
    std::int32_t v = 0;
    if (sysctlbyname(name.c_str(), &v, &size, nullptr, 0) != 0) return std::nullopt;
    return v;
  }
  if (size == 8) {
    std::int64_t v = 0;
    if (sysctlbyname(name.c_str(), &v, &size, nullptr, 0) != 0) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

// Only the emulated names are known. Host names such as "eth0" give 0.
unsigned if_nametoindex(const std::string& name) {
  if (name == "lo0") return kLoopbackIndex;
  if (name == "en0") return kPrimaryIndex;
  return 0;
}

std::string if_indextoname(unsigned index) {
  if (index == kLoopbackIndex) return "lo0";
  if (index == kPrimaryIndex) return "en0";
  return "";
}

// The Linux name, chosen by the same rule deviceInterfaces uses for en0.
std::string primaryInterfaceName() { return chooseStandIn(linuxInterfaces(), *DeviceProfile::current()); }

std::vector<InterfaceAddress> getifaddrs() {
  auto d = deviceInterfaces();
  std::vector<InterfaceAddress> out;
  appendEntries(out, d.loopback);
  appendEntries(out, d.primary);
  return out;
}

// Reads through the emulated routing-table list rather than the host. LLADDR skips the interface
// name in sdl_data, and for lo0 sdl_alen is 0, so the result is empty bytes.
std::optional<ns::Bytes> macAddress(const std::string& interfaceName) {
  unsigned index = if_nametoindex(interfaceName);
  if (!index) return std::nullopt;
  int mib[6] = {CTL_NET, DARWIN_AF_ROUTE, 0, AF_LINK, NET_RT_IFLIST, static_cast<int>(index)};
  std::size_t size = 0;
  if (sysctl(mib, 6, nullptr, &size, nullptr, 0) != 0) return std::nullopt;
  std::vector<unsigned char> buf(size);
  if (sysctl(mib, 6, buf.data(), &size, nullptr, 0) != 0 || size < sizeof(if_msghdr) + sizeof(sockaddr_dl))
    return std::nullopt;
  auto* dl = reinterpret_cast<sockaddr_dl*>(buf.data() + sizeof(if_msghdr));
  unsigned char* mac = LLADDR(dl);
  return ns::Bytes(mac, mac + dl->sdl_alen);
}

// An interface can have several IPv4 entries; the last one listed wins.
std::optional<std::string> ipv4Address(const std::string& interfaceName) {
  std::optional<std::string> last;
  for (auto& a : getifaddrs())
    if (a.name == interfaceName && a.family == AF_INET) last = a.address;
  return last;
}

}  // namespace sys
