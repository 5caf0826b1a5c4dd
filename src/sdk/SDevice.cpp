/*
 * Reads device and network facts straight from platform calls, each function standing alone with
 * no state kept between calls. The MAC address comes from a sysctl interface-list dump for "en0",
 * read as a header followed by a link-level record. The IP address comes from walking the
 * interface addresses. The network type reads the reachability flags of a zeroed IPv4 address and
 * passes them, with the OS version and radio technology, to networkTypeForFlags, which needs no
 * device and can be tested alone.
 */
#include "sdk/SDevice.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/TextValues.h"
#include "platform/system/Device.h"
#include "platform/system/Reachability.h"
#include "platform/system/Sysctl.h"
#include "platform/system/TelephonyNetworkInfo.h"

std::string SDevice::getIDFA() {
  std::string id = sys::AdvertisingIdentifier::advertisingIdentifier();
  // Each byte goes through unsigned char before std::toupper, because a negative char value would
  // be outside the range toupper accepts.
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return id;
}

std::string SDevice::getIDFV() { return sys::Device::currentDevice()->identifierForVendor().value_or(""); }

std::string SDevice::getMacAddress() {
  // Every failure path goes through here: two log lines, then the empty string, so callers only
  // ever see "" on failure.
  auto fail = [](const char* why) {
    ns::log(why);
    ns::Log("Error: %@", "");
    return std::string();
  };
  // A result of 0 means there is no interface with that name.
  unsigned index = sys::if_nametoindex("en0");
  if (index == 0) return fail("if_nametoindex failure");
  int mib[6] = {sys::CTL_NET, sys::DARWIN_AF_ROUTE, 0, sys::AF_LINK, sys::NET_RT_IFLIST, static_cast<int>(index)};
  std::size_t length = 0;
  // This first call passes no buffer and only learns the length the second call needs.
  if (sys::sysctl(mib, 6, nullptr, &length, nullptr, 0) < 0) return fail("sysctl mgmtInfoBase failure");
  std::vector<unsigned char> buffer;
  // A length too large to allocate gives the empty result instead of an exception.
  try {
    buffer.resize(length);
  } catch (const std::bad_alloc&) {
    return fail("buffer allocation failure");
  }
  // The length check makes sure the header and the link record both fit before the buffer is cast
  // below.
  if (sys::sysctl(mib, 6, buffer.data(), &length, nullptr, 0) < 0 ||
      length < sizeof(sys::if_msghdr) + sizeof(sys::sockaddr_dl))
    return fail("sysctl msgBuffer failure");
  auto* link = reinterpret_cast<sys::sockaddr_dl*>(buffer.data() + sizeof(sys::if_msghdr));
  // With fewer than 6 address bytes the six-byte format below cannot be filled.
  if (link->sdl_alen < 6) return fail("sysctl msgBuffer failure");
  unsigned char* mac = sys::LLADDR(link);
  return ns::format("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

std::string SDevice::getIPAddress() {
  std::string address;
  // Each IPv4 entry named "en0" overwrites the one before, so the last one wins.
  for (const auto& entry : sys::getifaddrs())
    if (entry.family == AF_INET && entry.name == "en0") address = entry.address;
  return address;
}

std::string SDevice::networkTypeForFlags(unsigned flags, const std::string& systemVersion,
                                         const std::optional<std::string>& radioAccessTechnology) {
  // Without ConnectionRequired the route counts as "wifi", e.g. flags Reachable alone give "wifi";
  // with it the type stays empty unless the on-demand or on-traffic case below applies.
  std::string type = (flags & sc::kSCNetworkReachabilityFlagsConnectionRequired) ? "" : "wifi";
  if (((flags & sc::kSCNetworkReachabilityFlagsConnectionOnDemand) ||
       (flags & sc::kSCNetworkReachabilityFlagsConnectionOnTraffic)) &&
      !(flags & sc::kSCNetworkReachabilityFlagsInterventionRequired))
    type = "wifi";
  // WWAN overrides the Wi-Fi guess. E.g. IsWWAN|Reachable on "12.4" with LTE gives "4g", with Edge
  // gives "2g", and with any other technology gives "3g". With no technology reported, the earlier
  // value stays.
  if (flags & sc::kSCNetworkReachabilityFlagsIsWWAN) {
    if (ns::doubleValue(systemVersion) >= 7.0) {
      if (radioAccessTechnology) {
        const std::string& rat = *radioAccessTechnology;
        if (rat == sys::CTRadioAccessTechnologyLTE) type = "4g";
        else if (rat == sys::CTRadioAccessTechnologyEdge || rat == sys::CTRadioAccessTechnologyGPRS) type = "2g";
        else type = "3g";
      }
    } else if ((flags & sc::kSCNetworkReachabilityFlagsReachable) &&
               (flags & sc::kSCNetworkReachabilityFlagsTransientConnection)) {
      type = (flags & sc::kSCNetworkReachabilityFlagsConnectionRequired) ? "2g" : "3g";
    }
  }
  // An empty type becomes "WWAN", e.g. ConnectionRequired set without IsWWAN.
  return type.empty() ? "WWAN" : type;
}

std::string SDevice::getNetWorkType() {
  struct sockaddr_in zero {};
  zero.sin_family = AF_INET;
  auto reachability = sc::Reachability::createWithAddress(reinterpret_cast<const struct sockaddr*>(&zero));
  sc::ReachabilityFlags flags = 0;
  // A missing reachability object or a failed flag read gives "", which is not a network type.
  if (!reachability || !reachability->getFlags(&flags)) return "";
  return networkTypeForFlags(flags, sys::Device::currentDevice()->systemVersion(),
                             sys::TelephonyNetworkInfo().currentRadioAccessTechnology());
}

std::string SDevice::getDeviceCode() { return sys::sysctlString("hw.machine").value_or(""); }

std::optional<std::string> SDevice::getCarrierName() {
  auto carrier = sys::TelephonyNetworkInfo().subscriberCellularProvider();
  // No provider gives absent; a provider may still report no name.
  if (!carrier) return std::nullopt;
  return carrier->carrierName();
}

std::string SDevice::getDevice() {
  switch (sys::Device::currentDevice()->userInterfaceIdiom()) {
    case sys::Idiom::Phone: return "iPhone";
    case sys::Idiom::Pad: return "iPad";
    case sys::Idiom::TV: return "TV";
  }
  // Any idiom other than the three handled above falls through to here.
  return "unknow";
}
