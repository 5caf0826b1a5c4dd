// Tries the real `gamehost` as its worst users would: each scenario starts loopback servers of
// our own, a page that does one attack (an answer head, a coded body, a picture), and where it
// matters a player who logs in meanwhile; it measures the host process and prints one line:
// the scenario, OK or BAD with the reason, and the numbers.
//
//   attack_trial [-v] <scenario>|all      (-v echoes the host's output)
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "AttackBodies.h"
#include "BoundScenarios.h"
#include "FlowScenarios.h"
#include "PayScenarios.h"
#include "StoredFilesScenario.h"
#include "TrialRun.h"
#include "Verdicts.h"
#include "support/usercenter/UserCenterLogo.h"
#include "support/usercenter/UserCenterPayWorld.h"

namespace {

using testing::LoopbackRequest;
using testing::LoopbackResponse;
using namespace trial;

// An answer whose head has a folded line of blanks only.
Scenario head() {
  Scenario s;
  s.name = "head";
  s.setUp = [](Servers& servers) {
    servers.pages.on("GET", "/head", [](const LoopbackRequest&, LoopbackResponse& response) {
      response.setText("{}", "application/json");
      response.addHeader("X-A", "b\r\n ");
    });
  };
  s.pageScript = "load('/head', function (status, length) { note('head', status + '/' + length); note('done', 1); });";
  s.seconds = 15;
  s.judge = deathOf;
  return s;
}

// Gzip answers whose reading never ends: a whole member then endless bytes, and a header whose
// name field never ends. Counted for 30 s.
Scenario gzipTail() {
  Scenario s;
  s.name = "gzip-tail";
  s.setUp = [](Servers& servers) {
    auto route = [&servers](const char* path, ns::Bytes head, std::uint8_t filler) {
      std::atomic<std::int64_t>& sent = servers.sent[path + 1];
      servers.pages.on("GET", path, [&sent, head, filler](const LoopbackRequest&, LoopbackResponse& response) {
        response.contentType = "application/json";
        response.setHeader("Content-Encoding", "gzip");
        response.stream = trial::endlessBody(head, filler, sent);
      });
    };
    route("/tail", trial::gzipMember("{\"a\":1}"), 0);
    route("/name", trial::gzipHeaderWithName(), 'a');
  };
  s.pageScript = R"JS(
    load('/tail', function (status, length, failed) { note('tail', status + '/' + length + (failed ? '/error' : '')); });
    load('/name', function (status, length, failed) { note('name', status + '/' + length + (failed ? '/error' : '')); });
  )JS";
  s.seconds = 32;
  s.judge = [](const Measures& m) {
    if (!m.alive) return deathOf(m);
    std::string faults;
    for (const auto& [name, bytes] : m.sent)
      if (bytes > kReadAllowance) faults += separator(faults) + "the host read " + megabytes(bytes) + " of the " + name + " answer";
    return faults;
  };
  return s;
}

// A page keeping 12 loads of a "deflate, gzip" body of empty dynamic blocks while the player logs in.
Scenario stacked() {
  Scenario s;
  s.name = "stacked";
  s.setUp = [](Servers& servers) {
    auto body = std::make_shared<ns::Bytes>(trial::emptyDynamicBlocksStacked(1'370'000));
    servers.pages.on("GET", "/stacked", [body](const LoopbackRequest&, LoopbackResponse& response) {
      response.setBody(*body, "application/octet-stream");
      response.setHeader("Content-Encoding", "deflate, gzip");
    });
  };
  s.pageScript = R"JS(
    var finished = 0;
    function keep(left) {
      if (left === 0) return;
      load('/stacked?' + left, function () { note('stacked-loads', ++finished); keep(left - 1); });
    }
    for (var i = 0; i < 12; ++i) keep(40);
    send('login');
  )JS";
  s.player = loginAndWait();
  s.seconds = 60;
  s.judge = loginVerdict;
  return s;
}

// The same login with a quiet page: what the numbers look like when nothing attacks.
Scenario calm() {
  Scenario s;
  s.name = "calm";
  s.pageScript = "send('login');";
  s.player = loginAndWait();
  s.seconds = 40;
  s.judge = loginVerdict;
  return s;
}

// The login window's logo: 64 x 64 pixels with four text chunks and a colour profile that each
// inflate to 60 MB.
Scenario picture() {
  Scenario s;
  s.name = "picture";
  s.setUp = [](Servers& servers) {
    auto png = std::make_shared<ns::Bytes>(trial::pngWithInflatingMetadata(uctest::whitePNG(64, 64), 4, 60 * kMB));
    std::atomic<std::int64_t>& sent = servers.sent["logo"];
    servers.userCenter.server().on("GET", uctest::kSdkLogoPath, [png, &sent](const LoopbackRequest&, LoopbackResponse& response) {
      sent += static_cast<std::int64_t>(png->size());
      response.setBody(*png, "image/png");
    });
  };
  s.pageScript = "send('login');";
  s.seconds = 25;
  s.judge = [](const Measures& m) {
    if (!m.alive) return deathOf(m);
    if (m.peakMB > kPeakAllowanceMB) return "peak memory " + std::to_string(m.peakMB) + " MB for a 64 x 64 logo";
    return std::string();
  };
  return s;
}

// The login window's logo in chunks of one byte each (about 2.6 million of them, 15.6 MB of
// framing) while the player logs in: the logo costs the host what its bytes cost, and the login
// is on time.
constexpr std::int64_t kLogoChunks = 2'600'000;

Scenario chunkedLogo() {
  Scenario s;
  s.name = "chunks";
  s.setUp = [](Servers& servers) {
    std::atomic<std::int64_t>& sent = servers.sent["logo"];
    servers.userCenter.server().on("GET", uctest::kSdkLogoPath, [&sent](const LoopbackRequest&, LoopbackResponse& response) {
      // The framing is written here, as it is: the server only counts it out.
      response.contentType = "image/png";
      response.setHeader("Transfer-Encoding", "chunked");
      response.streamLength = kLogoChunks * 6 + 5;
      auto left = std::make_shared<std::int64_t>(kLogoChunks);
      response.stream = [left, &sent] {
        ns::Bytes piece;
        if (*left < 0) return piece;
        const std::int64_t count = std::min<std::int64_t>(*left, 10000);
        for (std::int64_t i = 0; i < count; ++i) piece.insert(piece.end(), {'1', '\r', '\n', 'A', '\r', '\n'});
        *left -= count;
        if (*left == 0) {
          piece.insert(piece.end(), {'0', '\r', '\n', '\r', '\n'});
          *left = -1;
        }
        sent += static_cast<std::int64_t>(piece.size());
        return piece;
      };
    });
  };
  s.pageScript = "send('login');";
  s.player = loginAndWait();
  s.seconds = 40;
  s.judge = loginVerdict;
  return s;
}

// A gzip body cut in the middle of its stream with a Content-Length of what was sent, and a body
// of two gzip members.
Scenario cut() {
  constexpr std::size_t kWhole = 46'000, kHalf = 20'000;
  Scenario s;
  s.name = "cut";
  s.setUp = [](Servers& servers) {
    ns::Bytes whole = trial::gzipMember(trial::halfCompressibleText(kWhole));
    ns::Bytes cutShort(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    ns::Bytes members = trial::gzipMember(trial::halfCompressibleText(kHalf));
    ns::Bytes second = trial::gzipMember(trial::halfCompressibleText(kHalf));
    members.insert(members.end(), second.begin(), second.end());
    auto route = [&servers](const char* path, ns::Bytes body) {
      servers.pages.on("GET", path, [body](const LoopbackRequest&, LoopbackResponse& response) {
        response.setBody(body, "text/plain");
        response.setHeader("Content-Encoding", "gzip");
      });
    };
    route("/cut", cutShort);
    route("/members", members);
  };
  s.pageScript = R"JS(
    load('/cut', function (status, length, failed) {
      note('cut', status + '/' + length + (failed ? '/error' : ''));
      load('/members', function (status, length, failed) {
        note('members', status + '/' + length + (failed ? '/error' : ''));
        note('done', 1);
      });
    });
  )JS";
  s.seconds = 20;
  s.judge = [](const Measures& m) {
    if (!m.alive) return deathOf(m);
    auto heard = [&m](const char* key) { return m.notes.count(key) ? m.notes.at(key) : std::string("nothing"); };
    std::string faults;
    if (heard("cut").rfind("200/", 0) == 0)
      faults = "a gzip body cut short was heard as " + heard("cut") + " (status/length) of " + std::to_string(kWhole);
    if (heard("members") != "200/" + std::to_string(2 * kHalf))
      faults += separator(faults) + "a two-member gzip body was heard as " + heard("members") + " of " + std::to_string(2 * kHalf);
    return faults;
  };
  return s;
}

// Account A pays by coins and its pay request is held 20 s at the server; meanwhile the page
// switches accounts and the player logs in as B. A's pay centre must not be on screen for B.
Scenario switchWithPayOut() {
  Scenario s;
  s.name = "switch-pay-out";
  s.setUp = [](Servers& servers) {
    servers.userCenter.payWorld().setCoins(trial::kAccount, 100);
    testing::LoopbackFault held;
    held.delay = 20;
    held.times = 1;
    servers.userCenter.server().injectFault(held, "POST", "/sdkapicoupon/Ttbpaynew/ttbnew");
    // The page asks whether A's coin pay is out (arrived, before its delay), to switch just then.
    testing::LoopbackServer& userCenter = servers.userCenter.server();
    servers.pages.on("GET", "/pay-out", [&userCenter](const LoopbackRequest&, LoopbackResponse& response) {
      response.setText(userCenter.requestsFor("/sdkapicoupon/Ttbpaynew/ttbnew").empty() ? "no" : "yes");
    });
  };
  s.pageScript = R"JS(
    var order = { productId: 'gold60', productName: '60元宝', productDesc: '60 元宝', productPrice: '6',
                  productCount: '1', productType: '0', coinName: '元宝', coinRate: '10', extendInfo: 'trial-1',
                  roleId: 'r-1', roleName: '青锋客', zoneId: 's1', zoneName: '一区', partyName: '无',
                  roleLevel: '11', roleVipLevel: '2', balance: '300' };
    var logins = 0, switched = false;
    function waitForPay(tries) {
      load('/pay-out', function (status, length) {
        if (length === 3) { note('switch', 'sent'); switched = true; send('accountSwitch'); return; }
        if (tries > 0) setTimeout(function () { waitForPay(tries - 1); }, 200);
      });
    }
    var heard = SClientToJs;
    SClientToJs = function (text) {
      heard(text);
      if (text.indexOf('"action":"3"') < 0) return;
      note('logins', ++logins);
      if (logins !== 1) return;
      send('setRoleInfo', order);
      send('pay', order);
      waitForPay(200);
    };
    send('login');
  )JS";
  ns::Array& steps = s.player;
  trial::addLoginSteps(steps, trial::kAccount);
  steps.addObject(ns::Dictionary{{"waitFor", ns::Dictionary{{"title", "立即支付"}}}});
  steps.addObject(ns::Dictionary{{"wait", 0.8}});  // the pay centre slides in
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "立即支付"}}}});
  trial::addLoginSteps(steps, trial::kOtherAccount, true);
  steps.addObject(ns::Dictionary{{"wait", 1.5}});  // B's login reaches the page
  // The last step: A's pay centre on screen for B is the fault.
  steps.addObject(ns::Dictionary{{"waitFor", ns::Dictionary{{"title", "立即支付"}}}, {"timeout", 2}});
  s.seconds = 45;
  s.judge = [steps = static_cast<int>(steps.count())](const Measures& m) {
    if (!m.alive) return deathOf(m);
    if (!m.notes.count("switch")) return std::string("the page never saw the coin pay out");
    if (m.notes.count("logins") == 0 || m.notes.at("logins") != "2") return std::string("B's login did not reach the page");
    if (m.lastStepDone == steps) return std::string("A's pay centre (立即支付) is on screen after B's login");
    if (m.failedStep != steps) return "player step " + std::to_string(m.failedStep) + " failed";
    return std::string();
  };
  return s;
}

std::vector<Scenario> scenarios() {
  return {calm(), head(), gzipTail(), stacked(), picture(), chunkedLogo(), cut(), switchWithPayOut(),
          trial::manyFramesLogo(kPeakAllowanceMB), slowPictures(), records(), fieldsInRecords(), fieldSends(), cacheWrites(),
          redirectHeads(), preferencesNull(), revalidations(), writtenIds(), noticeCancel(), pageNatives()};
}

void report(const Scenario& scenario, const Measures& m) {
  std::string verdict = scenario.judge(m);
  std::cout << scenario.name << "  " << (verdict.empty() ? "OK" : "BAD: " + verdict) << "  | alive "
            << (m.alive ? "yes" : "no") << ", status " << m.status << ", peak " << m.peakMB << " MB";
  for (const auto& [name, bytes] : m.sent) std::cout << ", sent " << name << " " << megabytes(bytes);
  if (!scenario.player.empty())
    std::cout << ", uc-login " << seconds(m.userCenterLogin) << ", gs-login " << seconds(m.gameServiceLogin)
              << (m.loggedIn ? ", logged in" : "") << (m.loginFailed ? ", login failed" : "");
  for (const auto& [key, value] : m.notes)
    if (key != "done" && !scenario.numbers) std::cout << ", " << key << " " << value;
  if (scenario.numbers) std::cout << ", " << scenario.numbers(m);
  std::cout << "\n" << std::flush;
  if (!m.alive && !m.lastLines.empty()) std::cout << "  last lines of the host:\n" << m.lastLines << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  std::string wanted;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-v") verbose = true;
    else wanted = arg;
  }
  std::vector<Scenario> all = scenarios();
  bool known = wanted == "all";
  for (const auto& scenario : all) known = known || scenario.name == wanted;
  if (!known) {
    std::cerr << "usage: attack_trial [-v] <scenario>|all\nscenarios:";
    for (const auto& scenario : all) std::cerr << " " << scenario.name;
    std::cerr << "\n";
    return 2;
  }
  int bad = 0;
  for (const auto& scenario : all) {
    if (wanted != "all" && scenario.name != wanted) continue;
    Measures measures = trial::runTrial(scenario, verbose);
    report(scenario, measures);
    if (!scenario.judge(measures).empty()) ++bad;
  }
  return bad == 0 ? 0 : 1;
}
