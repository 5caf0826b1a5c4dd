// The login session: one context per login, reached through weak handles that stop lasting when
// it ends (whoever ends it, whatever comes after), its watches and owned work told once, its keys
// written to the session store; and the neighbour slots' defaults, which answer a pay that nothing
// can take with a failure rather than dropping it.
#include <gtest/gtest.h>

#include <string>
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

// Work a login owns: it hears the end once.
struct OwnedWork : ZQLoginOwned {
  std::vector<std::string>* heard = nullptr;
  void loginEnded() override { heard->push_back("owned"); }
};

TEST_F(ZQLoginSessionTest, EachLoginIsItsOwnContextAndItsHandlesStopLastingAtItsEnd) {
  EXPECT_FALSE(ZQLoginSession::current().loggedIn);
  EXPECT_FALSE(ZQLoginSession::loggedInNow().lasts());
  // Ending nobody changes nothing.
  ZQLoginSession::end(ZQLoginSession::loggedInNow(), "nothing to end");
  ZQLoginSession::end(ZQLoginTie(), "nothing to end");

  const ZQLoginTie first = ZQLoginSession::begin("player01", "sid-1");
  ZQLoginSession::chooseSubAccount("player01_2");
  EXPECT_TRUE(first.lasts());
  EXPECT_TRUE(first.sameLogin(ZQLoginSession::loggedInNow()));  // the sub-account completes the same login
  EXPECT_EQ(first.session()->subUserName, "player01_2");
  auto store = ShareVale::sharedInstance();
  EXPECT_EQ(store->userName().str(), "player01");
  EXPECT_EQ(store->sid().str(), "sid-1");
  EXPECT_EQ(store->subUserName().str(), "player01_2");

  std::vector<std::string> heard;
  auto watch = first.whenEnded([&] { heard.push_back("watch"); });
  auto dropped = first.whenEnded([&] { heard.push_back("dropped watch"); });
  dropped.reset();
  auto work = first.owned<OwnedWork>([&] {
    auto made = std::make_shared<OwnedWork>();
    made->heard = &heard;
    return made;
  });
  ASSERT_TRUE(work);
  EXPECT_EQ(first.ownedIfAny<OwnedWork>(), work);

  ZQLoginSession::end(first, "logout");
  EXPECT_FALSE(first.lasts());
  EXPECT_FALSE(first.session());
  EXPECT_FALSE(ZQLoginSession::current().loggedIn);
  EXPECT_EQ(heard, (std::vector<std::string>{"watch", "owned"}));
  // An ended login takes no new watch and makes no new work; ending it again does nothing.
  EXPECT_FALSE(first.whenEnded([&] { heard.push_back("late"); }));
  EXPECT_FALSE(first.ownedIfAny<OwnedWork>());
  ZQLoginSession::end(first, "again");
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_TRUE(store->sid().isNil());
  EXPECT_TRUE(store->subUserName().isNil());
  // The name stays for the login form.
  EXPECT_EQ(store->userName().str(), "player01");

  // The same account again is another login; a login over an open one ends it first.
  const ZQLoginTie second = ZQLoginSession::begin("player01", "sid-2");
  const ZQLoginTie third = ZQLoginSession::begin("player02", "sid-3");
  EXPECT_FALSE(second.sameLogin(first));
  EXPECT_FALSE(second.lasts());
  EXPECT_TRUE(third.lasts());
  EXPECT_EQ(ZQLoginSession::current().userName, "player02");
  // Ending an ended login leaves the login now alone.
  ZQLoginSession::end(second, "late end of an earlier login");
  EXPECT_TRUE(third.lasts());

  // A new store (a restart of the SDK) starts logged out.
  ShareVale::distroyInstance();
  EXPECT_FALSE(ZQLoginSession::current().loggedIn);
  EXPECT_FALSE(third.lasts());
}

// With no pay center or payment client installed, a pay handed to them still has its outcome.
TEST_F(ZQLoginSessionTest, NeighbourDefaultsAnswerAPayWithAFailure) {
  std::vector<long> codes;
  UserCenterNeighbours::loadToPayVC()("role", "server", "6.00", "ext", "name", "desc", ZQLoginSession::loggedInNow(),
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
