/*
 * Tests the emulated sysctl family: named and numeric (MIB) lookups answered from the current
 * DeviceProfile or from the host machine, the errno set on each kind of failure, the boot time,
 * and the interface calls that give en0's link address both through the routing-table walk and
 * through getifaddrs. A test may install its own profile with DeviceProfile::setCurrent; TearDown
 * puts the pinned profile back, so no override leaks into another test. Hardware numbers come from
 * the machine unless the profile sets them.
 */
#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/system/DeviceProfile.h"
#include "platform/system/Sysctl.h"

namespace {

class SysctlTest : public ::testing::Test {
 protected:
  void TearDown() override { sys::DeviceProfile::setCurrent(sys::DeviceProfile::pinned()); }
};

TEST_F(SysctlTest, NamedTextValuesComeFromTheProfile) {
  // A default-built profile with only the text fields under test set; kern.ostype and
  // kern.osrelease are expected without being set here.
  sys::DeviceProfile p;
  p.machine = "iPhone9,1";
  p.hardwareModel = "D10AP";
  p.osBuild = "15E216";
  p.hostName = "Lab-iPhone";
  sys::DeviceProfile::setCurrent(p);
  struct Case {
    const char* name;
    const char* value;
  };
  for (auto c : {Case{"hw.machine", "iPhone9,1"}, Case{"hw.model", "D10AP"}, Case{"kern.osversion", "15E216"},
                 Case{"kern.hostname", "Lab-iPhone"}, Case{"kern.ostype", "Darwin"},
                 Case{"kern.osrelease", "18.7.0"}}) {
    SCOPED_TRACE(c.name);
    std::size_t size = 0;
    // The usual two-call form: with a null buffer the call only writes the needed size, which then
    // sizes the buffer for the second call.
    ASSERT_EQ(sys::sysctlbyname(c.name, nullptr, &size, nullptr, 0), 0);
    EXPECT_EQ(size, std::strlen(c.value) + 1);  // the size counts the terminating zero
    std::vector<char> buf(size);
    ASSERT_EQ(sys::sysctlbyname(c.name, buf.data(), &size, nullptr, 0), 0);
    EXPECT_STREQ(buf.data(), c.value);
    // sysctlString gives the same text in one call.
    EXPECT_EQ(sys::sysctlString(c.name), c.value);
  }
  // The numeric form of hw.machine: a two-level MIB, CTL_HW then HW_MACHINE.
  int mib[2] = {sys::CTL_HW, sys::HW_MACHINE};
  char buf[64];
  std::size_t size = sizeof buf;
  ASSERT_EQ(sys::sysctl(mib, 2, buf, &size, nullptr, 0), 0);
  EXPECT_STREQ(buf, "iPhone9,1");
}

TEST_F(SysctlTest, FailuresFollowTheCallsContract) {
  char small[4];
  std::size_t size = sizeof small;
  errno = 0;
  // The machine name needs more than the 4-byte buffer, so the call fails with ENOMEM.
  EXPECT_EQ(sys::sysctlbyname("hw.machine", small, &size, nullptr, 0), -1);
  EXPECT_EQ(errno, ENOMEM);
  size = 0;
  EXPECT_EQ(sys::sysctlbyname("hw.nosuchthing", nullptr, &size, nullptr, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  int v = 1;
  size = sizeof v;
  // Passing a new value asks to write; hw.ncpu refuses with EPERM.
  EXPECT_EQ(sys::sysctlbyname("hw.ncpu", &v, &size, &v, sizeof v), -1);
  EXPECT_EQ(errno, EPERM);
  int bad[2] = {sys::CTL_HW, 999};
  // An unknown second level fails with ENOENT, as an unknown name does.
  EXPECT_EQ(sys::sysctl(bad, 2, &v, &size, nullptr, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  // No processor frequency unless the profile gives one, as on the phone's processors.
  int freqMib[2] = {sys::CTL_HW, sys::HW_CPU_FREQ};
  size = sizeof v;
  EXPECT_EQ(sys::sysctl(freqMib, 2, &v, &size, nullptr, 0), -1);
  sys::DeviceProfile p;
  // 2390000000 exceeds INT32_MAX (2147483647), so the 4-byte read clamps and keeps size at 4,
  // while sysctlInteger gives the full value.
  p.cpuFrequency = 2390000000;
  sys::DeviceProfile::setCurrent(p);
  std::int32_t f = 0;
  size = sizeof f;
  ASSERT_EQ(sys::sysctl(freqMib, 2, &f, &size, nullptr, 0), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(f, INT32_MAX);  // the 4-byte form saturates
  EXPECT_EQ(sys::sysctlInteger("hw.cpufrequency"), 2390000000);
}

TEST_F(SysctlTest, HardwareNumbersAreTheMachinesUnlessOverridden) {
  int ncpu = 0;
  std::size_t size = sizeof ncpu;
  int mib[2] = {sys::CTL_HW, sys::HW_NCPU};
  ASSERT_EQ(sys::sysctl(mib, 2, &ncpu, &size, nullptr, 0), 0);
  // Without an override, hw.ncpu is the host's count of online processors.
  EXPECT_EQ(ncpu, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
  auto mem = sys::sysctlInteger("hw.memsize");
  ASSERT_TRUE(mem);
  // Only a lower bound is checked, since the real memory size depends on the machine.
  EXPECT_GT(*mem, 64ll << 20);
  EXPECT_EQ(sys::sysctlInteger("hw.byteorder"), 1234);

  sys::DeviceProfile p;
  p.cpuCount = 6;
  // 3ull << 30 is 3221225472 bytes; the shift is done unsigned and cast back for the comparison.
  p.memorySize = 3ull << 30;
  sys::DeviceProfile::setCurrent(p);
  EXPECT_EQ(sys::sysctlInteger("hw.ncpu"), 6);
  EXPECT_EQ(sys::sysctlInteger("hw.memsize"), static_cast<std::int64_t>(3ull << 30));
}

TEST_F(SysctlTest, BootTimeIsAWholeSecondInThePast) {
  struct timeval tv {};
  std::size_t size = sizeof tv;
  int mib[2] = {sys::CTL_KERN, sys::KERN_BOOTTIME};
  ASSERT_EQ(sys::sysctl(mib, 2, &tv, &size, nullptr, 0), 0);
  // The size written is that of timeval on a 64-bit host: 8-byte seconds and 8-byte microseconds.
  EXPECT_EQ(size, 16u);
  EXPECT_GT(tv.tv_sec, 1000000000);
  EXPECT_LE(tv.tv_sec, std::time(nullptr));
  // Whole seconds only, so the numeric and named reads can be compared exactly.
  EXPECT_EQ(tv.tv_usec, 0);
  struct timeval byName {};
  // size still holds 16 from the first read, which matches byName.
  ASSERT_EQ(sys::sysctlbyname("kern.boottime", &byName, &size, nullptr, 0), 0);
  EXPECT_EQ(byName.tv_sec, tv.tv_sec);
}

TEST_F(SysctlTest, En0HasALinkAddressThroughTheRoutingTableAndTheInterfaceList) {
  // Only lo0 and en0 exist, with indexes 1 and 2; any other name, such as eth0, gives 0.
  EXPECT_EQ(sys::if_nametoindex("lo0"), 1u);
  EXPECT_EQ(sys::if_nametoindex("en0"), 2u);
  EXPECT_EQ(sys::if_nametoindex("eth0"), 0u);
  EXPECT_EQ(sys::if_indextoname(2), "en0");

  // The routing-table walk the SDKs use for the MAC address.
  int mib[6] = {sys::CTL_NET, sys::DARWIN_AF_ROUTE, 0, sys::AF_LINK, sys::NET_RT_IFLIST,
                static_cast<int>(sys::if_nametoindex("en0"))};
  // With en0's index as the last level, the walk covers that interface only; the first call with a
  // null buffer gets the length, the second fills the buffer.
  std::size_t len = 0;
  ASSERT_EQ(sys::sysctl(mib, 6, nullptr, &len, nullptr, 0), 0);
  std::vector<char> buf(len);
  ASSERT_EQ(sys::sysctl(mib, 6, buf.data(), &len, nullptr, 0), 0);
  // The reply begins with an if_msghdr of type RTM_IFINFO, and its sockaddr_dl sits right after
  // the header, hence ifm + 1.
  auto* ifm = reinterpret_cast<sys::if_msghdr*>(buf.data());
  auto* sdl = reinterpret_cast<sys::sockaddr_dl*>(ifm + 1);
  EXPECT_EQ(ifm->ifm_type, sys::RTM_IFINFO);
  EXPECT_EQ(sdl->sdl_family, sys::AF_LINK);
  // sdl_data holds the name first, sdl_nlen bytes with no terminating zero, and LLADDR points past
  // it to the 6-byte address.
  EXPECT_EQ(std::string(sdl->sdl_data, sdl->sdl_nlen), "en0");
  ASSERT_EQ(sdl->sdl_alen, 6);
  ns::Bytes fromRoute(sys::LLADDR(sdl), sys::LLADDR(sdl) + 6);

  // getifaddrs must report the same bytes under AF_LINK for en0, and macAddress with no name gives
  // them too; a name with no interface gives an empty result.
  auto list = sys::getifaddrs();
  const sys::InterfaceAddress* link = nullptr;
  for (auto& a : list)
    if (a.name == "en0" && a.family == sys::AF_LINK) link = &a;
  ASSERT_TRUE(link);
  EXPECT_EQ(link->linkAddress, fromRoute);
  EXPECT_EQ(sys::macAddress(), fromRoute);
  EXPECT_FALSE(sys::macAddress("wlan9"));

  bool loopbackSeen = false;
  for (auto& a : list) {
    EXPECT_TRUE(a.name == "lo0" || a.name == "en0") << a.name;
    if (a.name == "lo0" && a.family == AF_INET && a.address == "127.0.0.1") loopbackSeen = true;
  }
  EXPECT_TRUE(loopbackSeen);
}

TEST_F(SysctlTest, ProfileOverridesTheStandInAddresses) {
  sys::DeviceProfile p;
  // Profile text is parsed: the colon-separated hex becomes six bytes, 02 through 55.
  p.macAddress = "02:11:22:33:44:55";
  p.ipv4Address = "192.168.1.20";
  sys::DeviceProfile::setCurrent(p);
  EXPECT_EQ(sys::macAddress(), (ns::Bytes{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(sys::ipv4Address(), "192.168.1.20");

  // The loopback interface itself standing for en0.
  p = sys::DeviceProfile();
  p.primaryInterface = "lo";
  sys::DeviceProfile::setCurrent(p);
  EXPECT_EQ(sys::primaryInterfaceName(), "lo");
  EXPECT_EQ(sys::ipv4Address("en0"), "127.0.0.1");
  for (auto& a : sys::getifaddrs())
    if (a.name == "en0") {
      EXPECT_FALSE(a.flags & IFF_LOOPBACK);
    }
}

}  // namespace
