// Loads one request through a chosen front end (a connection, synchronous or with a delegate, or
// a task of a stock session) and says how it ended, so a test can hold every front end to one rule.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "URLSessionTestSupport.h"
#include "support/platform/HangGuard.h"

namespace nettest {

enum class FrontEnd { Connection, SynchronousConnection, DefaultSession, EphemeralSession };

class FrontEndLoadTest : public NetTest {
 protected:
  void TearDown() override {
    for (auto& s : sessions_) s->invalidateAndCancel();
    NetTest::TearDown();
  }
  // The error code the load ended with (0: it finished) and the body bytes its client was given.
  std::pair<long, std::size_t> load(FrontEnd frontEnd, const ns::URLRequestRef& request) {
    switch (frontEnd) {
      case FrontEnd::SynchronousConnection: {
        ns::ErrorRef error;
        auto body = ns::URLConnection::sendSynchronousRequest(request, nullptr, &error);
        return {error ? error->code() : 0, body ? body->size() : 0};
      }
      case FrontEnd::Connection: {
        auto recorder = std::make_shared<Recorder>();
        ns::URLConnection::connectionWithRequest(request, recorder);
        EXPECT_TRUE(pumpUntil([&] { return recorder->done(); }, testing::kHangGuard));
        return {recorder->error ? recorder->error->code() : 0, recorder->data.size()};
      }
      case FrontEnd::DefaultSession:
      case FrontEnd::EphemeralSession: {
        auto config = frontEnd == FrontEnd::DefaultSession ? ns::URLSessionConfiguration::defaultSessionConfiguration()
                                                           : ns::URLSessionConfiguration::ephemeralSessionConfiguration();
        auto recorder = std::make_shared<SessionRecorder>();
        sessions_.push_back(ns::URLSession::sessionWithConfiguration(config, recorder, nullptr));
        auto task = sessions_.back()->dataTaskWithRequest(request);
        task->resume();
        const auto id = task->taskIdentifier();
        EXPECT_TRUE(pumpUntil([&] { return recorder->completed(id); }, testing::kHangGuard));
        auto error = recorder->errorOf(id);
        return {error ? error->code() : 0, recorder->dataOf(id).size()};
      }
    }
    return {0, 0};
  }

 private:
  std::vector<ns::URLSessionRef> sessions_;
};

}  // namespace nettest
