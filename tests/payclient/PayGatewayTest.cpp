// The gateway road against the loopback gateway peer: what a request carries, how answers are
// opened (bad ones become the code-1000 error), and where the route takes each answer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "PayClientTestSupport.h"
#include "PayRoadTestSupport.h"
#include "payclient/NSStringAPEX.h"
#include "payclient/cashier/MQPWebService.h"
#include "payclient/device/UIDeviceAPEX.h"
#include "payclient/gateway/APayProcessor.h"
#include "payclient/road/APayRoute.h"
#include "platform/automation/UiActions.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/net/AnswerDecoding.h"
#include "platform/system/DeviceProfile.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"

using paytest::commandAnswer;
using paytest::GatewayAnswer;
using paytest::GatewayExchange;
using paytest::PayRoadTest;
using paytest::Results;

namespace {

// The domain of the busy error; it is also looked for inside result memos.
const std::string kBusy = APayProcessor::kBusyDomain;

// Pay requests carry the action method main; other requests, such as gentid, carry other methods.
bool isPayRequest(const GatewayExchange& x) { return x.parametersJSON["action"]["method"].str() == "main"; }

// Keeps the peer's recorded exchanges in their order, pay requests only.
std::vector<GatewayExchange> payRequests(const paytest::PayGatewayPeer& peer) {
  std::vector<GatewayExchange> found;
  for (const auto& x : peer.exchanges())
    if (isPayRequest(x)) found.push_back(x);
  return found;
}

// Collects every answer delivered; error() reads the error of the latest, or null when none has
// arrived.
struct Delivered {
  std::vector<ns::Dictionary> answers;
  APayProcessor::RouteBlock block() {
    // The block captures this, so the Delivered must outlive any request it is handed to.
    return [this](const ns::Dictionary& d) { answers.push_back(d); };
  }
  ns::ErrorRef error() const { return answers.empty() ? nullptr : answers.back()["error"].as<ns::Error>(); }
};

class PayGatewayTest : public PayRoadTest {
 protected:
  bool waitFor(const Delivered& d, std::size_t count = 1) {
    return app.pumpUntil([&] { return d.answers.size() >= count; }, 20);
  }
  // A processor used directly, without going through the SDK's route.
  std::shared_ptr<APayProcessor> processor = std::make_shared<APayProcessor>();
};

}  // namespace

TEST_F(PayGatewayTest, ARequestCarriesTheOrderAndTheDeviceInformation) {
  Delivered delivered;
  processor->processOrder("partner=2088", delivered.block());
  ASSERT_TRUE(waitFor(delivered));
  ASSERT_EQ(peer.exchanges().size(), 1u);
  GatewayExchange x = peer.lastExchange();
  ASSERT_TRUE(x.opened) << x.failure;
  EXPECT_EQ(x.headJSON["data"]["api_version"].str(), "4.9.0");
  EXPECT_EQ(x.headJSON["data"]["namespace"].str(), "com.apay.mobilecashier");
  const ns::Value& p = x.parametersJSON;
  EXPECT_EQ(p["action"]["type"].str(), "cashier");
  EXPECT_EQ(p["external_info"].str(), "partner=2088");
  EXPECT_EQ(p["app_key"].str(), "5830179264018375");
  // Only the lengths of the generated key and device id are fixed, not their contents.
  EXPECT_EQ(p["new_client_key"].str().size(), 10u);
  EXPECT_EQ(p["pa"].str(), "(com.gamehost.shop;123)");
  EXPECT_EQ(p["dvid"].str().size(), 24u);
  // The device id sent is the one stored under mpdvid.
  EXPECT_EQ(defaults()->stringForKey("mpdvid"), p["dvid"].str());

  std::string ua = p["user_agent"].str();
  EXPECT_EQ(ua.rfind("Msp/15.5.7 (iOS 12.4;Darwin 14.0.0;zh_CN;http;375*812;16.0;wifi;-1;-1;1;", 0), 0u) << ua;
  ASSERT_EQ(ua.back(), ')');
  // Takes what lies between the first '(' and the final ')': the length drops both brackets before
  // splitting on ';'.
  auto pieces = NSStringAPEX::split(ua.substr(ua.find('(') + 1, ua.size() - ua.find('(') - 2), ";");
  ASSERT_EQ(pieces.size(), 25u) << ua;  // 19 fields (the version stands before) and 6 constant pieces
  EXPECT_EQ(pieces[10] + pieces[11], UIDeviceAPEX::udid()) << "imsi then imei";
  EXPECT_EQ(pieces[13], "APPLE");
  EXPECT_EQ(pieces[14], "iPhone10,3");
  EXPECT_EQ(pieces[16], "00:00:00:00:00:00");
  EXPECT_EQ(pieces[19], "sdk-ios-lite");
  EXPECT_EQ(pieces[22], "GameHost-WiFi");
  EXPECT_EQ(pieces[24], "vkey1") << "the risk token, made safe";

  // The device's identities stay; the client key is made afresh while none is stored.
  Delivered again;
  processor->processOrder("partner=2088", again.block());
  ASSERT_TRUE(waitFor(again));
  // Both agents are compared only up to the piece at index 12, the part that must stay the same
  // across requests.
  EXPECT_EQ(peer.lastExchange().parametersJSON["user_agent"].str().substr(0, ua.find(pieces[12])), ua.substr(0, ua.find(pieces[12])));
}

TEST_F(PayGatewayTest, UnusableAnswersGiveTheBusyErrorAndTheRoadMakesThemFailures) {
  // Each answer breaks the framing differently; where five digits give the length of the part that
  // follows, 00002{} is a two-byte head, and 99999{} claims more head than there is.
  struct Case {
    const char* what;
    std::function<GatewayAnswer(const GatewayExchange&)> answer;
  } cases[] = {
      {"short", [](const GatewayExchange&) { return GatewayAnswer::raw(paytest::bytes("0001")); }},
      {"mis-prefixed", [](const GatewayExchange&) { return GatewayAnswer::raw(paytest::bytes("00x12{\"a\":1}")); }},
      {"head longer than the body", [](const GatewayExchange&) { return GatewayAnswer::raw(paytest::bytes("99999{}")); }},
      {"undecryptable",
       [](const GatewayExchange&) {
         auto answer = GatewayAnswer::raw(paytest::bytes("00002{}00016ABCDEFGHIJKLMNOP"));
         // The Msp-Gzip header makes the processor treat the 16 bytes as a sealed body, which they
         // are not.
         answer.headers.emplace_back("Msp-Gzip", "true");
         return answer;
       }},
      {"not JSON",
       [](const GatewayExchange&) {
         auto answer = GatewayAnswer::raw(paytest::bytes("{{{"));
         return answer;
       }},
      {"no command", [](const GatewayExchange&) { return GatewayAnswer::enveloped(ns::Dictionary{{"data", ns::Dictionary()}}, ns::Dictionary{{"end_code", "0"}}); }},
      {"unknown command", [](const GatewayExchange&) { return commandAnswer("js://teleport('x')"); }},
  };
  for (const auto& c : cases) {
    peer.setScript(c.answer);
    Delivered delivered;
    processor->processOrder("partner=2088", delivered.block());
    ASSERT_TRUE(waitFor(delivered)) << c.what;
    ASSERT_EQ(delivered.answers.size(), 1u) << c.what;
    auto error = delivered.error();
    ASSERT_TRUE(error) << c.what << ": " << ns::Value(delivered.answers[0]).description();
    EXPECT_EQ(error->domain(), kBusy) << c.what;
    EXPECT_EQ(error->code(), 1000) << c.what;
  }

  Results results;
  // The peer keeps the last case's script, so this order gets the unknown command, and the route
  // turns the busy error into a 4000 result whose memo holds the busy domain.
  sdk->payOrder("partner=2088&out_trade_no=B1", "ZenqorAPayScheme1001", results.block());
  ASSERT_TRUE(waitForResult(results));
  EXPECT_EQ(results.last("resultStatus"), "4000");
  EXPECT_NE(results.last("memo").find(kBusy), std::string::npos) << results.last("memo");
  EXPECT_EQ(results.last("result"), "");
}

// The answer is opened by the one decoding step on the decoding queue, never on the main thread;
// the route hears it on main. A sealed body that inflates past the cap is refused by that step.
TEST_F(PayGatewayTest, AnswersAreOpenedOffTheMainThreadAndRoutedOnIt) {
  // The pad alone is exactly the inflation cap, so with the envelope around it the body inflates
  // past the cap.
  const std::string huge(ns::kMaxInflatedAnswerLength, 'a');
  const struct {
    const char* what;
    std::function<GatewayAnswer(const GatewayExchange&)> answer;
    bool bomb;
  } cases[] = {
      {"a command", [](const GatewayExchange&) { return commandAnswer("js://wappay('https://cashier')"); }, false},
      {"a gzip bomb",
       [&](const GatewayExchange&) {
         return GatewayAnswer::enveloped(ns::Dictionary{{"data", ns::Dictionary()}}, ns::Dictionary{{"pad", huge}});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer.setScript(c.answer);
    // Counters are compared as differences, since earlier work in the same process has already
    // counted.
    const ns::AnswerDecodingCounts before = ns::answerDecodingCounts();
    Delivered delivered;
    bool routedOnMain = false;
    // Records whether the route block runs on the main thread.
    processor->processOrder("partner=2088", [&](const ns::Dictionary& d) {
      routedOnMain = ns::RunLoop::isMainThread();
      delivered.answers.push_back(d);
    });
    ASSERT_TRUE(waitFor(delivered));
    const ns::AnswerDecodingCounts after = ns::answerDecodingCounts();
    EXPECT_GE(after.decoded, before.decoded + 2) << "the head and the sealed body";
    EXPECT_EQ(after.onMainThread, before.onMainThread);
    EXPECT_TRUE(routedOnMain);
    // Exactly one refusal for the bomb and none for the plain command.
    EXPECT_EQ(after.refusedTooLarge - before.refusedTooLarge, c.bomb ? 1u : 0u);
    if (c.bomb) {
      ASSERT_TRUE(delivered.error());
      EXPECT_EQ(delivered.error()->code(), 1000);
    }
  }
}

TEST_F(PayGatewayTest, ATransportFailureGives6002AndIsTracked) {
  peer.setScript([](const GatewayExchange&) { return GatewayAnswer::raw(paytest::bytes("down"), 502); });
  Results results;
  sdk->payOrder("partner=2088&out_trade_no=N1", "ZenqorAPayScheme1001", results.block());
  ASSERT_TRUE(waitForResult(results));
  EXPECT_EQ(results.last("resultStatus"), "6002");
  EXPECT_FALSE(results.last("memo").empty());
}

// The client pays one order at a time: a new order abandons the one before, and a gateway answer
// of the abandoned order that comes late is dropped, never taken as the new order's result.
TEST_F(PayGatewayTest, ALateAnswerOfAnAbandonedOrderNeverDecidesTheNextOne) {
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false, released = false;
  // The first pay request is held on the server's thread until released (at most 30 seconds), so
  // its 502 answer comes after the second order has started.
  peer.setScript([&](const GatewayExchange& x) {
    if (isPayRequest(x)) {
      std::unique_lock lock(mutex);
      arrived = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    }
    return GatewayAnswer::raw(paytest::bytes("down"), 502);
  });
  Results first;
  sdk->payOrder("partner=2088&out_trade_no=L1", "ZenqorAPayScheme1001", first.block());
  // Waits until that request is held at the server, so the first order is surely in flight.
  ASSERT_TRUE(app.pumpUntil([&] {
    std::lock_guard lock(mutex);
    return arrived;
  }, 20));
  // The next order goes to the wallet and waits there for the player.
  auto wallet = installWallet({"apaymatrixbwf0cml3"});
  app.advance(2.1);
  Results second;
  sdk->payOrder("partner=2088&out_trade_no=L2", "ZenqorAPayScheme1001", second.block());
  // The second order is handed to the wallet at once, without any request to the gateway.
  ASSERT_EQ(wallet->openedURLs().size(), 1u);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  // Waits for the network queue to drain, so the released 502 answer has been handled before the
  // checks.
  app.pumpUntil([] { return APayNetwork::defaultClient()->operationQueue()->operationCount() == 0; }, 20);
  app.pump();
  // The late failure of the abandoned order reaches neither caller.
  EXPECT_TRUE(second.received.empty()) << ns::Value(second.received.back()).description();
  EXPECT_TRUE(first.received.empty());
}

TEST_F(PayGatewayTest, AConfirmationShowsItsAlertAndAnswersAtOnce) {
  peer.setScript([](const GatewayExchange&) {
    return commandAnswer(
        "js://confirm('Wallet needed','Install the wallet?','Install','Later','js://download(https://store.example/w)','js://exit')");
  });
  // Restores the device profile after both system versions have been tried.
  sys::DeviceProfile kept = *sys::DeviceProfile::current();
  // The alert controller's system and one from before it, which shows the older alert view.
  for (std::string system : {"12.4", "7.1"}) {
    SCOPED_TRACE(system);
    sys::DeviceProfile profile = kept;
    profile.systemVersion = system;
    sys::DeviceProfile::setCurrent(profile);
    Results results;
    sdk->payOrder("partner=2088&out_trade_no=C" + system, "ZenqorAPayScheme1001", results.block());
    ASSERT_TRUE(waitForResult(results));
    // The order ends at once with 4000 and the fixed memo, while the alert stays up.
    EXPECT_EQ(results.last("memo"), "\xE9\x9C\x80\xE8\xA6\x81\xE4\xB8\x8B\xE8\xBD\xBD\xE9\x92\xB1\xE5\x8C\x85");
    EXPECT_EQ(results.last("resultStatus"), "4000");
    auto alert = sdk->confirmAlert();
    ASSERT_TRUE(alert);
    // Only the older system uses the separate alert view.
    EXPECT_EQ(static_cast<bool>(alert->alertView()), system == "7.1");
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(sdk->alertOkAction()["url"].str(), "https://store.example/w") << "kept after the request ended";

    auto browser = ui::EmulatedApps::shared().browser();
    // Install runs the ok action, a download whose address the emulated browser opens.
    ASSERT_TRUE(automation::pressAlertButton("Install"));
    app.pump();
    EXPECT_EQ(browser->lastOpenedURL(), "https://store.example/w");
    EXPECT_FALSE(sdk->confirmAlert());
    settle();
  }
  sys::DeviceProfile::setCurrent(kept);
}

TEST_F(PayGatewayTest, AWalletSchemeThatDoesNotOpenLeadsToTheStorePage) {
  struct Case {
    std::string command;
    bool walletInstalled;
    std::string opened, memo;
  } cases[] = {
      {"apminipayauth", false, APayRoute::walletStorePage(), "\xE6\x9C\xAA\xE8\xA3\x85\xE9\x92\xB1\xE5\x8C\x85\xE5\xAE\xA2\xE6\x88\xB7\xE7\xAB\xAF"},
      {"safepay", false, APayRoute::fastPayStorePage(), "\xE6\x9C\xAA\xE8\xA3\x85\xE9\x92\xB1\xE5\x8C\x85\xE5\xAE\xA2\xE6\x88\xB7\xE7\xAB\xAF"},
      {"apminipayauth", true, "apminipayauth://apayclient/?", ""},
  };
  for (const auto& c : cases) {
    // Reset so that one case's wallet does not answer the next.
    ui::EmulatedApps::shared().reset();
    auto wallet = c.walletInstalled ? installWallet({c.command}) : nullptr;
    Results results;
    sdk->handleRouteConfig(ns::Dictionary{{"command", c.command}}, results.block());
    if (c.walletInstalled) {
      EXPECT_TRUE(results.received.empty());
      // Only the start of the opened address is compared, since the wallet address has more after
      // it.
      EXPECT_EQ(wallet->lastOpenedURL().substr(0, c.opened.size()), c.opened);
    } else {
      EXPECT_EQ(ui::EmulatedApps::shared().browser()->lastOpenedURL(), c.opened);
      ASSERT_EQ(results.received.size(), 1u);
      EXPECT_EQ(results.last("memo"), c.memo);
      EXPECT_EQ(results.last("resultStatus"), "4000");
    }
  }
}

TEST_F(PayGatewayTest, WappayUnknownAndMissingCommandsOpenTheCashier) {
  ns::Dictionary configs[] = {
      ns::Dictionary{{"command", "wappay"}, {"url", "https://127.0.0.1:9/cashier"}},
      ns::Dictionary{{"command", "teleport"}, {"url", "https://127.0.0.1:9/cashier"}},
      ns::Dictionary{{"url", "https://127.0.0.1:9/cashier"}},
  };
  auto service = sdk->route()->webService();
  for (const auto& config : configs) {
    Results results;
    sdk->handleRouteConfig(config, results.block());
    ASSERT_TRUE(service->naviVC()) << ns::Value(config).description();
    EXPECT_TRUE(results.received.empty());
    // Closing with no parameters gives the single 6001 result that the holder was waiting for.
    service->closeWithResult(std::nullopt);
    app.advance(0.3);
    EXPECT_FALSE(service->naviVC());
    ASSERT_EQ(results.received.size(), 1u);
    EXPECT_EQ(results.last("resultStatus"), "6001");
  }
}

TEST_F(PayGatewayTest, ACashierWithoutAUsableAddressEndsTheOrderAsAPageFailure) {
  const std::string notOpened = "\xE6\x94\xB6\xE9\x93\xB6\xE5\x8F\xB0\xE6\x89\x93\xE5\xBC\x80\xE5\xA4\xB1\xE8\xB4\xA5";
  int order = 0;
  // Two forms of an empty address: openweb with an empty url, and wappay with empty url and
  // params.
  for (const char* onload : {"loc:openweb('')", "js://wappay('','')"}) {
    SCOPED_TRACE(onload);
    peer.setScript([onload](const GatewayExchange&) { return commandAnswer(onload); });
    const std::string orderText = "partner=2088&out_trade_no=E" + std::to_string(++order);
    // Paid twice: the first end must clear the executing order, or the second attempt would not
    // reach the gateway.
    for (int attempt = 0; attempt < 2; ++attempt) {
      Results results;
      sdk->payOrder(orderText, "ZenqorAPayScheme1001", results.block());
      ASSERT_TRUE(waitForResult(results));
      app.pump();
      ASSERT_EQ(results.received.size(), 1u);
      EXPECT_EQ(results.last("resultStatus"), "6002");
      EXPECT_EQ(results.last("memo"), notOpened);
      EXPECT_FALSE(sdk->route()->webService()->naviVC());
      // The order is over: paying it again reaches the gateway instead of the duplicate refusal.
      EXPECT_EQ(sdk->executingOrderStr(), "");
      settle();
    }
  }
  // Two commands times two attempts gives four pay requests.
  EXPECT_EQ(payRequests(peer).size(), 4u);
}

TEST_F(PayGatewayTest, ARequestWhoseParametersCannotBeSealedGoesHeadOnlyWithoutTheGzipHeader) {
  // With this public_key stored, sealing fails, so the request goes out with its head only.
  APKKeychainBindings::sharedKeychainBindings()->setObject("bm90IGEga2V5", "public_key");
  Delivered delivered;
  processor->processOrder("partner=2088", delivered.block());
  ASSERT_TRUE(waitFor(delivered));
  GatewayExchange x = peer.lastExchange();
  EXPECT_FALSE(x.sealed);
  EXPECT_FALSE(x.hasHeader("Msp-Gzip")) << x.header("Msp-Gzip");
  EXPECT_EQ(x.header("Operation-Type"), "apay.msp.cashier.dispatch.bytes");
  // With the key removed, sealing works again for the next request.
  APKKeychainBindings::sharedKeychainBindings()->removeObjectForKey("public_key");
  // Sealed again, the header comes back with the body.
  Delivered sealed;
  processor->processOrder("partner=2088", sealed.block());
  ASSERT_TRUE(waitFor(sealed));
  EXPECT_TRUE(peer.lastExchange().sealed);
  EXPECT_EQ(peer.lastExchange().header("Msp-Gzip"), "true");
}

TEST_F(PayGatewayTest, AnUpdateCommandOnATidRequestSavesTheTerminalIdentifier) {
  peer.setScript([](const GatewayExchange&) { return commandAnswer("js://update('a','TID1','CK123456789')"); });
  Delivered delivered;
  processor->processGenTid(delivered.block());
  ASSERT_TRUE(waitFor(delivered));
  EXPECT_EQ(peer.lastExchange().parametersJSON["action"]["method"].str(), "gentid");
  // A tid request answered by update still gives its caller the busy error; saving the values is
  // what the test checks.
  ASSERT_TRUE(delivered.error());
  EXPECT_EQ(delivered.error()->code(), 1000);
  EXPECT_EQ(UIDeviceAPEX::tid(), std::optional<std::string>("TID1"));
  EXPECT_EQ(defaults()->stringForKey("clientKey"), std::optional<std::string>("CK123456789"));
  // Clears the stored tid so later tests start without one.
  UIDeviceAPEX::clearTid();
}

// A terminal identifier and client key the gateway writes as JSON numbers are kept as the digits
// it wrote, and so is its end code: every text field of an answer is read by the one text reader.
TEST_F(PayGatewayTest, IdsTheGatewayWritesAsNumbersAreKeptAsTheirDigits) {
  // Parses a bare number as a JSON fragment, so the answer carries real numbers rather than
  // strings.
  auto number = [](const char* json) {
    return ns::JSONSerialization::JSONObjectWithData(std::string_view(json), ns::NSJSONReadingFragmentsAllowed);
  };
  peer.setScript([number](const GatewayExchange&) {
    return GatewayAnswer::enveloped(ns::Dictionary{{"data", ns::Dictionary{{"params", ns::Dictionary()}}}},
                                    ns::Dictionary{{"tid", number("20240601123456789012")},
                                                   {"client_key", number("12345678901234567890123")},
                                                   {"end_code", number("9000")}});
  });
  Delivered delivered;
  processor->processGenTid(delivered.block());
  ASSERT_TRUE(waitFor(delivered));
  // Kept digit for digit: 20 and 23 digits are more than a 64-bit integer holds or a double keeps
  // exactly.
  EXPECT_EQ(UIDeviceAPEX::tid(), std::optional<std::string>("20240601123456789012"));
  EXPECT_EQ(defaults()->stringForKey("clientKey"), std::optional<std::string>("12345678901234567890123"));
  EXPECT_EQ(defaults()->stringForKey("ap_endcode"), std::optional<std::string>("9000"));
  UIDeviceAPEX::clearTid();
  defaults()->removeObjectForKey("ap_endcode");
}

TEST_F(PayGatewayTest, ANewPublicKeyIsTakenOnceThenTheRequestFails) {
  // Every answer hands out another key: one re-send, then the busy error.
  peer.setScript([this](const GatewayExchange&) {
    // Runs on the server's thread for every answer, so each answer names another key.
    std::string key = peer.rotateKey();
    return GatewayAnswer::enveloped(
        ns::Dictionary{{"data", ns::Dictionary{{"params", ns::Dictionary{{"public_key", key}}}}}}, ns::Value());
  });
  Delivered delivered;
  processor->processOrder("partner=2088", delivered.block());
  ASSERT_TRUE(waitFor(delivered));
  app.pump();
  // Two exchanges: the first request and its single re-send.
  EXPECT_EQ(peer.exchanges().size(), 2u);
  ASSERT_EQ(delivered.answers.size(), 1u);
  ASSERT_TRUE(delivered.error());
  EXPECT_EQ(delivered.error()->code(), 1000);
  EXPECT_TRUE(peer.exchanges()[1].opened) << "the re-sent request was sealed under the new key";

  // A single new key: the re-sent request answers the caller, once.
  std::atomic<bool> handedOut{false};  // the server's threads run the script
  peer.setScript([&](const GatewayExchange&) {
    // Only the first answer hands out a key; the re-send is answered with a wappay command.
    if (!handedOut) {
      handedOut = true;
      std::string key = peer.rotateKey();
      return GatewayAnswer::enveloped(
          ns::Dictionary{{"data", ns::Dictionary{{"params", ns::Dictionary{{"public_key", key}}}}}}, ns::Value());
    }
    return commandAnswer("js://wappay('https://cashier/x')");
  });
  Delivered second;
  processor->processOrder("partner=2088", second.block());
  ASSERT_TRUE(waitFor(second));
  app.pump();
  ASSERT_EQ(second.answers.size(), 1u);
  EXPECT_EQ(second.answers[0]["url"].str(), "https://cashier/x");
}

TEST_F(PayGatewayTest, OverlappingPayRequestsEachAnswerTheirOwnCaller) {
  peer.setScript([](const GatewayExchange& x) {
    // The order text is echoed into the url, so each answer names its own request.
    return commandAnswer("js://wappay('https://cashier/" + x.parametersJSON["external_info"].str() + "')");
  });
  Delivered first, second;
  processor->processOrder("one", first.block());
  // Both requests are started before either answer arrives.
  processor->processOrder("two", second.block());
  ASSERT_TRUE(app.pumpUntil([&] { return first.answers.size() + second.answers.size() >= 2; }, 20));
  ASSERT_EQ(first.answers.size(), 1u);
  ASSERT_EQ(second.answers.size(), 1u);
  EXPECT_EQ(first.answers[0]["url"].str(), "https://cashier/one");
  EXPECT_EQ(second.answers[0]["url"].str(), "https://cashier/two");
}

TEST_F(PayGatewayTest, OnloadCommandsAreReadPieceByPiece) {
  std::string options = "eyJob3N0cyI6WyJhLmV4YW1wbGUiXX0=";  // {"hosts":["a.example"]}
  struct Case {
    std::string onload;
    ns::Value command;
  } cases[] = {
      {"js://confirm('t','m','ok','no','js://exit','x');loc:openweb('https://c/1','T')",
       ns::Dictionary{{"command", "h5pay"}, {"url", "https://c/1"}, {"params", ns::Dictionary{{"title", "T"}}}}},
      {"js://confirm('t','m','ok','no','js://exit','free text')",
       ns::Dictionary{{"command", "confirm"},
                      {"confirm_param", ns::Dictionary{{"title", "t"}, {"message", "m"}, {"ok", "ok"}, {"cancel", "no"},
                                                       {"ok_action", ns::Dictionary{{"command", "exit"}}},
                                                       {"cancel_action", "free text"}}}}},
      {"loc:openweb('https://c/2','T','" + options + "')",
       ns::Dictionary{{"command", "h5pay"}, {"url", "https://c/2"},
                      {"params", ns::Dictionary{{"title", "T"}, {"ap_h5_options", ns::Dictionary{{"hosts", ns::Array{"a.example"}}}}}}}},
      {"js://wappay('https://w','p')", ns::Dictionary{{"command", "wappay"}, {"url", "https://w"}, {"params", "p"}}},
      {"js://wappay('https://w','p','q')", ns::Value()},
      {"js://exit;js://download(https://d)", ns::Value()},
  };
  for (const auto& c : cases) {
    ns::Value parsed = APayProcessor::processDataWithJson(
        ns::Dictionary{{"form", ns::Dictionary{{"onload", ns::Dictionary{{"name", c.onload}}}}}});
    EXPECT_TRUE(parsed.isEqual(c.command)) << c.onload << " -> " << parsed.description();
  }
}

TEST_F(PayGatewayTest, TheSdkConfigurationIsFetchedAtItsIntervalAndChoosesDynamicWallets) {
  peer.setScript([](const GatewayExchange&) {
    return GatewayAnswer::enveloped(
        ns::Dictionary{{"data", ns::Dictionary{{"params", ns::Dictionary()}}}},
        ns::Dictionary{{"st_sdk_config",
                        ns::Dictionary{{"configQueryInterval", 30},
                                       {"launchAppSwitch", ns::Array{ns::Dictionary{{"scheme", "apaynext"}}, "junk"}},
                                       {"tbreturl", "https://tb.example/ok"}}}});
  });
  using Fetch = APaySDK::ConfigFetch;
  std::vector<Fetch> answers;
  // Each outcome is appended, so the vector records the fetches in order.
  auto fetch = [&] { sdk->fetchSdkConfigWithBlock([&](Fetch outcome) { answers.push_back(outcome); }); };
  fetch();
  ASSERT_TRUE(app.pumpUntil([&] { return !answers.empty(); }, 20));
  EXPECT_EQ(answers, std::vector<Fetch>{Fetch::Fetched});
  EXPECT_EQ(peer.lastExchange().headJSON["data"]["api_version"].str(), "5.0.0");
  EXPECT_EQ(peer.lastExchange().parametersJSON["action"]["type"].str(), "sdkConfig");
  // The interval is stored as text.
  EXPECT_EQ(defaults()->stringForKey("ap_stop_fetch_config_time"), std::optional<std::string>("30"));
  // Only the dictionary entry's scheme is kept; the "junk" string is skipped.
  EXPECT_EQ(defaults()->stringArrayForKey("ap_launch_scheme"), std::optional<std::vector<std::string>>({"apaynext"}));
  EXPECT_EQ(defaults()->stringForKey("ap_tbreturl"), std::optional<std::string>("https://tb.example/ok"));

  // Within the interval nothing is sent, and the caller hears that once.
  fetch();
  ASSERT_TRUE(app.pumpUntil([&] { return answers.size() == 2; }, 20));
  EXPECT_EQ(peer.exchanges().size(), 1u);
  EXPECT_EQ(answers, (std::vector<Fetch>{Fetch::Fetched, Fetch::Throttled}));
  // After 30 seconds the interval has passed and a real fetch is made again.
  app.advance(30);
  fetch();
  ASSERT_TRUE(app.pumpUntil([&] { return answers.size() == 3; }, 20));
  EXPECT_EQ(answers, (std::vector<Fetch>{Fetch::Fetched, Fetch::Throttled, Fetch::Fetched}));

  // Dynamic launch tries the configured wallets; the plain pay operation keeps to the built-in ones.
  auto next = installWallet({"apaynext"});
  auto builtIn = installWallet({"apaymatrixbwf0cml3"});
  Results dynamic, plain;
  // The overload taking true is the dynamic launch, which opens the configured apaynext wallet.
  sdk->payOrder("partner=2088&out_trade_no=D1", true, "ZenqorAPayScheme1001", dynamic.block());
  EXPECT_EQ(next->openedURLs().size(), 1u);
  app.advance(2.1);
  sdk->cleanData();
  sdk->payOrder("partner=2088&out_trade_no=D2", "ZenqorAPayScheme1001", plain.block());
  EXPECT_EQ(next->openedURLs().size(), 1u);
  // The plain order leaves apaynext alone and opens the built-in wallet once.
  EXPECT_EQ(builtIn->openedURLs().size(), 1u);
}
