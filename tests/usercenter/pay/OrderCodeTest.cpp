// The code of every pay answer is read wholly: through each road of the pay center (page orders,
// the wallet-app order, coin and voucher pays), only a code that is exactly the success value
// orders or pays, only one that is exactly 11 makes an order free, and a refusal's message never
// does; a server's refusal reaches the game as the pay center's own refusal code.
#include <gtest/gtest.h>

#include <tuple>

#include "PayCenterFixture.h"

namespace uctest {
namespace {

struct Road {
  const char* name;
  const char* way;
  const char* path;
  const char* codeKey;
  const char* messageKey;
  bool balance;  // pays on the pay center (coins, vouchers); else an order for a page or the wallet
  bool plainJSON;
};

const Road kRoads[] = {
    {"H5", "1", "H5pay/pay", "z", "b", false, false},
    {"WalletApp", "5", "APayapp/apppayios", "z", "b", false, true},
    {"WeChat", "6", "wxh5/h5pay", "code", "msg", false, false},
    {"Coins", "3", "Ttbpaynew/ttbnew", "z", "c", true, false},
    {"Vouchers", "4", "Ttbpaynew/djqpay", "z", "c", true, false},
};

// How a code reads, as the table says it must.
enum class Reads { One, Eleven, OtherInteger, NotACode };

struct CodeCase {
  const char* name;
  ns::Value code;
  Reads reads;
};

const CodeCase kCodes[] = {
    {"text0", ns::Value("0"), Reads::OtherInteger},
    {"text0InBlanks", ns::Value(" 0 "), Reads::OtherInteger},
    {"number0", ns::Value(0), Reads::OtherInteger},
    {"text21", ns::Value("21"), Reads::OtherInteger},
    {"text23", ns::Value("23"), Reads::OtherInteger},
    {"E1001", ns::Value("E1001"), Reads::NotACode},
    {"failedWord", ns::Value("失败"), Reads::NotACode},
    {"hex", ns::Value("0x1f"), Reads::NotACode},
    {"empty", ns::Value(""), Reads::NotACode},
    {"exponent", ns::Value("1e5"), Reads::NotACode},
    {"fraction", ns::Value("1.5"), Reads::NotACode},
    {"oneAndLetters", ns::Value("1abc"), Reads::NotACode},
    {"number1point9", ns::Value(1.9), Reads::NotACode},
    {"jsonTrue", ns::Value(true), Reads::NotACode},
    {"jsonNull", ns::Value::null(), Reads::NotACode},
    {"elevenAndLetters", ns::Value("11abc"), Reads::NotACode},
    {"zeroEleven", ns::Value("011"), Reads::NotACode},
    {"doubleZero", ns::Value("00"), Reads::NotACode},
    {"plusZero", ns::Value("+0"), Reads::NotACode},
    {"plusOne", ns::Value("+1"), Reads::NotACode},
    {"zeroOne", ns::Value("01"), Reads::NotACode},
    {"text11", ns::Value("11"), Reads::Eleven},
    {"text11InBlanks", ns::Value(" 11 "), Reads::Eleven},
    {"number11", ns::Value(11), Reads::Eleven},
    {"text1", ns::Value("1"), Reads::One},
    {"text1InBlanks", ns::Value(" 1 "), Reads::One},
    {"number1", ns::Value(1), Reads::One},
};

class OrderCodeTest : public PayCenterTest, public ::testing::WithParamInterface<std::tuple<Road, CodeCase>> {};

TEST_P(OrderCodeTest, OnlyTheExactSuccessValueOrdersOrPays) {
  const Road& road = std::get<0>(GetParam());
  const CodeCase& c = std::get<1>(GetParam());
  world().setPayWays({road.way});
  const std::string apiBase = server.apiBase();
  const Road r = road;
  const ns::Value code = c.code;
  server.setScript(road.path, [this, r, code, apiBase](const UserCenterExchange& x) {
    // A page order that is made carries the world's page; every other answer says "11" in its
    // message, the same text as the free order's code.
    ns::Dictionary answer;
    if (!r.balance) {
      if (auto made = world().answer(x, apiBase); made && made->json.dictionary())
        answer = made->json.dictionary()->mutableCopy();
    }
    answer.setObject(code, r.codeKey);
    answer.setObject(r.balance ? "余额不足" : "11", r.messageKey);
    return r.plainJSON ? UserCenterAnswer::plainJSON(answer) : UserCenterAnswer::coded(answer);
  });
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(tapButton(vc->payBtn));
  ASSERT_TRUE(exchanged(road.path, 1));
  app.pump();

  using Phase = ZQPayEntry::Phase;
  const bool refused = road.balance ? c.reads == Reads::OtherInteger || c.reads == Reads::Eleven
                                    : c.reads == Reads::OtherInteger || c.reads == Reads::NotACode;
  if (refused) {
    // Shown, kept, and reported when the player leaves, as the pay center's refusal (3).
    EXPECT_EQ(vc->phase(), Phase::Choosing);
    EXPECT_EQ(toasts(), std::vector<std::string>{road.balance ? "余额不足" : "11"});
    EXPECT_EQ(cardText(vc), "");
    ASSERT_TRUE(tapBack(vc));
    app.advance(1);
    const char* message = road.balance ? "余额不足" : "无法通知服务器";
    EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{message, "3", "6.00"}}));
    EXPECT_TRUE(outcome->successes.empty());
    return;
  }
  if (road.balance && c.reads == Reads::NotACode) {
    // The balance may have been charged: the server is asked, and its "unpaid" is the outcome.
    EXPECT_EQ(vc->phase(), Phase::AwaitingServer);
    EXPECT_EQ(cardText(vc), "支付中...");
    ASSERT_TRUE(leaveByCard());
    EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付失败", "1", "6.00"}}));
    EXPECT_TRUE(outcome->successes.empty());
    return;
  }
  if (road.balance) {  // exactly 1: paid, and reported once the pay center has gone
    app.advance(1);
    EXPECT_EQ(outcome->successes.size(), 1u);
    EXPECT_TRUE(outcome->failures.empty());
    EXPECT_FALSE(ZQNewPayVC::openPayVC());
    return;
  }
  if (c.reads == Reads::Eleven) {
    EXPECT_EQ(vc->phase(), Phase::Confirmed);
    EXPECT_EQ(cardText(vc), "支付成功");
    ASSERT_TRUE(leaveByCard());
    EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
    return;
  }
  // Exactly 1: the order is made; its page opens, or it goes to the payment client (which, with
  // no wallet here, may already have answered with a claim only the server settles).
  if (road.plainJSON) {
    EXPECT_TRUE(vc->phase() == Phase::WalletOut || vc->phase() == Phase::AwaitingServer)
        << ZQPayEntry::nameOf(vc->phase());
  } else {
    EXPECT_EQ(vc->phase(), Phase::PageOut);
  }
  EXPECT_TRUE(outcome->successes.empty());
  EXPECT_TRUE(outcome->failures.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Roads, OrderCodeTest, ::testing::Combine(::testing::ValuesIn(kRoads), ::testing::ValuesIn(kCodes)),
    [](const ::testing::TestParamInfo<std::tuple<Road, CodeCase>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace uctest
