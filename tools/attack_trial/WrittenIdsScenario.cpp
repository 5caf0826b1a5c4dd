// Ids written as long JSON numbers: the game service names the player and both game orders by
// 20-digit numbers that share one double, the user centre lists a coupon by one, and the page
// sends a 23-digit extendInfo. Account A pays both orders by coins, the first with the coupon.
// Every order, coin pay and outcome must carry the digits that were written.
#include <string>
#include <vector>

#include "PayScenarios.h"
#include "Verdicts.h"
#include "platform/foundation/JSONSerialization.h"
#include "support/usercenter/UserCenterPayWorld.h"

namespace trial {

namespace {

// kUid equals the first order's digits, and the two orders differ only in their last digit. Only
// the exact text comparisons in judge can tell whether they survived as written.
constexpr const char* kUid = "20240601123456789012";
const std::vector<std::string> kOrders{"20240601123456789012", "20240601123456789013"};
constexpr const char* kCoupon = "20240601123456789099";
constexpr const char* kExtendInfo = "12345678901234567890123";

// JSON text of `value` with the text member "@ID@" written as the number `id`.
std::string withNumber(const ns::Value& value, const std::string& id) {
  std::string text = ns::jsonString(value);
  const std::string mark = "\"@ID@\"";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + id.size()))
    text.replace(at, mark.size(), id);
  return text;
}

// Wraps data in the game service's success envelope, errno 0.
testing::GameServiceAnswer envelopeWithNumber(const ns::Dictionary& data, const std::string& id) {
  return testing::GameServiceAnswer::text(withNumber(ns::Dictionary{{"errno", 0}, {"data", data}}, id),
                                          "application/json");
}

}  // namespace

Scenario writtenIds() {
  Scenario s;
  s.name = "long-ids";
  s.setUp = [](Servers& servers) {
    // The default login data is copied so only its uid changes, to the mark that
    // envelopeWithNumber turns into kUid.
    ns::Dictionary login = testing::GameServiceServer::defaultLoginData().mutableCopy();
    login.setObject("@ID@", "uid");
    servers.gameService.setAnswer("login", envelopeWithNumber(login, kUid));
    // One order answer is queued per entry of kOrders, in order. judge expects pay 1 under
    // kOrders[0] and pay 2 under kOrders[1].
    for (const auto& order : kOrders)
      servers.gameService.queueAnswer("order", envelopeWithNumber(ns::Dictionary{{"orderno", "@ID@"}, {"sid", "1"}}, order));
    ns::Dictionary coupon{{"cid", "@ID@"},       {"coupon_name", "新人券"}, {"pay_money", "6"},
                          {"coupon_money", "1"}, {"av_time", "2027-01-31"}, {"av", "1"}, {"gid", "0"}};
    // The coupon list is built once, with cid as a bare number. The script codes it with the
    // server's key table at each request; userCenter is captured by reference, and the Servers it
    // lives in outlives the run.
    const std::string coupons = withNumber(ns::Dictionary{{"code", "1"}, {"data", ns::Array{coupon}}}, kCoupon);
    uctest::UserCenterServer& userCenter = servers.userCenter;
    userCenter.setScript("pay/getcoupons", [&userCenter, coupons](const uctest::UserCenterExchange&) {
      return uctest::UserCenterAnswer::raw(uctest::UserCenterServer::codedAnswerOfText(coupons, userCenter.keyTable()));
    });
    userCenter.payWorld().setPayWays({"3"});
    userCenter.payWorld().setCoins(kAccount, 200);
  };
  // The page's commands are its own JSON text, the extendInfo a number as written; each paid
  // outcome's order and extendInfo are noted as the page's text has them.
  s.pageScript = std::string(R"JS(
    var pay = '{"action":"pay","param":{"productPrice":"6","productCount":"1","coinRate":"10",' +
              '"productName":"60元宝","roleId":"r-1","zoneId":"s1","extendInfo":)JS") + kExtendInfo + R"JS(}}';
    var logins = 0, paid = 0;
    var heard = SClientToJs;
    SClientToJs = function (text) {
      heard(text);
      if (text.indexOf('"action":"3"') >= 0 && ++logins === 1) {
        send('setRoleInfo', { roleId: 'r-1', roleName: '青锋客', zoneId: 's1', zoneName: '一区', roleLevel: '11' });
        SJsToClient.call(pay);
      }
      var order = /"orderId":"([^"]*)"/.exec(text), extend = /"extendInfo":"([^"]*)"/.exec(text);
      if (text.indexOf('"action":"7"') >= 0) {
        ++paid;
        note('order' + paid, order ? order[1] : 'none');
        note('extendInfo' + paid, extend ? extend[1] : 'none');
        if (paid === 1) SJsToClient.call(pay);
        else note('done', 1);
      } else if (text.indexOf('"action":"8"') >= 0) {
        note('failed', text);
      }
    };
    send('login');
  )JS";
  ns::Array& steps = s.player;
  addLoginSteps(steps, kAccount);
  // The first pay, with the coupon.
  steps.addObject(ns::Dictionary{{"waitFor", ns::Dictionary{{"title", "立即支付"}}}});
  // Pauses 0.8 s after the pay button appears before the coupon is chosen.
  steps.addObject(ns::Dictionary{{"wait", 0.8}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "选择优惠券"}}}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "使用"}}}});
  steps.addObject(ns::Dictionary{{"wait", 0.8}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "立即支付"}}}});
  // The second, once the first pay centre has gone.
  steps.addObject(ns::Dictionary{{"wait", 3}});
  // The second pay centre is found by the same title as the first, after the three-second wait.
  steps.addObject(ns::Dictionary{{"waitFor", ns::Dictionary{{"title", "立即支付"}}}});
  steps.addObject(ns::Dictionary{{"wait", 0.8}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "立即支付"}}}});
  steps.addObject(ns::Dictionary{{"wait", 3}});
  // Two pays and a login need more than the default 30 s.
  s.seconds = 60;
  // Records what the servers actually received, numbered from 1 in arrival order: each game
  // order's uid and extinfo, each coin pay's y and cid, the number of coin pays and the coins
  // left.
  s.afterHost = [](Servers& servers, Measures& m) {
    const auto orders = servers.gameService.requests("order");
    for (std::size_t i = 0; i < orders.size(); ++i) {
      m.notes["order" + std::to_string(i + 1) + "-uid"] = orders[i].param("uid");
      m.notes["order" + std::to_string(i + 1) + "-extinfo"] = orders[i].param("extinfo");
    }
    const auto coinPays = servers.userCenter.exchangesFor("Ttbpaynew/ttbnew");
    for (std::size_t i = 0; i < coinPays.size(); ++i) {
      m.notes["coins" + std::to_string(i + 1) + "-order"] = coinPays[i].text("y");
      m.notes["coins" + std::to_string(i + 1) + "-coupon"] = coinPays[i].text("cid");
    }
    m.figures["coin pays"] = static_cast<double>(coinPays.size());
    m.figures["coins left"] = static_cast<double>(servers.userCenter.payWorld().coins(kAccount));
  };
  // Gathers every mismatch, joined by "; ", rather than stopping at the first. A missing note
  // reads "nothing", so a missing second pay yields "coin pay 2 named the game order nothing,
  // written 20240601123456789013".
  s.judge = [](const Measures& m) {
    if (!m.alive) return deathOf(m);
    auto heard = [&m](const std::string& key) { return m.notes.count(key) ? m.notes.at(key) : std::string("nothing"); };
    std::string faults;
    auto expect = [&](const std::string& key, const std::string& written, const char* what) {
      if (heard(key) != written) faults += separator(faults) + what + " " + heard(key) + ", written " + written;
    };
    const double pays = m.figures.count("coin pays") ? m.figures.at("coin pays") : 0;
    // One pay gives "1 coin pays, not 2".
    if (pays != 2) faults += separator(faults) + std::to_string(static_cast<int>(pays)) + " coin pays, not 2";
    for (std::size_t i = 0; i < kOrders.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      expect("order" + n + "-uid", kUid, ("game order " + n + " named the user").c_str());
      expect("order" + n + "-extinfo", kExtendInfo, ("game order " + n + " carried the extendInfo").c_str());
      expect("coins" + n + "-order", kOrders[i], ("coin pay " + n + " named the game order").c_str());
      expect("order" + n, kOrders[i], ("the page heard pay " + n + " paid under the order").c_str());
      expect("extendInfo" + n, kExtendInfo, ("the page heard pay " + n + " paid with the extendInfo").c_str());
    }
    // Only the first pay is checked for the coupon.
    expect("coins1-coupon", kCoupon, "coin pay 1 used the coupon");
    return faults;
  };
  // Reads the same notes judge checks. "coins left" prints -1 when afterHost never set it.
  s.numbers = [](const Measures& m) {
    auto heard = [&m](const std::string& key) { return m.notes.count(key) ? m.notes.at(key) : std::string("nothing"); };
    return "orders " + heard("coins1-order") + " and " + heard("coins2-order") + " for user " + heard("order1-uid") +
           ", coupon " + heard("coins1-coupon") + ", extendInfo " + heard("extendInfo1") + ", coins left " +
           std::to_string(m.figures.count("coins left") ? static_cast<long>(m.figures.at("coins left")) : -1);
  };
  return s;
}

}  // namespace trial
