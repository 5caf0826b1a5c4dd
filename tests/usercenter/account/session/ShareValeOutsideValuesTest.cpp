// Values from outside that the preferences file could not hold, stored through the session store:
// a login answer's real-name state from the loopback user-center server that is no property list
// and far from short to describe, and values nested or sized past what the file takes. Each is
// refused without a raise: the key keeps what it had, one log line names it, and a change made
// afterwards is found after a relaunch. Taken, a value the file could not hold would fail every
// later save; describing a large or deep outside value costs its size times its depth in copies.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListCodec.h"
#include "platform/foundation/UserDefaults.h"
#include "usercenter/account/NeighbourDoubles.h"
#include "usercenter/account/UserCenterTestSupport.h"
#include "usercenter/account/net/NSObjectZQLoginAPI.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace {

using uctest::UserCenterAnswer;
using uctest::UserCenterExchange;

// Arrays `levels` deep around `innermost`.
ns::Value nested(ns::Value innermost, int levels) {
  for (int i = 0; i < levels; ++i) innermost = ns::Value(ns::Array(std::vector<ns::Value>{innermost}, false));
  return innermost;
}

std::size_t linesNaming(const ns::LogCapture& log, const std::string& key) {
  std::size_t n = 0;
  for (const auto& line : log.lines()) n += line.find(key) != std::string::npos;
  return n;
}

class ShareValeOutsideValuesTest : public uctest::UserCenterTest {
 protected:
  // The real-name state of a login answered by the server with `isck`, stored as the login form
  // stores it.
  void storeTheRealNameStateOfALoginAnsweredWith(const ns::Value& isck) {
    server.setScript("login/dologin", [isck](const UserCenterExchange&) {
      return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"},
                                                    {"b", "player01"},
                                                    {"c", "pw-001"},
                                                    {"d", "#player01-sign"},
                                                    {"e", "1767225600"},
                                                    {"x", "登录成功"},
                                                    {"sid", "sid-1"},
                                                    {"rz", "0"},
                                                    {"ic", "0"},
                                                    {"isck", isck},
                                                    {"frz", "0"},
                                                    {"nrz", "1"}});
    });
    std::shared_ptr<LoginResult> answered;
    bool failed = false;
    api.LonginWithUsername(
        "player01", "pw-001", [&](const std::shared_ptr<LoginResult>& result) { answered = result; },
        [&](const ns::Value&, const ns::Value&) { failed = true; });
    ASSERT_TRUE(waitFor([&] { return answered || failed; }));
    ASSERT_TRUE(answered) << "the login failed";
    ASSERT_TRUE(answered->isck.isEqual(isck)) << "the answer was not read as sent";
    ShareVale::sharedInstance()->setIsRz(answered->isck);
  }

  uctest::NeighbourDoubles doubles;
  NSObjectZQLoginAPI api;
};

TEST_F(ShareValeOutsideValuesTest, AValueTheFileCouldNotHoldIsRefusedAndLaterChangesSurviveARelaunch) {
  ns::Array nulls;
  for (int i = 0; i < 60000; ++i) nulls.addObject(ns::Value::null());
  struct Row {
    const char* name;
    const char* key;
    std::function<void()> store;
  };
  const Row rows[] = {
      // The deepest a reply can nest under its root: described, each level copies all below it.
      {"a login answer's state nested as deep as an answer goes, a null innermost", ShareVale::kIsRzKey,
       [&] { storeTheRealNameStateOfALoginAnsweredWith(nested(ns::Array{ns::Value::null()}, 510)); }},
      // 300 KB of answer; described, 540 KB of text.
      {"a login answer's state holding 60,000 nulls eight arrays deep", ShareVale::kIsRzKey,
       [&] { storeTheRealNameStateOfALoginAnsweredWith(nested(nulls, 7)); }},
      // No answer nests this deep under its root; a screen may hand over anything.
      {"a balance nested one past the file's limit", ShareVale::kPtbValueKey,
       [] { ShareVale::sharedInstance()->setPtbValue(nested(ns::Array(), ns::plist::kMaxDepth - 1)); }},
      {"an announcement id longer than the file's text", ShareVale::kNoticeIdKey,
       [] { ShareVale::sharedInstance()->setNoticeId(std::string(ns::kPropertyListMaxBytes, 'n')); }},
  };
  int round = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->setObject("before", row.key);
    ns::LogCapture log;
    EXPECT_NO_THROW(row.store());
    app.pump();
    EXPECT_TRUE(defaults->objectForKey(row.key).isEqual(ns::Value("before"))) << "the key changed";
    EXPECT_EQ(linesNaming(log, row.key), 1u);

    const std::string sid = "sid-after-" + std::to_string(++round);
    ZQLoginSession::begin("player01", sid);
    relaunch();
    EXPECT_EQ(ShareVale::sharedInstance()->sid().str(), sid);
    EXPECT_TRUE(ns::UserDefaults::standardUserDefaults()->objectForKey(row.key).isEqual(ns::Value("before")))
        << "the key changed";
    EXPECT_FALSE(log.contains("UserDefaults: cannot write"));
  }
}

}  // namespace
