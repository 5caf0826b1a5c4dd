// The login session: one value with an identity that changes at every login and end, written to
// the session store, ending the open pay entry when it ends; and the neighbour slots' defaults,
// which answer a pay that nothing can take with a failure rather than dropping it.
#include <gtest/gtest.h>

#include <vector>

#include "support/platform/AppHarness.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace {

class ZQLoginSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ShareVale::distroyInstance(); }
  void TearDown() override {
    app.pump();
    ShareVale::distroyInstance();
  }
  testing::AppHarness app;
};

TEST_F(ZQLoginSessionTest, EachLoginAndEachEndIsANewSession) {
  std::vector<UserCenterNeighbours::PayCenterEnd> ended;
  auto previous = UserCenterNeighbours::endPayCenter().exchange(
      [&](UserCenterNeighbours::PayCenterEnd why) { ended.push_back(why); });
  EXPECT_FALSE(ZQLoginSession::current().loggedIn);
  std::vector<std::uint64_t> seen{ZQLoginSession::generation()};
  // Ending no session changes nothing.
  ZQLoginSession::end("nothing to end");
  EXPECT_EQ(ZQLoginSession::generation(), seen.back());
  EXPECT_TRUE(ended.empty());

  const std::uint64_t first = ZQLoginSession::begin("player01", "sid-1");
  ZQLoginSession::chooseSubAccount("player01_2");
  EXPECT_EQ(ZQLoginSession::generation(), first);  // the sub-account completes the same login
  EXPECT_TRUE(ZQLoginSession::isCurrent(first));
  auto store = ShareVale::sharedInstance();
  EXPECT_EQ(store->userName().str(), "player01");
  EXPECT_EQ(store->sid().str(), "sid-1");
  EXPECT_EQ(store->subUserName().str(), "player01_2");

  ZQLoginSession::end("logout");
  EXPECT_FALSE(ZQLoginSession::isCurrent(first));
  EXPECT_FALSE(ZQLoginSession::current().loggedIn);
  EXPECT_EQ(ended, std::vector<UserCenterNeighbours::PayCenterEnd>{UserCenterNeighbours::PayCenterEnd::Account});
  EXPECT_TRUE(store->sid().isNil());
  EXPECT_TRUE(store->subUserName().isNil());
  // The name stays for the login form.
  EXPECT_EQ(store->userName().str(), "player01");

  // The same account again is another session; a login over an open one ends it first.
  const std::uint64_t second = ZQLoginSession::begin("player01", "sid-2");
  const std::uint64_t third = ZQLoginSession::begin("player02", "sid-3");
  EXPECT_NE(second, first);
  EXPECT_NE(third, second);
  EXPECT_FALSE(ZQLoginSession::isCurrent(second));
  EXPECT_TRUE(ZQLoginSession::isCurrent(third));
  EXPECT_EQ(ended.size(), 2u);
  EXPECT_EQ(ZQLoginSession::current().userName, "player02");

  // A new store (a restart of the SDK) starts logged out, and never hands out an old identity.
  ShareVale::distroyInstance();
  EXPECT_FALSE(ZQLoginSession::current().loggedIn);
  EXPECT_NE(ZQLoginSession::begin("player01", "sid-4"), first);
  UserCenterNeighbours::endPayCenter().exchange(previous);
}

// With no pay center or payment client installed, a pay handed to them still has its outcome.
TEST_F(ZQLoginSessionTest, NeighbourDefaultsAnswerAPayWithAFailure) {
  std::vector<long> codes;
  UserCenterNeighbours::loadToPayVC()("role", "server", "6.00", "ext", "name", "desc",
                                      [](const ns::Value&, const ns::Value&) { ADD_FAILURE() << "paid"; },
                                      [&](const ns::Value&, long code, const ns::Value&) { codes.push_back(code); });
  EXPECT_EQ(codes, std::vector<long>{ZQPayCode::kEntryRefused});
  std::vector<std::string> statuses;
  UserCenterNeighbours::payOrder()("order", "scheme", [&](const ns::Value& result) {
    statuses.push_back(result["resultStatus"].str());
  });
  EXPECT_EQ(statuses, std::vector<std::string>{"4000"});
}

}  // namespace
