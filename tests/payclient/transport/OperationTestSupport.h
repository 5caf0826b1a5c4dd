// A fixture for the HTTP operation tests: one app (manual clock, test CA trusted) and an HTTPS
// loopback server, with helpers to run operations to their end and to record notifications.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "payclient/PayClientTestSupport.h"
#include "payclient/transport/APJSONRequestOperation.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/platform/AppHarness.h"
#include "support/platform/LoopbackServer.h"

namespace paytest {

// Every start and finish notification of the operations, in order ("start", "finish").
class NotificationLog {
 public:
  // Both observers are registered with no object filter, so every operation in the process is
  // logged; `of()` sorts the entries by sender later.
  NotificationLog() {
    auto& center = ns::NotificationCenter::defaultCenter();
    tokens_.push_back(center.addObserverForName(APNetworkingOperationDidStartNotification, nullptr, nullptr,
                                                [this](const ns::Notification& n) { note("start", n); }));
    tokens_.push_back(center.addObserverForName(APNetworkingOperationDidFinishNotification, nullptr, nullptr,
                                                [this](const ns::Notification& n) { note("finish", n); }));
  }
  // Each observer is removed through its token; otherwise the center would keep lambdas that
  // capture a destroyed `this`.
  ~NotificationLog() {
    for (auto& t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t.get());
  }
  // The notifications one operation posted.
  std::vector<std::string> of(const std::shared_ptr<APURLConnectionOperation>& op) const {
    // Entries stay in the order they arrived, so an operation that ran normally yields {"start",
    // "finish"}.
    std::vector<std::string> out;
    for (const auto& [name, sender] : seen_)
      if (sender == op.get()) out.push_back(name);
    return out;
  }
  bool allOnMain() const { return allOnMain_; }

 private:
  void note(const std::string& name, const ns::Notification& n) {
    // One notification seen off the main thread clears the flag for the rest of the log's life,
    // because nothing sets it back.
    if (!ns::RunLoop::isMainThread()) allOnMain_ = false;
    // Only the sender's address is kept, so the log holds no reference to the operation, and
    // `of()` compares addresses.
    seen_.emplace_back(name, n.object.get());
  }
  // Tokens from `addObserverForName`, kept only so the destructor can unregister them.
  std::vector<std::shared_ptr<objc::Object>> tokens_;
  std::vector<std::pair<std::string, const void*>> seen_;
  bool allOnMain_ = true;
};

// What an operation's completion delivered.
struct Outcome {
  bool done = false;
  bool succeeded = false;
  // Counts every completion call, so a test can check that exactly one block fired. `done` only
  // shows that at least one did.
  int calls = 0;
  ns::Value JSON;
  std::optional<ns::Bytes> data;
  ns::ErrorRef error;
  // The thread of the most recent completion call.
  bool onMain = false;
};

class OperationTest : public ::testing::Test {
 protected:
  // If the loopback server cannot start, the test stops here.
  void SetUp() override { ASSERT_TRUE(server.start()); }

  ns::MutableURLRequestRef requestFor(const std::string& path, const std::string& method = "GET") {
    auto request = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(server.url(path)));
    request->setHTTPMethod(method);
    return request;
  }

  // Attaches completion blocks that fill `outcome`.
  static void record(const std::shared_ptr<APHTTPRequestOperation>& op, const std::shared_ptr<Outcome>& outcome) {
    // Both blocks set `done`, but only the success block sets `succeeded`. A failure therefore
    // leaves `succeeded` false and `error` set.
    op->setCompletionBlockWithSuccess(
        [outcome](const std::shared_ptr<APHTTPRequestOperation>&, const std::optional<ns::Bytes>& data) {
          outcome->calls++;
          outcome->done = outcome->succeeded = true;
          outcome->data = data;
          outcome->onMain = ns::RunLoop::isMainThread();
        },
        [outcome](const std::shared_ptr<APHTTPRequestOperation>&, const ns::ErrorRef& error) {
          outcome->calls++;
          outcome->done = true;
          outcome->error = error;
          outcome->onMain = ns::RunLoop::isMainThread();
        });
  }
  // The same for JSON operations, with the parsed JSON stored in place of raw bytes. The static
  // type of `op` in `run` picks the overload.
  static void record(const std::shared_ptr<APJSONRequestOperation>& op, const std::shared_ptr<Outcome>& outcome) {
    op->setCompletionBlockWithSuccess(
        [outcome](const std::shared_ptr<APJSONRequestOperation>&, const ns::Value& JSON) {
          outcome->calls++;
          outcome->done = outcome->succeeded = true;
          outcome->JSON = JSON;
          outcome->onMain = ns::RunLoop::isMainThread();
        },
        [outcome](const std::shared_ptr<APJSONRequestOperation>&, const ns::ErrorRef& error) {
          outcome->calls++;
          outcome->done = true;
          outcome->error = error;
          outcome->onMain = ns::RunLoop::isMainThread();
        });
  }

  // Starts the operation and runs the main loop until its completion has been delivered.
  template <class Op>
  std::shared_ptr<Outcome> run(const std::shared_ptr<Op>& op) {
    // The outcome is shared with the completion blocks, which keep it alive even if a completion
    // fires after `run` returns.
    auto outcome = std::make_shared<Outcome>();
    // The blocks are attached before `start()`, so a completion cannot come before they are in
    // place.
    record(op, outcome);
    op->start();
    // If the main loop gives up before `done` (limit 20 passed to `pumpUntil`), this records a
    // failure but still returns the outcome with `done` false.
    EXPECT_TRUE(app.pumpUntil([&] { return outcome->done; }, 20));
    return outcome;
  }

  // Declared before `server`, so `server` is destroyed first.
  testing::AppHarness app;
  testing::LoopbackServer server{testing::LoopbackServer::Scheme::HTTPS};
};

}  // namespace paytest
