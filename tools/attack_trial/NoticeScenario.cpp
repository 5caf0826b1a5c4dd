// The game service's login check answers with a notice (errno 40000) whose cancel action is one
// the host has no name for ("cancel_act" 3); the player logs in and presses the notice's "取消".
// The game must hear one login outcome, the login failure with the server's word beside it.
#include "FlowScenarios.h"

#include "Verdicts.h"

namespace trial {

Scenario noticeCancel() {
  Scenario s;
  s.name = "notice-cancel";
  s.setUp = [](Servers& servers) {
    servers.gameService.setAnswer(
        "login", ns::Value(ns::Dictionary{{"errno", 40000}, {"errmsg", "停服公告"}, {"popout_type", 1}, {"cancel_act", 3},
                                          {"data", testing::GameServiceServer::defaultLoginData()}}));
  };
  s.pageScript = R"JS(
    var heard = SClientToJs;
    SClientToJs = function (text) {
      heard(text);
      if (text.indexOf('"action":"3"') >= 0 || text.indexOf('"action":"4"') >= 0) note('login', text);
    };
    send('login');
  )JS";
  ns::Array& steps = s.player;
  addLoginSteps(steps, kAccount);
  steps.addObject(ns::Dictionary{{"waitForText", "停服公告"}, {"timeout", 15}});
  steps.addObject(ns::Dictionary{{"pressAlertButton", "取消"}});
  steps.addObject(ns::Dictionary{{"wait", 5}});  // what the game hears after the press
  s.seconds = 45;
  s.judge = [steps = static_cast<int>(steps.count())](const Measures& m) {
    if (!m.alive) return deathOf(m);
    if (m.failedStep) return "player step " + std::to_string(m.failedStep) + " failed";
    if (m.lastStepDone < steps - 1) return std::string("the player never pressed 取消 on the notice");
    auto login = m.notes.find("login");
    if (login == m.notes.end()) return std::string("after 取消 the game heard no login outcome (neither 3 nor 4) in 5 s");
    const std::string& text = login->second;
    if (text.find("\"action\":\"4\"") == std::string::npos || text.find("\"code\":\"11\"") == std::string::npos ||
        text.find("\"serverCode\":\"40000\"") == std::string::npos)
      return "after 取消 the game heard " + text + ", not the login failure 11 with the server's 40000";
    return std::string();
  };
  s.numbers = [](const Measures& m) {
    auto login = m.notes.find("login");
    return "heard " + (login == m.notes.end() ? std::string("nothing") : login->second);
  };
  return s;
}

}  // namespace trial
