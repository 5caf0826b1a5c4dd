// Every load has a deadline for its whole answer unless its client names another: a server that
// keeps an answer going a byte at a time, each byte well within the time-out between bytes, ends
// a connection's load, and a task of a session made from a stock configuration, at 60 s; a client
// that names a longer deadline gets it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "URLSessionTestSupport.h"
#include "support/platform/DrippingAnswer.h"

using namespace nettest;

namespace {

enum class FrontEnd { Connection, DefaultSession, EphemeralSession };

class DefaultAnswerDeadlineTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_TRUE(server.start());
    server.on("GET", "/drip", drip.handler());
  }
  void TearDown() override {
    for (auto& s : sessions) s->invalidateAndCancel();
    NetTest::TearDown();
  }

  testing::LoopbackServer server;
  testing::DrippingAnswer drip;
  std::vector<ns::URLSessionRef> sessions;
};

}  // namespace

TEST_F(DefaultAnswerDeadlineTest, ADrippingAnswerEndsAtTheDeadlineItsClientNamedOrSixtySeconds) {
  const double kDefault = ns::URLRequest::kDefaultAnswerDeadline;
  const struct Row {
    const char* name;
    FrontEnd frontEnd;
    double named;  // 0: none named (on the request for a connection, on the configuration for a session)
    double deadline;
  } rows[] = {
      {"connection", FrontEnd::Connection, 0, kDefault},
      {"connection naming a longer deadline", FrontEnd::Connection, 120, 120},
      {"default session", FrontEnd::DefaultSession, 0, kDefault},
      {"default session with a longer limit", FrontEnd::DefaultSession, 120, 120},
      {"ephemeral session", FrontEnd::EphemeralSession, 0, kDefault},
  };
  testing::DripDriver driver{[](double seconds) { manualClock()->advance(seconds); },
                             [](const std::function<bool()>& condition, double realSeconds) {
                               return pumpUntil(condition, realSeconds);
                             }};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto request = requestFor(server.url("/drip"));
    std::function<bool()> ended;
    std::function<ns::ErrorRef()> error;
    if (row.frontEnd == FrontEnd::Connection) {
      if (row.named > 0) request->setAnswerDeadline(row.named);
      auto recorder = std::make_shared<Recorder>();
      ns::URLConnection::connectionWithRequest(request, recorder);
      ended = [recorder] { return recorder->done(); };
      error = [recorder] { return recorder->error; };
    } else {
      auto config = row.frontEnd == FrontEnd::DefaultSession
                        ? ns::URLSessionConfiguration::defaultSessionConfiguration()
                        : ns::URLSessionConfiguration::ephemeralSessionConfiguration();
      EXPECT_EQ(config->timeoutIntervalForResource(), kDefault);
      if (row.named > 0) config->setTimeoutIntervalForResource(row.named);
      auto recorder = std::make_shared<SessionRecorder>();
      sessions.push_back(ns::URLSession::sessionWithConfiguration(config, recorder, nullptr));
      auto task = sessions.back()->dataTaskWithRequest(request);
      task->resume();
      auto id = task->taskIdentifier();
      ended = [recorder, id] { return recorder->completed(id); };
      error = [recorder, id] { return recorder->errorOf(id); };
    }
    auto ends = drip.endsAt(row.deadline, 20, driver, ended);
    EXPECT_TRUE(ends.openBefore);
    EXPECT_TRUE(ends.endedAfter);
    ASSERT_TRUE(error());
    EXPECT_EQ(error()->code(), ns::NSURLErrorTimedOut);
  }
}
