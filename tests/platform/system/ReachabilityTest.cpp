/*
 * Tests reachability targets against the emulated network state. Each target is made for an
 * address or a host name, its flags are read through getFlags, and changes come back through a
 * callback on a run loop, in a chosen mode, or on a dispatch queue. The fixture makes the calling
 * thread the main run loop's thread, resets the shared NetworkState to its emulated routes and
 * installs a name resolver. TearDown removes the resolver, resets the state again and drains the
 * run loop, so no delivery left by one test reaches the next. A host name is resolved apart from
 * the caller, so flags read off the main thread wait for the final answer, while the main thread
 * gets one at once.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/system/NetworkState.h"
#include "platform/system/Reachability.h"

using namespace sc;

namespace {

// What a reachable, non-local target reports while the emulated radio is not cellular, as in the
// zero-address and resolving-name cases.
constexpr ReachabilityFlags kR = kSCNetworkReachabilityFlagsReachable;
// What a loopback address, or the name localhost, reports: reachable, a local address and direct.
constexpr ReachabilityFlags kLocal =
    kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress | kSCNetworkReachabilityFlagsIsDirect;
// What a reachable target reports once the emulated radio is cellular: the transient and WWAN
// flags are added to reachable.
constexpr ReachabilityFlags kWWAN =
    kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsTransientConnection | kSCNetworkReachabilityFlagsIsWWAN;

// Builds an IPv4 target from dotted text; the struct is zero-filled first, so the port and padding
// are zero.
std::shared_ptr<Reachability> forAddress(const char* text) {
  struct sockaddr_in in {};
  in.sin_family = AF_INET;
  ::inet_pton(AF_INET, text, &in.sin_addr);
  // createWithAddress takes a generic sockaddr and tells its kind from the family field, which is
  // why the AF_UNIX address at the end of the flags test is refused.
  return Reachability::createWithAddress(reinterpret_cast<struct sockaddr*>(&in));
}

// Off the main thread getFlags waits for a pending name resolution, so the answer is final.
ReachabilityFlags settledFlags(const std::shared_ptr<Reachability>& r) {
  // Starting with all bits set, a getFlags that wrote nothing could not be mistaken for the 0 or
  // kR a case expects.
  ReachabilityFlags flags = 0xFFFFFFFF;
  // The read runs on a fresh thread that is joined at once; that thread is not the main one, so
  // getFlags blocks until any pending resolution of the name ends.
  std::thread([&] { r->getFlags(&flags); }).join();
  return flags;
}

class ReachabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ns::RunLoop::setMainThread();
    sys::NetworkState::shared().reset();  // the emulated device's routes
    // Every name resolves except one containing "nowhere", so "nowhere.example" is the single case
    // whose resolution fails.
    Reachability::setNameResolver([](const std::string& host) { return host.find("nowhere") == std::string::npos; });
  }
  void TearDown() override {
    Reachability::setNameResolver(nullptr);
    sys::NetworkState::shared().reset();
    // Drains deliveries the test left queued, so none reaches a callback whose captured locals
    // have gone out of scope.
    ns::RunLoop::current()->runUntilIdle();
  }
};

TEST_F(ReachabilityTest, FlagsFollowTheNetworkStateAndNameResolution) {
  struct Case {
    const char* what;
    std::function<std::shared_ptr<Reachability>()> make;
    std::function<void()> setup;
    ReachabilityFlags expected;
  };
  auto& net = sys::NetworkState::shared();
  std::vector<Case> cases = {
      {"zero address on Wi-Fi", [] { return forAddress("0.0.0.0"); }, [] {}, kR},
      {"zero address on cellular", [] { return forAddress("0.0.0.0"); },
       [&] { net.setRadio(sys::RadioKind::Cellular); }, kWWAN},
      {"zero address offline", [] { return forAddress("0.0.0.0"); }, [&] { net.setOffline(true); }, 0},
      {"loopback address", [] { return forAddress("127.0.0.1"); }, [] {}, kLocal},
      {"loopback name", [] { return Reachability::createWithName("localhost"); }, [] {}, kLocal},
      {"loopback offline", [] { return forAddress("127.0.0.1"); }, [&] { net.setOffline(true); }, 0},
      {"IP literal name", [] { return Reachability::createWithName("10.1.2.3"); }, [] {}, kR},
      {"resolving name", [] { return Reachability::createWithName("api.example.com"); }, [] {}, kR},
      {"resolving name on cellular", [] { return Reachability::createWithName("api.example.com"); },
       [&] { net.setRadio(sys::RadioKind::Cellular); }, kWWAN},
      {"name that does not resolve", [] { return Reachability::createWithName("nowhere.example"); }, [] {}, 0},
      {"host marked unreachable", [] { return Reachability::createWithName("API.example.com"); },
       [&] { net.setHostUnreachable("api.example.com", true); }, 0},
      {"address marked unreachable", [] { return forAddress("10.0.0.9"); },
       [&] { net.setHostUnreachable("10.0.0.9", true); }, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the emulated routes again, so a setup such as going offline does not
    // carry into the next case.
    net.reset();
    c.setup();
    auto r = c.make();
    ASSERT_TRUE(r);
    EXPECT_EQ(settledFlags(r), c.expected);
  }
  // Refused targets come back empty: an empty name, a null address, and an address whose family is
  // AF_UNIX.
  EXPECT_FALSE(Reachability::createWithName(""));
  EXPECT_FALSE(Reachability::createWithAddress(nullptr));
  struct sockaddr unix {};
  unix.sa_family = AF_UNIX;
  EXPECT_FALSE(Reachability::createWithAddress(&unix));
}

TEST_F(ReachabilityTest, CallbacksArriveOnTheRunLoopWhenFlagsChange) {
  auto loop = ns::RunLoop::current();
  auto r = forAddress("0.0.0.0");
  std::vector<ReachabilityFlags> seen;
  ASSERT_TRUE(r->setCallback([&](ReachabilityFlags f) {
    EXPECT_TRUE(ns::RunLoop::isMainThread());
    seen.push_back(f);
  }));
  ASSERT_TRUE(r->scheduleWithRunLoop(loop, ns::NSDefaultRunLoopMode));
  loop->runUntilIdle();
  EXPECT_TRUE(seen.empty());  // an address target reports changes only

  auto& net = sys::NetworkState::shared();
  // Each change of the network state posts one callback; runUntil turns the loop until the count
  // is reached, and the ASSERT ends the test if it returns false.
  net.setOffline(true);
  ASSERT_TRUE(loop->runUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen.back(), 0u);
  net.setHostUnreachable("elsewhere.example", true);  // no change for this target
  // Going back online brings exactly one more call, with kR, so the mark on the unrelated host
  // posted nothing.
  net.setOffline(false);
  ASSERT_TRUE(loop->runUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen.back(), kR);
  net.setRadio(sys::RadioKind::Cellular);
  ASSERT_TRUE(loop->runUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen.back(), kWWAN);

  // Unscheduling succeeds once; a second time there is nothing to remove and it returns false.
  ASSERT_TRUE(r->unscheduleFromRunLoop(loop, ns::NSDefaultRunLoopMode));
  EXPECT_FALSE(r->unscheduleFromRunLoop(loop, ns::NSDefaultRunLoopMode));
  // With the target unscheduled, this change posts nothing, so the count stays at three.
  net.setOffline(true);
  loop->runUntilIdle();
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ReachabilityTest, CallbacksWaitForTheScheduledMode) {
  auto loop = ns::RunLoop::current();
  auto r = forAddress("0.0.0.0");
  int calls = 0;
  r->setCallback([&](ReachabilityFlags) { ++calls; });
  // A target scheduled in a custom mode holds its callback until the loop runs in that mode.
  r->scheduleWithRunLoop(loop, "TestMode");
  sys::NetworkState::shared().setOffline(true);
  loop->runUntilIdle();  // the default mode
  EXPECT_EQ(calls, 0);
  // Running the custom mode with the current time as its limit delivers the held callback exactly
  // once.
  loop->runMode("TestMode", core::Clock::current().now());
  EXPECT_EQ(calls, 1);
  r->unscheduleFromRunLoop(loop, "TestMode");
}

TEST_F(ReachabilityTest, AHostNameReportsOnceItsResolutionEndsWithoutBlockingMain) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> resolving{false};
  // The resolver blocks on the condition variable until the test releases it, so the resolution is
  // still under way while the main-thread checks run.
  Reachability::setNameResolver([&](const std::string&) {
    resolving = true;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    return false;  // the name does not resolve
  });
  auto loop = ns::RunLoop::current();
  auto r = Reachability::createWithName("slow.example");
  std::vector<ReachabilityFlags> seen;
  r->setCallback([&](ReachabilityFlags f) { seen.push_back(f); });
  r->scheduleWithRunLoop(loop, ns::NSDefaultRunLoopMode);

  // The main thread gets an answer at once while the name is being resolved.
  ReachabilityFlags onMain = 0;
  EXPECT_TRUE(r->getFlags(&onMain));
  EXPECT_EQ(onMain, kR);
  // Another thread waits for the resolution.
  auto offMain = std::async(std::launch::async, [&] {
    ReachabilityFlags f = 0xFF;
    r->getFlags(&f);
    return f;
  });
  // The loop turns while the resolver is still blocked; a name reports only once its resolution
  // ends, so nothing has arrived yet.
  loop->runUntilIdle();
  EXPECT_TRUE(seen.empty());
  {
    // The flag is set under the mutex before notify_all, so the resolver's wait cannot miss it.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  // The off-main reader waited and gets 0, the failed resolution, unlike the kR the main thread
  // had while resolving.
  EXPECT_EQ(offMain.get(), 0u);
  ASSERT_TRUE(loop->runUntil([&] { return !seen.empty(); }));
  // Exactly one callback, carrying the same 0 the waiting reader got.
  EXPECT_EQ(seen, (std::vector<ReachabilityFlags>{0}));
  EXPECT_TRUE(resolving);
  r->unscheduleFromRunLoop(loop, ns::NSDefaultRunLoopMode);
}

TEST_F(ReachabilityTest, AResolvedNameStillReportsOnceWhenScheduled) {
  auto loop = ns::RunLoop::current();
  // A name that needs no resolution still reports once after scheduling, which an address target
  // never does.
  auto r = Reachability::createWithName("127.0.0.1");
  std::vector<ReachabilityFlags> seen;
  r->setCallback([&](ReachabilityFlags f) { seen.push_back(f); });
  r->scheduleWithRunLoop(loop, ns::NSRunLoopCommonModes);
  ASSERT_TRUE(loop->runUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, (std::vector<ReachabilityFlags>{kLocal}));
  r->unscheduleFromRunLoop(loop, ns::NSRunLoopCommonModes);
}

TEST_F(ReachabilityTest, CallbacksCanGoToADispatchQueue) {
  auto queue = dispatch::createSerial("test.reachability");
  auto r = forAddress("0.0.0.0");
  dispatch::Semaphore delivered;
  std::atomic<ReachabilityFlags> flags{0xFF};
  std::atomic<bool> onQueue{false};
  r->setCallback([&](ReachabilityFlags f) {
    onQueue = dispatch::isCurrent(queue);
    flags = f;
    delivered.signal();
  });
  ASSERT_TRUE(r->setDispatchQueue(queue));
  // While bound to a queue the target refuses run-loop scheduling.
  EXPECT_FALSE(r->scheduleWithRunLoop(ns::RunLoop::current(), ns::NSDefaultRunLoopMode));
  sys::NetworkState::shared().setOffline(true);
  // The callback runs on the queue's thread, so the test waits on the semaphore before reading the
  // atomics it set.
  ASSERT_TRUE(delivered.wait(10));
  EXPECT_TRUE(onQueue);
  EXPECT_EQ(flags, 0u);
  // Clearing the queue stops deliveries; on a serial queue the empty sync runs after anything
  // already queued, so flags still 0 shows no callback was posted for going back online.
  ASSERT_TRUE(r->setDispatchQueue(nullptr));
  sys::NetworkState::shared().setOffline(false);
  ASSERT_TRUE(dispatch::sync(queue, [] {}));
  EXPECT_EQ(flags, 0u);
}

// A delivery already queued when the target is destroyed is dropped when the loop runs, and later
// changes reach nothing.
TEST_F(ReachabilityTest, AReleasedTargetNeverCallsBack) {
  auto loop = ns::RunLoop::current();
  int calls = 0;
  {
    auto r = forAddress("0.0.0.0");
    r->setCallback([&](ReachabilityFlags) { ++calls; });
    r->scheduleWithRunLoop(loop, ns::NSDefaultRunLoopMode);
    sys::NetworkState::shared().setOffline(true);  // a delivery is now waiting on the run loop
  }
  loop->runUntilIdle();
  sys::NetworkState::shared().setOffline(false);
  loop->runUntilIdle();
  EXPECT_EQ(calls, 0);
}

}  // namespace
