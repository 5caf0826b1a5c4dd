// The reachability manager: the flag-to-status rule, its state before monitoring, the status
// callback and notification as the emulated network changes, observers of the derived keys, and
// the localised status texts from the app's strings table.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include "HTTPTestSupport.h"
#include "net/http/SDPNetworkReachabilityManager.h"
#include "net/http/SDPURLRequestSerialization.h"
#include "net/http/SDPURLSessionManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/NetworkState.h"

using namespace httptest;

namespace {

class ReachabilityManager : public AppTest {};

}  // namespace

// The cases pin the rule. Without Reachable the status is NotReachable, even with IsWWAN.
// ConnectionRequired blocks reachability unless ConnectionOnDemand or ConnectionOnTraffic is also
// set and InterventionRequired is not. Once reachable, IsWWAN picks WWAN over WiFi. For example,
// Reachable|ConnectionRequired|ConnectionOnTraffic|IsWWAN gives WWAN, but
// Reachable|ConnectionRequired|ConnectionOnDemand|InterventionRequired gives NotReachable.
TEST_F(ReachabilityManager, FlagsGiveAStatus) {
  using namespace sc;
  struct Case {
    ReachabilityFlags flags;
    SDPNetworkReachabilityStatus status;
  };
  const Case cases[] = {
      {0, SDPNetworkReachabilityStatusNotReachable},
      {kSCNetworkReachabilityFlagsReachable, SDPNetworkReachabilityStatusReachableViaWiFi},
      {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN, SDPNetworkReachabilityStatusReachableViaWWAN},
      {kSCNetworkReachabilityFlagsIsWWAN, SDPNetworkReachabilityStatusNotReachable},
      {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired,
       SDPNetworkReachabilityStatusNotReachable},
      {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired |
           kSCNetworkReachabilityFlagsConnectionOnDemand,
       SDPNetworkReachabilityStatusReachableViaWiFi},
      {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired |
           kSCNetworkReachabilityFlagsConnectionOnTraffic | kSCNetworkReachabilityFlagsIsWWAN,
       SDPNetworkReachabilityStatusReachableViaWWAN},
      {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired |
           kSCNetworkReachabilityFlagsConnectionOnDemand | kSCNetworkReachabilityFlagsInterventionRequired,
       SDPNetworkReachabilityStatusNotReachable},
  };
  // Streaming c.flags labels a failing case with its raw flag bits.
  for (const auto& c : cases) EXPECT_EQ(SDPReachabilityStatusForFlags(c.flags), c.status) << c.flags;
}

TEST_F(ReachabilityManager, ANewManagerKnowsNothingYet) {
  // A manager that has never been started reports Unknown, is not reachable, and shows the strings
  // table's text for the Unknown key.
  auto manager = SDPNetworkReachabilityManager::manager();
  EXPECT_EQ(manager->networkReachabilityStatus(), SDPNetworkReachabilityStatusUnknown);
  EXPECT_FALSE(manager->isReachable());
  EXPECT_EQ(manager->localizedNetworkReachabilityStatusString(), "未知");
  // Making a session manager makes the shared one, which nothing starts.
  auto session = SDPURLSessionManager::create();
  // A session manager takes the process-wide sharedManager rather than a new one. Pumping the loop
  // afterwards shows that creating the session does not start that manager monitoring.
  EXPECT_EQ(session->reachabilityManager(), SDPNetworkReachabilityManager::sharedManager());
  app->pump();
  EXPECT_EQ(SDPNetworkReachabilityManager::sharedManager()->networkReachabilityStatus(),
            SDPNetworkReachabilityStatusUnknown);
  // Cancelling and invalidating leaves no session tasks running into the next test.
  session->invalidateSessionCancelingTasks(true);
}

TEST_F(ReachabilityManager, MonitoringReportsEveryChangeOnTheMainQueue) {
  auto manager = SDPNetworkReachabilityManager::manager();
  std::vector<SDPNetworkReachabilityStatus> callbacks;
  std::vector<long> notifications;
  bool offMain = false;
  // The callback records each status. offMain is OR-ed, so a single call off the main thread is
  // enough to fail the check at the end.
  manager->setReachabilityStatusChangeBlock([&](SDPNetworkReachabilityStatus s) {
    callbacks.push_back(s);
    offMain |= !ns::RunLoop::isMainThread();
  });
  auto& center = ns::NotificationCenter::defaultCenter();
  auto token = center.addObserverForName(SDPNetworkingReachabilityDidChangeNotification, nullptr, nullptr,
                                         [&](const ns::Notification& n) {
                                           // The notification is posted with no object. The status
                                           // travels as a number under the status item key.
                                           EXPECT_FALSE(n.object);
                                           notifications.push_back(
                                               n.userInfo[SDPNetworkingReachabilityNotificationStatusItem].number()->longLongValue());
                                         });
  // The fixture's cleanups remove the observer, so later notifications do not reach these captured
  // locals after the test body ends.
  cleanups.push_back([&center, token] { center.removeObserver(token.get()); });
  std::vector<bool> reachable;
  // Records each new value of the derived "reachable" key, so the list shows it turning true,
  // false and true again.
  manager->addObserver("reachable", ns::NSKeyValueObservingOptionNew, [&](const std::string&, const ns::Dictionary& change) {
    reachable.push_back(change[ns::NSKeyValueChangeNewKey].number()->boolValue());
  });

  manager->startMonitoring();
  manager->startMonitoring();  // one schedule, one callback
  // The first report ends the wait. The extra pump lets any queued follow-up work land before the
  // status and its localised text are read.
  ASSERT_TRUE(pumpUntil([&] { return !callbacks.empty(); }));
  app->pump();
  EXPECT_EQ(manager->networkReachabilityStatus(), SDPNetworkReachabilityStatusReachableViaWiFi);
  EXPECT_EQ(manager->localizedNetworkReachabilityStatusString(), "通过无线局域网连接");

  // seen marks how many callbacks came before the change, so the wait looks only for new ones.
  std::size_t seen = callbacks.size();
  sys::NetworkState::shared().setOffline(true);
  ASSERT_TRUE(pumpUntil([&] { return callbacks.size() > seen; }));
  EXPECT_EQ(callbacks.back(), SDPNetworkReachabilityStatusNotReachable);
  EXPECT_EQ(manager->localizedNetworkReachabilityStatusString(), "无法连接网络");
  EXPECT_FALSE(manager->isReachable());

  seen = callbacks.size();
  // Back online on the cellular radio, the wait ends only once the latest callback is WWAN, so
  // intermediate callbacks on the way do not fail the test.
  sys::NetworkState::shared().setOffline(false);
  sys::NetworkState::shared().setRadio(sys::RadioKind::Cellular);
  ASSERT_TRUE(pumpUntil([&] { return callbacks.size() > seen && callbacks.back() == SDPNetworkReachabilityStatusReachableViaWWAN; }));
  EXPECT_TRUE(manager->isReachableViaWWAN());
  EXPECT_EQ(manager->localizedNetworkReachabilityStatusString(), "通过蜂窝网络连接");
  app->pump();
  EXPECT_FALSE(offMain);
  // Each callback has a matching notification, so both lists end the same length.
  EXPECT_EQ(notifications.size(), callbacks.size());
  EXPECT_EQ(notifications.back(), SDPNetworkReachabilityStatusReachableViaWWAN);
  // reachable must have changed at least three times: true at first, false offline, and true again
  // on cellular.
  ASSERT_GE(reachable.size(), 3u);
  EXPECT_TRUE(reachable.front());
  EXPECT_TRUE(reachable.back());
  // reachableViaWiFi depends only on networkReachabilityStatus, which is how observers of that key
  // hear status changes.
  EXPECT_EQ(SDPNetworkReachabilityManager::keyPathsForValuesAffectingValueForKey("reachableViaWiFi"),
            (std::vector<std::string>{"networkReachabilityStatus"}));

  // Stopped, the manager hears nothing more.
  manager->stopMonitoring();
  // After stopMonitoring, an offline change followed by a pump must add no callback.
  seen = callbacks.size();
  sys::NetworkState::shared().setOffline(true);
  app->pump();
  EXPECT_EQ(callbacks.size(), seen);
}

TEST_F(ReachabilityManager, EveryStatusHasItsText) {
  struct Case {
    SDPNetworkReachabilityStatus status;
    const char* key;
    const char* text;
  };
  // Each status maps to an English key, and that key is looked up in the app's strings table. An
  // out-of-range value such as 7 falls back to the "Unknown" key.
  const Case cases[] = {
      {SDPNetworkReachabilityStatusUnknown, "Unknown", "未知"},
      {SDPNetworkReachabilityStatusNotReachable, "Not Reachable", "无法连接网络"},
      {SDPNetworkReachabilityStatusReachableViaWWAN, "Reachable via WWAN", "通过蜂窝网络连接"},
      {SDPNetworkReachabilityStatusReachableViaWiFi, "Reachable via WiFi", "通过无线局域网连接"},
      {static_cast<SDPNetworkReachabilityStatus>(7), "Unknown", "未知"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SDPStringFromNetworkReachabilityStatus(c.status), c.key);
    EXPECT_EQ(SDPNetworkingLocalizedString(c.key), c.text);
  }
  // A host-name manager works the same way.
  auto host = SDPNetworkReachabilityManager::managerForDomain("localhost");
  ASSERT_TRUE(host->networkReachability());
  EXPECT_EQ(host->networkReachabilityStatus(), SDPNetworkReachabilityStatusUnknown);
}
