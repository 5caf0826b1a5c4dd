// Every game-service request has a deadline for its whole answer: a server that announces a long
// answer and then sends it a byte at a time, each byte well within the time-out between bytes,
// still ends the request with its failure once the deadline has passed, never before.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "PlatformPluginTestSupport.h"
#include "platform/core/Log.h"
#include "platform/ui/AlertView.h"
#include "sdk/SPluginManager.h"
#include "sdk/SRequest.h"

using namespace sdktest;

namespace {

class AnswerDeadlineTest : public PlatformPluginTest {
 protected:
  // The answer to `path` says it has a million bytes and then sends one at a time, as long as
  // the client reads; `sent` counts them.
  void drip(const std::string& path) {
    server.loopback().on("POST", "/gs/demo/" + path + "/dadodev",
                         [sent = sent](const testing::LoopbackRequest&, testing::LoopbackResponse& response) {
                           response.contentType = "application/json";
                           response.streamLength = 1000000;
                           response.stream = [sent]() -> ns::Bytes {
                             if (sent->load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                             ++*sent;
                             return ns::Bytes{static_cast<std::uint8_t>(' ')};
                           };
                         });
  }
  static ui::AlertViewRef shownAlert() {
    auto alerts = ui::detail::visibleAlertViews();
    return alerts.empty() ? nullptr : std::dynamic_pointer_cast<ui::AlertView>(alerts.back());
  }

  std::shared_ptr<std::atomic<int>> sent = std::make_shared<std::atomic<int>>(0);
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    *sent = 0;
    drip(row.path);
    row.start();
    ASSERT_TRUE(app->pumpUntil([&] { return sent->load() > 2; }));
    // Each step stays within the time-out between bytes, because bytes kept coming before it.
    const double step = SRequest::kDefaultTimeoutInterval * 2 / 3;
    double waited = 0;
    while (!row.ended() && waited <= ns::URLRequest::kServiceAnswerDeadline + step) {
      int before = sent->load();
      ASSERT_TRUE(app->pumpUntil([&] { return sent->load() > before + 2 || row.ended(); }));
      if (row.ended()) break;
      app->advance(step);
      waited += step;
      // The loading thread ends the answer at its deadline; the failure reaches the run loop after.
      app->pumpUntil([&] { return row.ended(); }, 0.2);
    }
    EXPECT_TRUE(row.ended()) << "still open after " << waited << " s";
    EXPECT_GE(waited, ns::URLRequest::kServiceAnswerDeadline) << "the answer ended before its deadline";
  }
}

}  // namespace
