// Every game-service request has a deadline for its whole answer: a server that announces a long
// answer and then sends it a byte at a time, each byte well within the time-out between bytes,
// still ends the request with its failure once the deadline has passed (60 s), never before.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "PlatformPluginTestSupport.h"
#include "platform/core/Log.h"
#include "platform/ui/AlertView.h"
#include "sdk/SPluginManager.h"
#include "sdk/SRequest.h"
#include "support/platform/DrippingAnswer.h"

using namespace sdktest;

namespace {

class AnswerDeadlineTest : public PlatformPluginTest {
 protected:
  static ui::AlertViewRef shownAlert() {
    auto alerts = ui::detail::visibleAlertViews();
    return alerts.empty() ? nullptr : std::dynamic_pointer_cast<ui::AlertView>(alerts.back());
  }
};

TEST_F(AnswerDeadlineTest, AnAnswerThatDripsEndsTheRequestAtItsDeadline) {
  ns::LogCapture log;
  struct Row {
    const char* name;
    const char* path;
    std::function<void()> start;
    std::function<bool()> ended;  // the request's failure has been handled
  } rows[] = {
      {"init", "init", [] { SPluginManager::getInstance()->initialize(); },
       [&log] { return log.contains("Analytics init 提交失败"); }},
      {"login verification", "login",
       [this] {
         plugin->doLoginVerify(ns::Dictionary{{"username", "zq_20001"}, {"sign", "s"}, {"logintime", "1767225600"}});
       },
       [] { return shownAlert() != nullptr; }},
  };
  testing::DripDriver driver{[this](double seconds) { app->advance(seconds); },
                             [this](const std::function<bool()>& condition, double realSeconds) {
                               return app->pumpUntil(condition, realSeconds);
                             }};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::DrippingAnswer drip;
    server.loopback().on("POST", std::string("/gs/demo/") + row.path + "/dadodev", drip.handler());
    row.start();
    // Each step stays within the time-out between bytes, because bytes kept coming before it.
    auto ends = drip.endsAt(ns::URLRequest::kServiceAnswerDeadline, SRequest::kDefaultTimeoutInterval * 2 / 3, driver,
                            row.ended);
    EXPECT_TRUE(ends.openBefore) << "the answer ended before its deadline";
    EXPECT_TRUE(ends.endedAfter) << "still open past its deadline";
  }
}

}  // namespace
