// Reachability on the kernel's routes, in this program's own network namespace: flags for
// addresses, the zero address (the default route) and names, as a link goes down and comes
// back; callbacks on the scheduled run loop, only when the flags really change.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <thread>

#include "NetworkNamespace.h"
#include "platform/core/Log.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/system/NetworkState.h"
#include "platform/system/Reachability.h"

using namespace sc;

namespace {

constexpr ReachabilityFlags kR = kSCNetworkReachabilityFlagsReachable;
constexpr ReachabilityFlags kLocal =
    kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress | kSCNetworkReachabilityFlagsIsDirect;

std::shared_ptr<Reachability> forAddress(const std::string& text) {
  struct sockaddr_in in {};
  in.sin_family = AF_INET;
  if (::inet_pton(AF_INET, text.c_str(), &in.sin_addr) == 1)
    return Reachability::createWithAddress(reinterpret_cast<struct sockaddr*>(&in));
  struct sockaddr_in6 in6 {};
  in6.sin6_family = AF_INET6;
  ::inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr);
  return Reachability::createWithAddress(reinterpret_cast<struct sockaddr*>(&in6));
}

// Off the main thread getFlags waits for a name's resolution, so the answer is final.
ReachabilityFlags settledFlags(const std::shared_ptr<Reachability>& r) {
  ReachabilityFlags flags = 0xFFFFFFFF;
  std::thread([&] { r->getFlags(&flags); }).join();
  return flags;
}

class KernelReachabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!nstest::namespaceRefusal().empty()) {
      ns::log("KernelReachabilityTest skipped: " + nstest::namespaceRefusal());
      GTEST_SKIP() << nstest::namespaceRefusal();
    }
    ns::RunLoop::setMainThread();
    sys::NetworkState::shared().reset();
    sys::NetworkState::shared().setRouteSource(sys::RouteSource::Kernel);
    ASSERT_TRUE(link.create()) << "no link could be made in the namespace";
    ns::log("KernelReachabilityTest: the route link is of kind " + link.kind());
  }
  void TearDown() override {
    sys::NetworkState::shared().reset();
    ns::RunLoop::current()->runUntilIdle();
  }
  nstest::RouteLink link;
};

TEST_F(KernelReachabilityTest, FlagsFollowTheKernelsRoutes) {
  struct Case {
    std::string target;
    bool name;
    ReachabilityFlags up, down;  // with the link up and routed; with it down
  };
  std::vector<Case> cases = {
      {"0.0.0.0", false, kR, 0},
      {"127.0.0.1", false, kLocal, kLocal},
      {nstest::RouteLink::kAddress, false, kLocal, kLocal},  // still this machine's
      {nstest::RouteLink::kNeighbour, false, kR, 0},
      {"198.51.100.7", false, kR, 0},
      {"localhost", true, kLocal, kLocal},
      {"198.51.100.7", true, kR, 0},
  };
  if (link.hasIPv6()) {
    cases.push_back({"::", false, kR, 0});
    cases.push_back({"2001:db8::7", false, kR, 0});
    cases.push_back({"::1", false, kLocal, kLocal});
  } else {
    ns::log("KernelReachabilityTest: IPv6 is off in this kernel, its cases are left out");
  }
  ASSERT_TRUE(link.up());
  for (bool up : {true, false}) {
    if (!up) { ASSERT_TRUE(link.down()); }
    for (const auto& c : cases) {
      SCOPED_TRACE(c.target + (c.name ? " (name)" : "") + (up ? ", link up" : ", link down"));
      auto r = c.name ? Reachability::createWithName(c.target) : forAddress(c.target);
      ASSERT_TRUE(r);
      EXPECT_EQ(settledFlags(r), up ? c.up : c.down);
    }
  }
  // The emulated device's overlay still applies on the kernel's routes.
  ASSERT_TRUE(link.up());
  sys::NetworkState::shared().setOffline(true);
  EXPECT_EQ(settledFlags(forAddress("0.0.0.0")), 0u);
}

TEST_F(KernelReachabilityTest, ChangesReachTheRunLoopOnlyWhenTheFlagsChange) {
  ASSERT_TRUE(link.up());
  auto loop = ns::RunLoop::current();
  auto internet = forAddress("0.0.0.0");
  auto loopback = forAddress("127.0.0.1");
  std::vector<ReachabilityFlags> seen, loopbackSeen;
  internet->setCallback([&](ReachabilityFlags f) {
    EXPECT_TRUE(ns::RunLoop::isMainThread());
    seen.push_back(f);
  });
  loopback->setCallback([&](ReachabilityFlags f) { loopbackSeen.push_back(f); });
  ASSERT_TRUE(internet->scheduleWithRunLoop(loop, ns::NSDefaultRunLoopMode));
  ASSERT_TRUE(loopback->scheduleWithRunLoop(loop, ns::NSDefaultRunLoopMode));

  ASSERT_TRUE(link.down());
  ASSERT_TRUE(loop->runUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, std::vector<ReachabilityFlags>{0});
  // A change that leaves the default route alone reports nothing; the next one that restores
  // it reports reachable.
  ASSERT_TRUE(nstest::ip({"addr", "add", "127.0.0.9/8", "dev", "lo"}));
  ASSERT_TRUE(link.up());
  ASSERT_TRUE(loop->runUntil([&] { return seen.size() >= 2; }));
  loop->runUntilIdle();
  EXPECT_EQ(seen, (std::vector<ReachabilityFlags>{0, kR}));
  EXPECT_TRUE(loopbackSeen.empty());  // loopback was reachable throughout

  ASSERT_TRUE(internet->unscheduleFromRunLoop(loop, ns::NSDefaultRunLoopMode));
  ASSERT_TRUE(loopback->unscheduleFromRunLoop(loop, ns::NSDefaultRunLoopMode));
  ASSERT_TRUE(link.down());
  ASSERT_TRUE(link.up());
  loop->runUntilIdle();
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
