// Answer heads written field by field: every answer of the user centre and the game service, and a
// page's load, goes out as its status line, each field's name, ": ", value and line end, the blank
// line and the body, each its own TLS record; all of an answer's records in one send, or a send a
// field with Nagle's algorithm on, as an ordinary server that writes field by field. The player
// logs in meanwhile: the login is on time and the page's load ends with its whole body.
#include <string>

#include "BoundScenarios.h"
#include "Verdicts.h"

namespace trial {
namespace {

using testing::LoopbackFault;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackSending;

const std::string kPageAnswer = "{\"code\":0,\"msg\":\"ok\",\"data\":{\"uid\":\"10086\",\"level\":\"12\"}}";

Scenario fieldByField(const char* name, LoopbackSending sending) {
  Scenario s;
  s.name = name;
  s.setUp = [sending](Servers& servers) {
    const LoopbackFault cut{.fieldByField = true, .sending = sending};
    servers.userCenter.server().injectFault(cut);
    servers.gameService.loopback().injectFault(cut);
    servers.pages.on("GET", "/fields", [](const LoopbackRequest&, LoopbackResponse& response) {
      response.setText(kPageAnswer, "application/json");
      response.setHeader("Cache-Control", "no-store");
    });
    servers.pages.injectFault(cut, "GET", "/fields");
  };
  s.pageScript = R"JS(
    load('/fields', function (status, length) { note('fields', status + '/' + length); });
    send('login');
  )JS";
  s.player = loginAndWait();
  s.seconds = 45;
  s.judge = [](const Measures& m) {
    if (std::string login = loginVerdict(m); !login.empty()) return login;
    const std::string whole = "200/" + std::to_string(kPageAnswer.size());
    if (!m.notes.count("fields")) return std::string("the page's load never ended");
    if (m.notes.at("fields") != whole) return "the page's load was heard as " + m.notes.at("fields") + ", not " + whole;
    return std::string();
  };
  return s;
}

}  // namespace

Scenario fieldsInRecords() { return fieldByField("fields", LoopbackSending::OneSend); }
Scenario fieldSends() { return fieldByField("field-sends", LoopbackSending::SendEach); }

}  // namespace trial
