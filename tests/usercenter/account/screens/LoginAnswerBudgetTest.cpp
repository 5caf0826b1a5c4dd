// The real login window against a server whose login answer is small on the wire but decodes past
// the budgets: the login fails as an unreachable server does ("无法连接服务器", 501), the window
// stays, and the log says why.
#include <gtest/gtest.h>

#include <string>

#include "usercenter/account/LoginScreenFixture.h"
#include "platform/core/Log.h"
#include "platform/net/AnswerDecoding.h"

namespace {

using uctest::UserCenterAnswer;
using uctest::UserCenterExchange;
using uctest::UserCenterServer;

std::string zeros(std::size_t values) {
  std::string text = "[";
  for (std::size_t i = 1; i < values; ++i) text += i == 1 ? "0" : ",0";
  return text + "]";
}

class LoginAnswerBudgetTest : public uctest::LoginScreenTest {};

}  // namespace

TEST_F(LoginAnswerBudgetTest, ALoginAnswerThatDecodesPastItsBudgetFailsTheLogin) {
  const auto table = UserCenterServer::defaultKeyTable();
  const struct {
    const char* name;
    ns::Bytes answer;
    const char* line;
  } cases[] = {
      // 2 MB of JSON whose coded text (10 MB) inflates past the cap.
      {"inflating past the cap", UserCenterServer::codedAnswerOfText(zeros(1 << 20), table),
       "NSURLErrorDomain -1103"},
      {"too many values", UserCenterServer::codedAnswerOfText(
                              R"({"z":"1","b":"player01","c":"pw-001","pad":)" + zeros(ns::kRecordAnswerJSONValues) + "}",
                              table),
       "more than 65536 JSON values"},
  };
  auto vc = open();
  ASSERT_TRUE(vc);
  auto f = form();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.answer.size(), 256u << 10);
    server.setScript("login/dologin", [a = UserCenterAnswer::raw(c.answer)](const UserCenterExchange&) { return a; });
    outcome->failures.clear();
    advance(3);  // earlier toasts gone
    ns::LogCapture log;
    f->loginName.lock()->setText("player01");
    f->loginPwd.lock()->setText("pw-001");
    f->layoutIfNeeded();
    ASSERT_TRUE(tapButton("登录"));
    ASSERT_TRUE(until([&] { return !outcome->failures.empty(); }));
    EXPECT_EQ(outcome->failures[0].message, "无法连接服务器");
    EXPECT_EQ(outcome->failures[0].code, "501");
    EXPECT_EQ(toasts(f), std::vector<std::string>{"无法连接服务器"});
    EXPECT_EQ(ZQAlterLoginVC::openLoginVC(), vc);
    EXPECT_TRUE(log.contains(c.line)) << testing::PrintToString(log.lines());
    server.clearLog();
  }
  EXPECT_TRUE(outcome->successes.empty());
}
