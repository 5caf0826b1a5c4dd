/*
 * Checks that the shared notification center delivers posts synchronously to observers matched by
 * name and, when one is given, by sender. It also checks that removed or freed observers get
 * nothing, and that a block bound to the main queue waits until the main run loop is driven.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"

using namespace ns;

namespace {
struct Sender : objc::Object {};
struct Observer {
  int hits = 0;
};
}  // namespace

TEST(NotificationCenter, DeliversByNameAndSenderSynchronously) {
  auto& center = NotificationCenter::defaultCenter();
  auto a = std::make_shared<Sender>(), b = std::make_shared<Sender>();
  std::vector<std::string> seen;
  // A null sender matches posts from any sender, and the "k" value in userInfo shows in seen which
  // post each call came from.
  auto any = center.addObserverForName("test.ping", nullptr, nullptr, [&](const Notification& n) {
    seen.push_back("any:" + n.userInfo["k"].str());
  });
  auto onlyA = center.addObserverForName("test.ping", a.get(), nullptr, [&](const Notification&) { seen.push_back("a"); });
  center.postNotificationName("test.ping", b, Dictionary{{"k", "1"}});
  center.postNotificationName("test.ping", a, Dictionary{{"k", "2"}});
  center.postNotificationName("test.other", a);
  // b's post reaches only the any-sender block, a's post reaches both in the order they were
  // added, and test.other reaches neither.
  EXPECT_EQ(seen, (std::vector<std::string>{"any:1", "any:2", "a"}));
  center.removeObserver(any.get());
  center.removeObserver(onlyA.get());
  center.postNotificationName("test.ping", a);
  EXPECT_EQ(seen.size(), 3u);
}

TEST(NotificationCenter, WeakObserversStopWhenGoneAndQueuedDeliveryRunsThere) {
  auto& center = NotificationCenter::defaultCenter();
  auto observer = std::make_shared<Observer>();
  // The block holds a raw pointer into the observer, not the observer itself, so only the center's
  // weak hold decides whether it may still run.
  int* hits = &observer->hits;
  center.addObserver(observer, "test.weak", nullptr, [hits](const Notification&) { ++*hits; });
  center.postNotificationName("test.weak");
  EXPECT_EQ(observer->hits, 1);
  observer.reset();
  center.postNotificationName("test.weak");  // must not touch the freed observer

  bool onMain = false;
  auto token = center.addObserverForName("test.queued", nullptr, dispatch::main(),
                                         [&](const Notification&) { onMain = RunLoop::isMainThread(); });
  center.postNotificationName("test.queued");
  // Posting returns before a main-queue block runs, so onMain stays false until the main run loop
  // is driven.
  EXPECT_FALSE(onMain);
  RunLoop::main()->runUntil([&] { return onMain; });
  EXPECT_TRUE(onMain);
  center.removeObserver(token.get());
}
