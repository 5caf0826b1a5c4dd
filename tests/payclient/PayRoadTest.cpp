// The pay road: the order check, the area and wallet schemes, the wallet payload with the
// business context, the gateway fallback, and the results made of the wallet's return URL.
#include <gtest/gtest.h>

#include "PayRoadTestSupport.h"
#include "payclient/NSStringAPEX.h"
#include "payclient/order/BizContext.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/JSONValueBound.h"

using paytest::PayRoadTest;
using paytest::Results;

namespace {

const std::string kDefaultContext =
    R"({"appkey":"5830179264018375","ty":"ios_lite","sv":"h.a.3.5.7","an":"com.gamehost.shop","av":"123"})";

// The JSON payload of a wallet URL "<scheme>://apayclient/?<payload>".
ns::Value walletPayload(const std::string& url) {
  std::size_t at = url.find("?");
  auto decoded = NSStringAPEX::decode(url.substr(at + 1));
  return decoded ? ns::JSONSerialization::JSONObjectWithData(std::string_view(*decoded)) : ns::Value();
}

std::string schemeOf(const std::string& url) { return url.substr(0, url.find("://")); }

ns::URLRef returnURL(const std::string& host, const std::string& query) {
  return ns::URL::URLWithString("ZenqorAPayScheme1001://" + host + "/?" + NSStringAPEX::urlStrWithUnencode(query));
}

}  // namespace

// The first order opens the wallet and gets no callback yet, so it becomes the running request
// that the following cases are checked against.
TEST_F(PayRoadTest, TheOrderCheckRefusesMissingRepeatedAndTooQuickOrders) {
  auto wallet = installWallet({"apaymatrixbwf0cml3"});
  Results results;
  std::string order = "partner=\"2088\"&out_trade_no=\"T1\"&apay_exterface_invoke_assign_sign=aaa&total_fee=1";
  sdk->payOrder(order, "ZenqorAPayScheme1001", results.block());
  ASSERT_EQ(wallet->openedURLs().size(), 1u);
  EXPECT_TRUE(results.received.empty());

  // Each case is refused at once, before any wallet opens: an empty order gives status 4000, a
  // repeated out_trade_no gives 5000, and a new order T2 sent too soon after T1 gives 4000 with
  // its own memo.
  struct Case {
    std::string order;
    std::string memo, status;
  } cases[] = {
      {"", "\xE8\xAE\xA2\xE5\x8D\x95\xE7\xBC\xBA\xE5\xA4\xB1", "4000"},
      {order, "\xE8\xAE\xA2\xE5\x8D\x95\xE9\x87\x8D\xE5\xA4\x8D", "5000"},
      // the same order under another signature is the same order
      {"partner=\"2088\"&out_trade_no=\"T1\"&apay_exterface_invoke_assign_sign=bbb&total_fee=1",
       "\xE8\xAE\xA2\xE5\x8D\x95\xE9\x87\x8D\xE5\xA4\x8D", "5000"},
      {"partner=\"2088\"&out_trade_no=\"T2\"", "\xE9\x87\x8D\xE5\xA4\x8D\xE8\xAF\xB7\xE6\xB1\x82(2S)", "4000"},
  };
  // Each refusal is delivered synchronously, so `received` can be checked straight after
  // `payOrder` returns, with an empty `result` string.
  for (const auto& c : cases) {
    Results refused;
    sdk->payOrder(c.order, "ZenqorAPayScheme1001", refused.block());
    ASSERT_EQ(refused.received.size(), 1u) << c.order;
    EXPECT_EQ(refused.last("memo"), c.memo) << c.order;
    EXPECT_EQ(refused.last("resultStatus"), c.status) << c.order;
    EXPECT_EQ(refused.last("result"), "") << c.order;
  }
  // Still one opened URL: none of the refused orders reached a wallet.
  EXPECT_EQ(wallet->openedURLs().size(), 1u);
  EXPECT_EQ(sdk->executingOrderStr(), order) << "a refusal leaves the running request alone";

  // Moving the emulated clock forward by 2.1 seconds takes T2 out of the quick-repeat window that
  // refused it above, so the same order now opens the wallet.
  app.advance(2.1);
  Results second;
  sdk->payOrder("partner=\"2088\"&out_trade_no=\"T2\"", "ZenqorAPayScheme1001", second.block());
  EXPECT_TRUE(second.received.empty());
  EXPECT_EQ(wallet->openedURLs().size(), 2u);
}

// Each `payment_inst` value is matched without regard to case or quotes: an HK value selects the
// hk schemes, stores "hk" under `ap_paymenttype` and gives `areaType` 1, while CN or no value
// picks the default schemes with area "cn" or empty and `areaType` 0.
TEST_F(PayRoadTest, ThePaymentInstitutionChoosesTheAreaAndTheWalletSchemes) {
  struct Case {
    std::string order;
    std::string first, second, area;
  } cases[] = {
      {"out_trade_no=1&payment_inst=\"APAYHK\"", "apayhkmatrixbwf0cml3", "apayhk", "hk"},
      {"payment_inst=apayhk&out_trade_no=2", "apayhkmatrixbwf0cml3", "apayhk", "hk"},
      {"payment_inst=ApAyHk", "apayhkmatrixbwf0cml3", "apayhk", "hk"},
      {"payment_inst=\"APAYCN\"&out_trade_no=3", "apaymatrixbwf0cml3", "apminipayauth", "cn"},
      {"out_trade_no=4", "apaymatrixbwf0cml3", "apminipayauth", ""},
  };
  for (const auto& c : cases) {
    // Each case runs twice, once expecting the preferred scheme and once the fallback scheme.
    for (const std::string& expected : {c.first, c.second}) {
      // The reset drops the wallets installed by the previous pass, so only this pass's set can
      // answer.
      ui::EmulatedApps::shared().reset();
      // With every wallet installed the first scheme opens; with only the second, it does.
      auto wallet = expected == c.first
                        ? installWallet({"apaymatrixbwf0cml3", "apminipayauth", "apayhkmatrixbwf0cml3", "apayhk"})
                        : installWallet({c.second});
      Results results;
      // Advancing the clock and calling `cleanData` keep each order from being refused as too
      // quick or as a repeat of the one before.
      app.advance(2.1);
      sdk->cleanData();
      sdk->payOrder(c.order, "ZenqorAPayScheme1001", results.block());
      ASSERT_EQ(wallet->openedURLs().size(), 1u) << c.order;
      EXPECT_EQ(schemeOf(wallet->lastOpenedURL()), expected) << c.order;
      EXPECT_EQ(defaults()->stringForKey("ap_paymenttype"), c.area) << c.order;
      EXPECT_EQ(sdk->areaType(), c.area == "hk" ? 1u : 0u) << c.order;
    }
  }
  EXPECT_EQ(peer.exchanges().size(), 0u) << "an opened wallet never reaches the gateway";
}

// The wallet URL's payload is a three-key dictionary. In `dataString`, a plain order gets the
// default bizcontext appended. A URL order's context also carries "sc":"h5tonative" after "sv". An
// order's own bizcontext is merged, with its "ty" replacing the default and "extra" kept last, and
// moved to the end. A `new_external_info==` order passes unchanged.
TEST_F(PayRoadTest, TheWalletGetsTheOrderWithTheBusinessContextAndTheReturnScheme) {
  struct Case {
    std::string type, order, dataString;
  } cases[] = {
      {"pay", "partner=2088&out_trade_no=T9", "partner=2088&out_trade_no=T9&bizcontext=" + kDefaultContext},
      {"urlpay", "partner=2088",
       R"(partner=2088&bizcontext={"appkey":"5830179264018375","ty":"ios_lite","sv":"h.a.3.5.7","sc":"h5tonative","an":"com.gamehost.shop","av":"123"})"},
      {"pay", "partner=\"2088\"&bizcontext=\"{\"ty\":\"other\",\"extra\":\"1\"}\"&total_fee=\"1\"",
       R"(partner="2088"&total_fee="1"&bizcontext="{"appkey":"5830179264018375","ty":"other","sv":"h.a.3.5.7","an":"com.gamehost.shop","av":"123","extra":"1"}")"},
      {"pay", "new_external_info=={\"url\":\"u\"}", "new_external_info=={\"url\":\"u\"}"},
  };
  for (const auto& c : cases) {
    ui::EmulatedApps::shared().reset();
    auto wallet = installWallet({"apaymatrixbwf0cml3"});
    app.advance(2.1);
    sdk->cleanData();
    Results results;
    if (c.type == "pay") sdk->payOrder(c.order, "ZenqorAPayScheme1001", results.block());
    else sdk->payUrlOrder(c.order, "ZenqorAPayScheme1001", results.block());
    ASSERT_EQ(wallet->openedURLs().size(), 1u) << c.order;
    std::string url = wallet->lastOpenedURL();
    // Only the text up to and including the '?' is compared here; the rest is the encoded payload
    // read below.
    EXPECT_EQ(url.substr(0, url.find('?') + 1), "apaymatrixbwf0cml3://apayclient/?");
    ns::Value payload = walletPayload(url);
    ASSERT_TRUE(payload.isDictionary()) << url;
    // Exactly three keys, so any field the SDK adds to the payload fails this check.
    EXPECT_EQ(payload.dictionary()->count(), 3u);
    EXPECT_EQ(payload["dataString"].str(), c.dataString);
    EXPECT_EQ(payload["fromAppUrlScheme"].str(), "ZenqorAPayScheme1001");
    EXPECT_EQ(payload["requestType"].str(), "SafePay");
    EXPECT_EQ(defaults()->stringForKey("ap_type"), c.type);
  }
}

TEST_F(PayRoadTest, AnExpressGatewayOrderTriesNoWalletAndGoesToTheGateway) {
  auto wallet = installWallet({"apaymatrixbwf0cml3", "apminipayauth"});
  peer.setScript([](const paytest::GatewayExchange&) { return paytest::commandAnswer("js://exit"); });
  Results results;
  std::string order = "partner=2088&paymethod=\"expressGateway\"";
  sdk->payOrder(order, "ZenqorAPayScheme1001", results.block());
  // The exchange is waited for rather than checked at once, since the gateway round trip completes
  // after `payOrder` returns.
  ASSERT_TRUE(peer.waitForExchanges(1));
  EXPECT_TRUE(wallet->openedURLs().empty());
  // `external_info` carries the order exactly as given, with the default bizcontext appended.
  EXPECT_EQ(peer.exchanges()[0].parametersJSON["external_info"].str(), order + "&bizcontext=" + kDefaultContext);
  ASSERT_TRUE(waitForResult(results));
}

// A safepay return URL is read only while `ap_type` is "pay". Brace pairs such as key={value}
// become string entries. A JSON body with a memo dictionary maps `ResultStatus` 6001 to the string
// "6001" under `resultStatus`. Anything else gives an empty dictionary. A platformapi host gets no
// callback at all.
TEST_F(PayRoadTest, TheWalletsReturnURLBecomesTheResult) {
  std::string padded = R"({"memo":{"ResultStatus":6001,"memo":"left"},"pad":[0)";
  // The pad array ends with kRecordAnswerJSONValues zeros, one written above and the rest here, so
  // with the memo object's values the document holds more values than one reply is allowed.
  for (std::size_t i = 1; i < ns::kRecordAnswerJSONValues; ++i) padded += ",0";
  struct Case {
    std::string host, query;
    bool delivered;
    ns::Dictionary result;
  } cases[] = {
      {"safepay", "resultStatus={9000};memo={ok};result={x}", true,
       ns::Dictionary{{"resultStatus", "9000"}, {"memo", "ok"}, {"result", "x"}}},
      // an empty value is not matched by itself
      {"safepay", "resultStatus={9000};memo={};result={abc}", true,
       ns::Dictionary{{"resultStatus", "9000"}, {"memo", "};result={abc"}}},
      {"safepay", R"({"memo":{"ResultStatus":6001,"memo":"left"}})", true,
       ns::Dictionary{{"memo", "left"}, {"resultStatus", "6001"}}},
      // JSON that makes more values than one reply may is not read as JSON
      {"safepay", padded + "]}", true, ns::Dictionary()},
      {"safepay", "nothing to read", true, ns::Dictionary()},
      {"platformapi", "resultStatus={9000};memo={ok};result={x}", false, ns::Dictionary()},
  };
  for (const auto& c : cases) {
    // `ap_type` is set again before every case because it decides whether the URL is delivered.
    defaults()->setObject("pay", "ap_type");
    Results results;
    sdk->processOrderWithPaymentResult(returnURL(c.host, c.query), results.block());
    ASSERT_EQ(results.received.size(), c.delivered ? 1u : 0u) << c.query;
    // `isEqual` compares the whole dictionary, so a missing or extra key fails the case.
    if (c.delivered) { EXPECT_TRUE(results.last().isEqual(c.result)) << c.query << " -> " << ns::Value(results.last()).description(); }
    settle();
  }

  defaults()->setObject("auth", "ap_type");
  Results ignored;
  sdk->processOrderWithPaymentResult(returnURL("safepay", "resultStatus={9000};memo={ok};result={x}"), ignored.block());
  EXPECT_TRUE(ignored.received.empty()) << "a return URL outside a payment is ignored";
}

// `dictionaryFromRegular` must keep a 1,048,576-byte memo whole, and must give no memo for a value
// that is never closed or for a run of open braces.
TEST_F(PayRoadTest, ALongReturnURLGivesAResultWithoutExhaustingTheStack) {
  std::string value(1 << 20, 'a');
  struct Case {
    std::string text;
    std::size_t resultLength;
  } cases[] = {
      {"resultStatus={9000};memo={" + value + "};result={x}", value.size()},
      {"memo={" + value, 0},  // never closed
      {std::string(1 << 20, '{'), 0},
  };
  for (const auto& c : cases) {
    ns::Dictionary result = APaySDK::dictionaryFromRegular(c.text);
    EXPECT_EQ(result["memo"].str().size(), c.resultLength);
  }
  std::string repeated;
  // This builds 400,000 characters of "a={b" pairs, none of them closed, so no pair is complete
  // and the dictionary is empty.
  for (int i = 0; i < 100000; ++i) repeated += "a={b";
  EXPECT_TRUE(APaySDK::dictionaryFromRegular(repeated).empty());
}

// With `ap_type` "urlpay", `processResultUrl` marks the result `isProcessUrlPay` "1". A
// `call_back_url` inside the result wins over `ap_returl`. `ap_returl` is percent-decoded until
// plain, so %253A becomes %3A and then ':'. With no status the code is 6001 and the address empty,
// and a numeric status acts like the string form.
TEST_F(PayRoadTest, AUrlPayResultCarriesTheAddressThePageContinuesWith) {
  struct Case {
    std::string result, returl, succreturl, status;
    std::string expectedUrl, expectedCode;
    bool numeric = false;  // the status given as a number, as a cashier may send it
  } cases[] = {
      {"", "", "https://shop/ok", "9000", "https://shop/ok", "9000"},
      {"", "http%3A%2F%2Fa", "", "6001", "http://a", "6001"},
      {"", "https%253A%252F%252Fb", "", "6001", "https://b", "6001"},
      {"call_back_url=http%3A%2F%2Fc&x=1", "http%3A%2F%2Fa", "", "9000", "http://c", "9000"},
      {R"(a="1"&call_back_url="http://q")", "", "", "9000", "http://q", "9000"},
      {"", "", "", "", "", "6001"},
      {"", "", "https://shop/ok", "9000", "https://shop/ok", "9000", true},
      {"", "http%3A%2F%2Fa", "", "6001", "http://a", "6001", true},
  };
  for (const auto& c : cases) {
    defaults()->setObject("urlpay", "ap_type");
    defaults()->setObject(c.returl, "ap_returl");
    defaults()->setObject(c.succreturl, "ap_succreturl");
    ns::Dictionary given{{"result", c.result}};
    // `resultStatus` is set only when the case has one, either as an int or as a string.
    if (!c.status.empty() && c.numeric) given.setObject(std::stoi(c.status), "resultStatus");
    else if (!c.status.empty()) given.setObject(c.status, "resultStatus");
    Results direct;
    // The result is nested under "memo" and sent as JSON, the form the return-URL parser reads as
    // JSON.
    std::string query = NSStringAPEX::urlStrWithUnencode(ns::jsonString(ns::Dictionary{{"memo", given}}));
    sdk->processResultUrl(ns::URL::URLWithString("s://safepay/?" + query), direct.block());
    ASSERT_EQ(direct.received.size(), 1u);
    EXPECT_EQ(direct.last("isProcessUrlPay"), "1");
    EXPECT_EQ(direct.last("returnUrl"), c.expectedUrl) << c.result << " " << c.returl;
    EXPECT_EQ(direct.last("resultCode"), c.expectedCode);
    settle();
  }
}

TEST_F(PayRoadTest, ACashierAddressBecomesANativeOrder) {
  std::string cashier = APayGatewaySettings::cashierHost();
  struct Case {
    std::string url;
    std::string order, returl, succreturl;
  } cases[] = {
      {"https://" + cashier + "/w/trade_pay.do?trade_no=\"T1\"&extern_token=\"E\"&app_name=\"tb\"&return_url=\"http://shop/back?u=http://x\"",
       R"x(trade_no="T1"&pay_phase_id="(null)"&biz_type="trade"&biz_sub_type="TRADE"&app_name="tb"&extern_token="E"&appenv="(null)"&pay_channel_id="apay_sdk")x",
       "https://shop/back?u=https://x", ""},
      {"https://" + cashier + "/w/trade_pay.do?trade_no=T2&sid=S&pay_order_id=P7",
       R"x(trade_no="T2"&pay_phase_id="(null)"&biz_type="trade"&biz_sub_type="TRADE"&app_name="tb"&extern_token="S"&appenv="(null)"&pay_channel_id="apay_sdk")x",
       "", "https://shop.apay.invalid/trade/paySuccess.html?bizOrderId=P7&"},
      // no extern token of any name: not a trade-pay order
      {"https://" + cashier + "/w/trade_pay.do?trade_no=T3&app_name=tb", "", "", ""},
      {"https://" + cashier + "/service/rest.htm?req_data=%3Crequest_token%3ETK1%3C%2Frequest_token%3E&request_token=1",
       R"(_input_charset="utf-8"&ordertoken="TK1"&pay_channel_id="apay_sdk")", "", ""},
  };
  for (const auto& c : cases) {
    // Both stored addresses are cleared first, so a value left by an earlier case is not read as
    // this case's.
    defaults()->setObject("", "ap_returl");
    defaults()->setObject("", "ap_succreturl");
    auto order = sdk->fetchOrderInfoFromH5PayUrl(c.url);
    EXPECT_EQ(order.value_or(""), c.order) << c.url;
    EXPECT_EQ(defaults()->stringForKey("ap_returl").value_or(""), c.returl) << c.url;
    EXPECT_EQ(defaults()->stringForKey("ap_succreturl").value_or(""), c.succreturl) << c.url;
  }
  auto mobile = sdk->fetchOrderInfoFromH5PayUrl("https://" + cashier + "/cashier/mobilepay.htm?x=1");
  ASSERT_TRUE(mobile);
  // 19 is the length of "new_external_info==", the prefix that comes before the JSON body.
  ns::Value json = ns::JSONSerialization::JSONObjectWithData(std::string_view(mobile->substr(19)));
  EXPECT_EQ(mobile->substr(0, 19), "new_external_info==");
  EXPECT_EQ(json["url"].str(), "https://" + cashier + "/cashier/mobilepay.htm?x=1");
  EXPECT_EQ(json["bizcontext"].str(), kDefaultContext);
}
