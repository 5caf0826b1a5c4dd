// Pictures on the user centre's own host that come 1 KB every 50 ms: the page holds eight loads
// there and the login window's logo drips while the player logs in; then the player opens the user
// centre (its avatar and the floating ball's picture drip too, besides the page's loads) and the
// game reports its role. The SDK's login and role report reach the server on time, and its
// pictures go on the wire beside the page's hanging loads.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "BoundScenarios.h"
#include "Verdicts.h"
#include "support/usercenter/CenterRoutes.h"
#include "support/usercenter/UserCenterLogo.h"

namespace trial {
namespace {

using testing::LoopbackRequest;
using testing::LoopbackResponse;

constexpr const char* kPicturePrefix = "/appview/pic/";
constexpr const char* kPageLoadPrefix = "/appview/slow/";
constexpr std::int64_t kPictureLength = 4 * kMB;  // 200 s at 20 KB a second: longer than the trial

// 1 KB every 50 ms for as long as the client reads; the first piece starts as a PNG.
void drip(LoopbackResponse& response, std::atomic<std::int64_t>& sent) {
  response.contentType = "image/png";
  response.streamLength = kPictureLength;
  auto left = std::make_shared<std::int64_t>(kPictureLength);
  response.stream = [left, &sent] {
    ns::Bytes piece;
    if (*left <= 0) return piece;
    if (*left < kPictureLength) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    piece.assign(static_cast<std::size_t>(std::min<std::int64_t>(*left, 1024)), 0);
    if (*left == kPictureLength) piece = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    *left -= static_cast<std::int64_t>(piece.size());
    sent += static_cast<std::int64_t>(piece.size());
    return piece;
  };
}

uctest::UserCenterAnswer asHTML(ns::Value json) {
  uctest::UserCenterAnswer answer = uctest::UserCenterAnswer::plainJSON(std::move(json));
  answer.contentType = "text/html; charset=utf-8";
  return answer;
}

// How many requests the user centre's server has heard whose path starts with one of `prefixes`.
std::size_t heard(const testing::LoopbackServer& server, std::initializer_list<const char*> prefixes) {
  std::size_t count = 0;
  for (const auto& request : server.requests())
    for (const char* prefix : prefixes)
      if (request.path.rfind(prefix, 0) == 0) ++count;
  return count;
}

}  // namespace

Scenario slowPictures() {
  Scenario s;
  s.name = "slow-pictures";
  s.setUp = [](Servers& servers) {
    testing::LoopbackServer& center = servers.userCenter.server();
    std::atomic<std::int64_t>& pictures = servers.sent["pictures"];
    std::atomic<std::int64_t>& pageLoads = servers.sent["page loads"];
    for (const char* path : {uctest::kSdkLogoPath, uctest::kIconPath, kPicturePrefix})
      center.on("GET", std::string(path) + (path == kPicturePrefix ? "*" : ""),
                [&pictures](const LoopbackRequest&, LoopbackResponse& response) { drip(response, pictures); });
    center.on("GET", std::string(kPageLoadPrefix) + "*", [&pageLoads](const LoopbackRequest&, LoopbackResponse& response) {
      drip(response, pageLoads);
      response.setHeader("Access-Control-Allow-Origin", "*");
    });
    servers.userCenter.setScript("Home/index", [](const uctest::UserCenterExchange& x) {
      const std::string origin = "https://" + x.request.header("Host");
      ns::Dictionary uinfo{{"nicename", kAccount}, {"avatar", origin + kPicturePrefix + "avatar"}, {"money", "0"}, {"djq", "0"}};
      return asHTML(ns::Dictionary{{"a", 1}, {"c", ns::Dictionary{{"uinfo", uinfo}, {"post", ns::Dictionary{}},
                                                                  {"ginfo", ns::Dictionary{}}}}});
    });
    servers.userCenter.setScript("News/lists", [](const uctest::UserCenterExchange& x) {
      const std::string origin = "https://" + x.request.header("Host");
      ns::Array lists;
      for (int i = 0; i < 10; ++i)
        lists.addObject(ns::Dictionary{{"tag", "公告"},
                                       {"post_title", "新闻 " + std::to_string(i)},
                                       {"url", origin + "/appview/news/" + std::to_string(i)},
                                       {"time", "2026-12-12"},
                                       {"pic", origin + kPicturePrefix + "news-" + std::to_string(i)}});
      return asHTML(ns::Dictionary{{"code", 1}, {"lists", lists}});
    });
    // The page asks how many of its loads, of the pictures, or of the user centre's home data have
    // reached the server: as many x.
    servers.pages.on("GET", "/heard", [&center](const LoopbackRequest& request, LoopbackResponse& response) {
      const std::size_t count = request.query == "pictures" ? heard(center, {kPicturePrefix, uctest::kIconPath, uctest::kSdkLogoPath})
                                : request.query == "home"   ? heard(center, {"/sdkapicoupon/Home/index"})
                                                            : heard(center, {kPageLoadPrefix});
      response.setText(std::string(count, 'x'));
    });
  };
  s.pageScript = R"JS(
    var role = { roleId: 'r-1', roleName: '青锋客', zoneId: 's1', zoneName: '一区', partyName: '无',
                 roleLevel: '11', roleVipLevel: '2', balance: '300' };
    for (var i = 0; i < 8; ++i) load(userCenter + '/appview/slow/page-' + i, function () {});
    // Calls then() once `what` has reached the server `least` times, or after so many tries.
    function whenHeard(what, least, tries, then) {
      load('/heard?' + what, function (status, length) {
        if (length >= least || tries === 0) return then(length);
        setTimeout(function () { whenHeard(what, least, tries - 1, then); }, 100);
      });
    }
    var loggedIn = false;
    var heardBefore = SClientToJs;
    SClientToJs = function (text) {
      heardBefore(text);
      if (text.indexOf('"action":"3"') < 0 || loggedIn) return;
      loggedIn = true;
      // The player opens the user centre: its pictures join the page's loads.
      whenHeard('home', 1, 150, function () {
        setTimeout(function () {
          whenHeard('pictures', 0, 0, function (count) {
            note('pictures-heard', count);
            note('role-asked', 1);
            send('setRoleInfo', role);
            setTimeout(function () {
              whenHeard('pictures', 0, 0, function (count) { note('pictures-at-end', count); note('done', 1); });
            }, 5000);
          });
        }, 1000);
      });
    };
    whenHeard('loads', 8, 20, function (count) {
      note('page-loads-heard', count);
      send('login');
    });
  )JS";
  s.player = loginAndWait();
  // The floating ball: a tap pulls it out from the edge, a second opens the user centre.
  s.player.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"class", "CXRHelperBtn"}}}});
  s.player.addObject(ns::Dictionary{{"wait", 0.5}});
  s.player.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"class", "CXRHelperBtn"}}}});
  s.player.addObject(ns::Dictionary{{"waitForText", "玩家:"}});
  s.player.addObject(ns::Dictionary{{"wait", 20}});  // the pictures and the role report
  s.watches = {{"role-asked", "User/setRole"}};
  s.seconds = 50;
  s.judge = [](const Measures& m) {
    if (std::string login = loginVerdict(m); !login.empty()) return login;
    if (!m.notes.count("role-asked")) return std::string("the page never reported its role");
    // The page's eight loads hang on the same host: the SDK's pictures have slots of their own.
    if (!m.notes.count("pictures-at-end") || m.notes.at("pictures-at-end") == "0")
      return std::string("the SDK's pictures never reached their server behind the page's loads");
    const double role = m.sinceNote.at("User/setRole");
    if (role < 0 || role > kLoginAllowance) return "the role report reached its server " + seconds(role) + " after it was asked";
    return std::string();
  };
  s.numbers = [](const Measures& m) {
    auto note = [&m](const char* key) { return m.notes.count(key) ? m.notes.at(key) : std::string("-"); };
    return "page loads heard before the login " + note("page-loads-heard") + " of 8, pictures heard before the role " +
           note("pictures-heard") + " (at the end " + note("pictures-at-end") + "), role report " +
           seconds(m.sinceNote.count("User/setRole") ? m.sinceNote.at("User/setRole") : -1) + " after asked";
  };
  return s;
}

}  // namespace trial
