// URL sessions against loopback servers: delegate events in order on the delegate queue, the task
// state machine and its observable counters, the configuration applied to requests, connections
// per host, suspension, challenges at session and task level, redirects, response dispositions,
// invalidation, task listing and the task classes' method table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "URLSessionTestSupport.h"
#include "platform/core/Exception.h"
#include "platform/net/HTTPCookieStorage.h"

using namespace nettest;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

namespace {

// Runs URLSession tasks against a LoopbackServer on the local machine and checks what the
// delegate, a SessionRecorder, hears and in what order. The URLSessionHTTP fixture starts a server
// with a /hello route and keeps every session and Latch it makes. On tear-down it opens those
// latches and then invalidates and cancels the sessions. Tests add routes with server.on, start
// tasks with resume, and drive the main run loop with pumpUntil until the recorder reports
// completion. Time-outs are triggered by advancing manualClock rather than by waiting, and slow
// routes block on a latch so that a test can hold a load open. Task identifiers count from 1 in
// each session, and the recorder files session-level events under 0.
class URLSessionHTTP : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // An ASSERT failure here ends SetUp, and gtest then skips the test body.
    ASSERT_TRUE(server.start());
    server.on("GET", "/hello", LoopbackServer::text("hello world"));
  }
  void TearDown() override {
    for (auto& l : latches) l->open();  // no server handler may outlive the test
    for (auto& s : sessions) s->invalidateAndCancel();
    NetTest::TearDown();
  }
  // The fixture keeps each latch as well, so TearDown can open it even when a failed assertion
  // ends the test while a handler is still waiting on it.
  std::shared_ptr<Latch> makeLatch() {
    latches.push_back(std::make_shared<Latch>());
    return latches.back();
  }

  ns::URLSessionRef makeSession(std::shared_ptr<SessionRecorder> delegate,
                                ns::URLSessionConfigurationRef config = ns::URLSessionConfiguration::defaultSessionConfiguration()) {
    // The delegate queue passed is nullptr, yet the session still reports a delegateQueue(), and
    // the tests find their callbacks on that queue and off the main thread.
    auto s = ns::URLSession::sessionWithConfiguration(config, delegate, nullptr);
    // Keeping the session here holds it alive for sessions a test builds inline and drops, and it
    // lets TearDown end them.
    sessions.push_back(s);
    return s;
  }
  // Resumes the task and waits for its completion.
  void run(const ns::URLSessionTaskRef& task, const std::shared_ptr<SessionRecorder>& recorder) {
    task->resume();
    // The ASSERT turns a task that never completes into a failure, instead of letting the later
    // checks read a half-finished state.
    ASSERT_TRUE(pumpUntil([&] { return recorder->completed(task->taskIdentifier()); }));
  }

  LoopbackServer server;
  std::vector<ns::URLSessionRef> sessions;
  std::vector<std::shared_ptr<Latch>> latches;
};

}  // namespace

TEST_F(URLSessionHTTP, DeliversTheAnswerInOrderOnTheDelegateQueue) {
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder);
  // Identifiers are given in creation order within the session, whether or not a task has been
  // resumed.
  auto task = session->dataTaskWithRequest(requestFor(server.url("/hello")));
  auto second = session->dataTaskWithURL(ns::URL::URLWithString(server.url("/hello")));
  EXPECT_EQ(task->taskIdentifier(), 1u);
  EXPECT_EQ(second->taskIdentifier(), 2u);
  // A new task starts suspended and does nothing until it is resumed.
  EXPECT_EQ(task->state(), ns::NSURLSessionTaskStateSuspended);
  EXPECT_EQ(task->className(), "NSURLSessionDataTask");

  std::vector<long> states;
  std::vector<long long> received;
  task->addObserver("state", ns::NSKeyValueObservingOptionNew, [&](const std::string&, const ns::Dictionary& change) {
    states.push_back(change["new"].number()->longLongValue());
  });
  // countOfBytesReceived may change more than once as data arrives, so only its last value, the 11
  // bytes of "hello world", is checked.
  task->addObserver("countOfBytesReceived", ns::NSKeyValueObservingOptionNew,
                    [&](const std::string&, const ns::Dictionary& change) {
                      received.push_back(change["new"].number()->longLongValue());
                    });
  run(task, recorder);
  // Each delegate call is logged per task as a short string: the response with its status, the
  // data, then completion, with no error number on success.
  EXPECT_EQ(recorder->eventsOf(1), (std::vector<std::string>{"response 200", "data", "complete"}));
  EXPECT_EQ(recorder->dataOf(1), "hello world");
  // The callbacks came on the delegate queue, not on the main thread where the test pumps.
  EXPECT_FALSE(recorder->onMainThread());
  EXPECT_EQ(task->state(), ns::NSURLSessionTaskStateCompleted);
  EXPECT_EQ(states, (std::vector<long>{ns::NSURLSessionTaskStateRunning, ns::NSURLSessionTaskStateCompleted}));
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), 11);
  EXPECT_EQ(task->countOfBytesReceived(), 11);
  // The expected count matches the 11-byte body the server declared.
  EXPECT_EQ(task->countOfBytesExpectedToReceive(), 11);
  EXPECT_EQ(std::dynamic_pointer_cast<ns::HTTPURLResponse>(task->response())->statusCode(), 200);
  EXPECT_FALSE(task->error());
  // Resuming a completed task does nothing.
  task->resume();
  EXPECT_EQ(task->state(), ns::NSURLSessionTaskStateCompleted);
  // A request count of 1 shows that the repeated resume sent nothing and that the second task,
  // never resumed, never reached the server.
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_TRUE(recorder->eventsOf(2).empty());  // never resumed
}

TEST_F(URLSessionHTTP, CompletionHandlersTakeTheDelegatesPlace) {
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder);
  server.on("GET", "/missing", LoopbackServer::jsonText("{\"error\":1}", 404));
  struct Outcome {
    std::optional<ns::Bytes> data;
    ns::URLResponseRef response;
    ns::ErrorRef error;
    bool onDelegateQueue = false;
  };
  // fetch starts a task with a completion handler, pumps until that handler has run and returns
  // what it saw; done is atomic because the handler runs on the delegate queue while the test
  // thread polls it.
  auto fetch = [&](const std::string& path) {
    auto outcome = std::make_shared<Outcome>();
    std::atomic<bool> done{false};
    auto task = session->dataTaskWithRequest(
        requestFor(server.url(path)), [&, outcome](const std::optional<ns::Bytes>& d, const ns::URLResponseRef& r,
                                                   const ns::ErrorRef& e) {
          outcome->data = d;
          outcome->response = r;
          outcome->error = e;
          outcome->onDelegateQueue = ns::OperationQueue::currentQueue() == session->delegateQueue();
          done = true;
          // Waking the main run loop makes pumpUntil check done again as soon as the handler has
          // set it.
          ns::RunLoop::main()->wakeUp();
        });
    task->resume();
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    EXPECT_EQ(task->state(), ns::NSURLSessionTaskStateCompleted);
    return outcome;
  };
  auto hello = fetch("/hello");
  ASSERT_TRUE(hello->data);
  EXPECT_EQ(text(*hello->data), "hello world");
  EXPECT_FALSE(hello->error);
  EXPECT_TRUE(hello->onDelegateQueue);

  auto missing = fetch("/missing");  // an answer, not an error
  EXPECT_EQ(std::dynamic_pointer_cast<ns::HTTPURLResponse>(missing->response)->statusCode(), 404);
  EXPECT_EQ(text(*missing->data), "{\"error\":1}");

  // The network state is process-wide; while offline, the load fails with NotConnectedToInternet
  // and the handler gets no data at all rather than an empty body.
  sys::NetworkState::shared().setOffline(true);
  auto offline = fetch("/hello");
  ASSERT_TRUE(offline->error);
  EXPECT_EQ(offline->error->code(), ns::NSURLErrorNotConnectedToInternet);
  EXPECT_FALSE(offline->data);
  // The delegate heard none of it: the handlers took the answers.
  EXPECT_TRUE(recorder->eventsOf(1).empty());
  EXPECT_TRUE(recorder->eventsOf(2).empty());
}

TEST_F(URLSessionHTTP, TheConfigurationShapesEveryRequest) {
  auto latch = makeLatch();
  // The handler blocks on the latch, holding the load open until the test opens it.
  server.on("GET", "/slow", [latch](const LoopbackRequest&, LoopbackResponse& r) {
    latch->wait();
    r.setText("late");
  });
  auto config = ns::URLSessionConfiguration::defaultSessionConfiguration();
  // These fields go on every request of the session, but a request's own field of the same name
  // takes precedence, as X-Own shows below.
  config->setHTTPAdditionalHeaders(ns::Dictionary{{"X-App", "game"}, {"X-Own", "session"}});
  config->setTimeoutIntervalForRequest(5);
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder, config);
  config->setTimeoutIntervalForRequest(1000);  // the session took a copy

  auto own = requestFor(server.url("/hello"));
  own->setValue("request", "X-Own");
  run(session->dataTaskWithRequest(own), recorder);
  EXPECT_EQ(server.lastRequest().header("X-App"), "game");
  EXPECT_EQ(server.lastRequest().header("X-Own"), "request");  // the request's own field wins

  // A request left at the default time-out gets the configuration's; one with its own keeps it.
  auto defaulted = session->dataTaskWithRequest(requestFor(server.url("/slow")));
  auto explicitTimeout = requestFor(server.url("/slow"));
  explicitTimeout->setTimeoutInterval(30);
  auto patient = session->dataTaskWithRequest(explicitTimeout);
  defaulted->resume();
  patient->resume();
  // Three requests so far, /hello and the two /slow loads; waiting for all of them makes sure both
  // time-outs are running before the clock moves.
  ASSERT_TRUE(server.waitForRequests(3));
  // Six simulated seconds are past the 5 s the defaulted request took but well inside the patient
  // request's 30 s.
  manualClock()->advance(6);
  ASSERT_TRUE(pumpUntil([&] { return recorder->completed(defaulted->taskIdentifier()); }));
  EXPECT_EQ(recorder->errorOf(defaulted->taskIdentifier())->code(), ns::NSURLErrorTimedOut);
  // Opening the latch lets the patient load's handler answer, so that load completes with the
  // body.
  latch->open();
  ASSERT_TRUE(pumpUntil([&] { return recorder->completed(patient->taskIdentifier()); }));
  EXPECT_FALSE(recorder->errorOf(patient->taskIdentifier()));
  EXPECT_EQ(recorder->dataOf(patient->taskIdentifier()), "late");
}

TEST_F(URLSessionHTTP, AShortTimeOutStartedAfterLongerOnesStillEndsOnTime) {
  // The loads' time-outs are watched until the earliest one: a load started later with a shorter
  // time-out moves that earlier, both while a longer one waits and after one finished.
  auto latch = makeLatch();
  server.on("GET", "/slow", [latch](const LoopbackRequest&, LoopbackResponse& r) {
    latch->wait();
    r.setText("late");
  });
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder, ns::URLSessionConfiguration::defaultSessionConfiguration());
  auto withTimeout = [&](double seconds) {
    auto request = requestFor(server.url("/slow"));
    request->setTimeoutInterval(seconds);
    return session->dataTaskWithRequest(request);
  };
  run(session->dataTaskWithRequest(requestFor(server.url("/hello"))), recorder);  // finished, 60 s time-out
  // A 30 s load now waits, and a 5 s load follows it; the watch must move to the new, earlier
  // time-out instead of keeping 30 s.
  auto patient = withTimeout(30);
  patient->resume();
  ASSERT_TRUE(server.waitForRequests(2));
  auto hasty = withTimeout(5);
  hasty->resume();
  ASSERT_TRUE(server.waitForRequests(3));
  // At 6 s only the 5 s load is past its time-out.
  manualClock()->advance(6);
  ASSERT_TRUE(pumpUntil([&] { return recorder->completed(hasty->taskIdentifier()); }));
  EXPECT_EQ(recorder->errorOf(hasty->taskIdentifier())->code(), ns::NSURLErrorTimedOut);
  EXPECT_FALSE(recorder->completed(patient->taskIdentifier()));
  // 25 more seconds make 31 in all, past the patient load's 30 s, so it too ends with TimedOut
  // while its handler still waits on the latch.
  manualClock()->advance(25);
  ASSERT_TRUE(pumpUntil([&] { return recorder->completed(patient->taskIdentifier()); }));
  EXPECT_EQ(recorder->errorOf(patient->taskIdentifier())->code(), ns::NSURLErrorTimedOut);
  latch->open();
}

TEST_F(URLSessionHTTP, AWholeLoadEndsAtTheResourceTimeout) {
  auto latch = makeLatch();
  server.on("GET", "/slow", [latch](const LoopbackRequest&, LoopbackResponse& r) {
    latch->wait();
    r.setText("late");
  });
  auto config = ns::URLSessionConfiguration::defaultSessionConfiguration();
  // The resource time-out limits the whole load rather than idle time, so 11 s ends it even though
  // the request's own time-out is 60 s.
  config->setTimeoutIntervalForResource(10);
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder, config);
  auto task = session->dataTaskWithRequest(requestFor(server.url("/slow")));
  task->resume();
  ASSERT_TRUE(server.waitForRequests(1));
  manualClock()->advance(11);
  ASSERT_TRUE(pumpUntil([&] { return recorder->completed(1); }));
  EXPECT_EQ(recorder->errorOf(1)->code(), ns::NSURLErrorTimedOut);
}

TEST_F(URLSessionHTTP, AWholeLoadEndsAtTheShorterOfTheSessionLimitAndTheRequestsDeadline) {
  auto latch = makeLatch();
  server.on("GET", "/slow", [latch](const LoopbackRequest&, LoopbackResponse& r) {
    latch->wait();
    r.setText("late");
  });
  struct Row {
    double sessionLimit;     // 0: the configuration's own (60 s)
    double requestDeadline;  // 0: none
    double endsAfter;
  } rows[] = {{10, 0, 10}, {0, 10, 10}, {30, 10, 10}, {10, 30, 10}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.sessionLimit) + " / " + std::to_string(row.requestDeadline));
    // Clearing the log resets the count, so waitForRequests(1) waits for this row's request and
    // not an earlier one.
    server.clearLog();
    auto config = ns::URLSessionConfiguration::defaultSessionConfiguration();
    if (row.sessionLimit > 0) config->setTimeoutIntervalForResource(row.sessionLimit);
    auto recorder = std::make_shared<SessionRecorder>();
    auto session = makeSession(recorder, config);
    auto request = requestFor(server.url("/slow"));
    // A 1000 s request time-out keeps the idle time-out from ending the load first, so only the
    // two whole-load limits are at work.
    request->setTimeoutInterval(1000);
    request->setAnswerDeadline(row.requestDeadline);
    auto task = session->dataTaskWithRequest(request);
    task->resume();
    ASSERT_TRUE(server.waitForRequests(1));
    // The clock moves to one second before the expected end, 9 s for a 10 s limit, and a short 0.2
    // s pump gives the session a chance to act; the task must still be running.
    manualClock()->advance(row.endsAfter - 1);
    pumpUntil([&] { return recorder->completed(task->taskIdentifier()); }, 0.2);
    EXPECT_FALSE(recorder->completed(task->taskIdentifier()));
    // Two more seconds put the clock one second past the limit, 11 s for a 10 s limit, so the load
    // must now end with TimedOut.
    manualClock()->advance(2);
    ASSERT_TRUE(pumpUntil([&] { return recorder->completed(task->taskIdentifier()); }));
    EXPECT_EQ(recorder->errorOf(task->taskIdentifier())->code(), ns::NSURLErrorTimedOut);
  }
}

TEST_F(URLSessionHTTP, AWholeLoadsDeadlineCountsItsWaitForAPlace) {
  // A task kept waiting by the session's per-host limit counts its deadline from its resume: once
  // that has passed, it fails when its turn comes instead of starting then with a fresh deadline.
  auto latch = makeLatch();
  server.on("GET", "/slow", [latch](const LoopbackRequest&, LoopbackResponse& r) {
    latch->wait();
    r.setText("late");
  });
  auto config = ns::URLSessionConfiguration::defaultSessionConfiguration();
  // With one connection per host, the second /slow task waits inside the session until the first
  // finishes.
  config->setHTTPMaximumConnectionsPerHost(1);
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder, config);
  auto first = session->dataTaskWithRequest(requestFor(server.url("/slow")));
  auto request = requestFor(server.url("/slow?waited"));
  request->setAnswerDeadline(10);
  auto waiting = session->dataTaskWithRequest(request);
  first->resume();
  waiting->resume();
  // Only the first request reaches the server; the second is still queued.
  ASSERT_TRUE(server.waitForRequests(1));
  // 11 s pass while the second task waits, beyond its 10 s deadline counted from its resume.
  manualClock()->advance(11);
  // Opening the latch frees the connection, and the waiting task's turn comes only after its
  // deadline has passed.
  latch->open();
  ASSERT_TRUE(pumpUntil([&] { return recorder->completed(first->taskIdentifier()) && recorder->completed(waiting->taskIdentifier()); }));
  EXPECT_EQ(recorder->dataOf(first->taskIdentifier()), "late");
  ASSERT_TRUE(recorder->errorOf(waiting->taskIdentifier()));
  EXPECT_EQ(recorder->errorOf(waiting->taskIdentifier())->code(), ns::NSURLErrorTimedOut);
  // One request in all shows that the expired task never reached the server.
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(URLSessionHTTP, ConnectionsPerHostAreLimited) {
  for (long limit : {1L, 2L}) {
    // Each pass makes its own latch, log and mutex and registers the route again with them, so the
    // two passes do not mix their records.
    auto latch = makeLatch();
    auto order = std::make_shared<std::vector<std::string>>();
    auto orderMutex = std::make_shared<std::mutex>();
    // The handlers write order from server threads while the test reads it, hence the shared mutex
    // around both.
    server.on("GET", "/wait*", [=](const LoopbackRequest& req, LoopbackResponse& r) {
      {
        std::lock_guard lock(*orderMutex);
        order->push_back("start " + req.path);
      }
      latch->wait();
      {
        std::lock_guard lock(*orderMutex);
        order->push_back("end " + req.path);
      }
      r.setText(req.path);
    });
    server.clearLog();
    auto config = ns::URLSessionConfiguration::defaultSessionConfiguration();
    config->setHTTPMaximumConnectionsPerHost(limit);
    auto recorder = std::make_shared<SessionRecorder>();
    auto session = makeSession(recorder, config);
    // Each pass has a new session, so these are tasks 1 and 2 again.
    auto a = session->dataTaskWithRequest(requestFor(server.url("/waitA")));
    auto b = session->dataTaskWithRequest(requestFor(server.url("/waitB")));
    a->resume();
    b->resume();
    // Held open until as many handlers as the limit allows are inside.
    ASSERT_TRUE(pumpUntil([&] {
      std::lock_guard lock(*orderMutex);
      return order->size() >= static_cast<std::size_t>(limit);
    }));
    latch->open();
    ASSERT_TRUE(pumpUntil([&] { return recorder->completed(1) && recorder->completed(2); }));
    // The lock is held to the end of the pass, so no handler can change order while it is being
    // compared.
    std::lock_guard lock(*orderMutex);
    // With limit 1, /waitB starts only after /waitA ends; with limit 2, the second entry is a
    // start, so both handlers were inside before either one ended.
    if (limit == 1)
      EXPECT_EQ(*order, (std::vector<std::string>{"start /waitA", "end /waitA", "start /waitB", "end /waitB"}));
    else
      EXPECT_EQ(order->at(1).rfind("start", 0), 0u);  // both were in flight together
    // The handler echoes its own path, so the second task gets "/waitB".
    EXPECT_EQ(recorder->dataOf(2), "/waitB");
  }
}

TEST_F(URLSessionHTTP, ASuspendedLoadIsHeldAndItsIdleTimeoutStops) {
  auto latch = makeLatch();
  server.on("GET", "/slow*", [latch](const LoopbackRequest& req, LoopbackResponse& r) {
    latch->wait();
    r.setText("answer " + req.path);
  });
  auto config = ns::URLSessionConfiguration::defaultSessionConfiguration();
  // Both loads get a 5 s idle time-out from the configuration.
  config->setTimeoutIntervalForRequest(5);
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder, config);
  auto held = session->dataTaskWithRequest(requestFor(server.url("/slow1")));
  auto control = session->dataTaskWithRequest(requestFor(server.url("/slow2")));
  held->resume();
  control->resume();
  ASSERT_TRUE(server.waitForRequests(2));
  held->suspend();
  EXPECT_EQ(held->state(), ns::NSURLSessionTaskStateSuspended);
  held->suspend();  // a second suspend changes nothing
  // Both loads are past their idle time-out; only the one still running may end for it.
  manualClock()->advance(6);
  // The load still running ends with TimedOut once 6 s have passed.
  ASSERT_TRUE(pumpUntil([&] { return recorder->completed(control->taskIdentifier()); }));
  EXPECT_EQ(recorder->errorOf(control->taskIdentifier())->code(), ns::NSURLErrorTimedOut);
  // The latch opens before the resume so that the held load's handler can answer; the resumed load
  // then completes with its answer even though 6 s passed while it was suspended.
  latch->open();
  held->resume();
  // resume moves the state off Suspended at once, without waiting for the run loop.
  EXPECT_NE(held->state(), ns::NSURLSessionTaskStateSuspended);
  ASSERT_TRUE(pumpUntil([&] { return recorder->completed(held->taskIdentifier()); }));
  EXPECT_FALSE(recorder->errorOf(held->taskIdentifier()));
  EXPECT_EQ(recorder->dataOf(held->taskIdentifier()), "answer /slow1");
}

TEST_F(URLSessionHTTP, CancellingEndsWithMinus999) {
  auto latch = makeLatch();
  server.on("GET", "/slow", [latch](const LoopbackRequest&, LoopbackResponse& r) {
    latch->wait();
    r.setText("late");
  });
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder);
  auto running = session->dataTaskWithRequest(requestFor(server.url("/slow")));
  auto never = session->dataTaskWithRequest(requestFor(server.url("/hello")));
  std::vector<long> states;
  running->addObserver("state", ns::NSKeyValueObservingOptionNew, [&](const std::string&, const ns::Dictionary& change) {
    states.push_back(change["new"].number()->longLongValue());
  });
  running->resume();
  ASSERT_TRUE(server.waitForRequests(1));
  // Cancelling a running load ends it with -999 and no response or data events, as the log below
  // shows.
  running->cancel();
  never->cancel();  // never resumed: it completes too
  ASSERT_TRUE(pumpUntil([&] { return recorder->completed(1) && recorder->completed(2); }));
  EXPECT_EQ(recorder->eventsOf(1), (std::vector<std::string>{"complete -999"}));
  EXPECT_EQ(recorder->eventsOf(2), (std::vector<std::string>{"complete -999"}));
  EXPECT_EQ(recorder->errorOf(1)->localizedDescription(), "cancelled");
  // Cancelling passes through Canceling on its way from Running to Completed.
  EXPECT_EQ(states, (std::vector<long>{ns::NSURLSessionTaskStateRunning, ns::NSURLSessionTaskStateCanceling,
                                       ns::NSURLSessionTaskStateCompleted}));
  // The cancelled task has completed, so resuming it sends nothing and the server saw only the
  // /slow request.
  never->resume();
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(URLSessionHTTP, RedirectsGoThroughTheDelegate) {
  // The "*" method accepts any method; /old answers with a 302 to /new.
  server.on("*", "/old", [](const LoopbackRequest&, LoopbackResponse& r) { r.redirect("/new", 302); });
  server.on("*", "/new", LoopbackServer::text("new"));
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder);
  auto followed = session->dataTaskWithRequest(requestFor(server.url("/old")));
  run(followed, recorder);
  // The redirect reaches the delegate before the final response, and the recorder's default answer
  // follows it.
  EXPECT_EQ(recorder->eventsOf(1), (std::vector<std::string>{"redirect 302", "response 200", "data", "complete"}));
  EXPECT_EQ(recorder->dataOf(1), "new");
  // currentRequest follows the redirect, while originalRequest keeps the URL the task was made
  // with.
  EXPECT_EQ(followed->currentRequest()->URL()->absoluteString(), server.url("/new"));
  EXPECT_EQ(followed->originalRequest()->URL()->absoluteString(), server.url("/old"));

  // Completing with nullptr refuses the redirect, so the 302 itself becomes the task's response
  // and no data event follows.
  recorder->onRedirect = [](const ns::URLRequestRef&, ns::URLSessionDelegate::RedirectCompletion completion) {
    completion(nullptr);
  };
  run(session->dataTaskWithRequest(requestFor(server.url("/old"))), recorder);
  EXPECT_EQ(recorder->eventsOf(2), (std::vector<std::string>{"redirect 302", "response 302", "complete"}));

  // A delegate without the redirect operation: the session follows on its own.
  auto silent = std::make_shared<SessionRecorder>();
  // The recorder then appears not to respond to the redirect operation, and the session follows
  // the redirect without asking; no redirect event is logged.
  silent->unimplemented.insert(std::string(ns::URLSessionSelector::TaskWillPerformHTTPRedirection));
  auto quiet = makeSession(silent);
  run(quiet->dataTaskWithRequest(requestFor(server.url("/old"))), silent);
  EXPECT_EQ(silent->eventsOf(1), (std::vector<std::string>{"response 200", "data", "complete"}));
}

TEST_F(URLSessionHTTP, TheResponseDispositionDecidesWhatFollows) {
  // A 3000-byte body, so that cancelling, delaying and converting each leave a visible difference
  // in what arrives.
  server.on("GET", "/body", LoopbackServer::text(std::string(3000, 'b')));
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder);

  // A Cancel disposition ends the task with -999 straight after the response event, and no data is
  // delivered.
  recorder->onResponse = [](const ns::URLResponseRef&, ns::URLSessionDelegate::ResponseCompletion completion) {
    completion(ns::NSURLSessionResponseCancel);
  };
  run(session->dataTaskWithRequest(requestFor(server.url("/body"))), recorder);
  EXPECT_EQ(recorder->eventsOf(1), (std::vector<std::string>{"response 200", "complete -999"}));

  // Answered later, from another thread: the load waits for it.
  ns::URLSessionDelegate::ResponseCompletion pending;
  std::mutex pendingMutex;
  // The completion is stored instead of being called, so the load must stay paused with only its
  // response event logged.
  recorder->onResponse = [&](const ns::URLResponseRef&, ns::URLSessionDelegate::ResponseCompletion completion) {
    std::lock_guard lock(pendingMutex);
    pending = completion;
  };
  auto later = session->dataTaskWithRequest(requestFor(server.url("/body")));
  later->resume();
  ASSERT_TRUE(pumpUntil([&] {
    std::lock_guard lock(pendingMutex);
    return static_cast<bool>(pending);
  }));
  EXPECT_EQ(recorder->eventsOf(2), (std::vector<std::string>{"response 200"}));
  // Calling the completion from a separate thread shows it may be answered off the delegate queue;
  // join makes sure it has run before pumping.
  std::thread([&] { pending(ns::NSURLSessionResponseAllow); }).join();
  ASSERT_TRUE(pumpUntil([&] { return recorder->completed(2); }));
  EXPECT_EQ(recorder->dataOf(2), std::string(3000, 'b'));

  // BecomeDownload hands the load over to a new download task, number 4 in this session, which
  // delivers the body as a download.
  recorder->onResponse = [](const ns::URLResponseRef&, ns::URLSessionDelegate::ResponseCompletion completion) {
    completion(ns::NSURLSessionResponseBecomeDownload);
  };
  auto converted = session->dataTaskWithRequest(requestFor(server.url("/body")));
  converted->resume();
  ASSERT_TRUE(pumpUntil([&] { return recorder->completed(4); }));
  EXPECT_EQ(recorder->eventsOf(3), (std::vector<std::string>{"response 200", "became download 4"}));
  EXPECT_EQ(recorder->eventsOf(4), (std::vector<std::string>{"downloaded", "complete"}));
  EXPECT_EQ(recorder->dataOf(4), std::string(3000, 'b'));
  EXPECT_EQ(converted->state(), ns::NSURLSessionTaskStateCompleted);
  EXPECT_FALSE(recorder->completed(3));  // the data task itself never completes
}

TEST_F(URLSessionHTTP, PasswordChallengesGoToTheTask) {
  server.on("GET", "/basic", [](const LoopbackRequest& req, LoopbackResponse& r) {
    // The handler welcomes only a request carrying the expected Authorization value; any other
    // request gets a 401 with a Basic challenge for realm "api".
    if (req.header("Authorization") == "Basic dXNlcjpzZWNyZXQ=") return r.setText("welcome");
    r.status = 401;
    r.setHeader("WWW-Authenticate", "Basic realm=\"api\"");
    r.setText("who?");
  });
  auto recorder = std::make_shared<SessionRecorder>();
  recorder->onTaskChallenge = [](const ns::URLAuthenticationChallengeRef& challenge,
                                 ns::URLSessionDelegate::ChallengeCompletion completion) {
    EXPECT_EQ(challenge->protectionSpace()->realm().value_or(""), "api");
    // The credential has Persistence None, so it answers only this challenge.
    completion(ns::NSURLSessionAuthChallengeUseCredential,
               ns::URLCredential::credentialWithUser("user", "secret", ns::NSURLCredentialPersistenceNone));
  };
  auto session = makeSession(recorder);
  run(session->dataTaskWithRequest(requestFor(server.url("/basic"))), recorder);
  // The task-level challenge comes before the 200 response, meaning the session retried with the
  // credential before reporting anything.
  EXPECT_EQ(recorder->eventsOf(1), (std::vector<std::string>{"task challenge NSURLAuthenticationMethodHTTPBasic",
                                                             "response 200", "data", "complete"}));
  EXPECT_EQ(recorder->dataOf(1), "welcome");
  // The session-level operation was not asked: password challenges go to the task level.
  EXPECT_FALSE(recorder->heard("challenge NSURLAuthenticationMethodHTTPBasic"));

  // Without a task-level answer the refusal is the answer.
  auto plain = std::make_shared<SessionRecorder>();
  plain->unimplemented.insert(std::string(ns::URLSessionSelector::TaskDidReceiveChallenge));
  auto other = makeSession(plain);
  run(other->dataTaskWithRequest(requestFor(server.url("/basic"))), plain);
  // The 401 answer, with its body, then reaches the delegate as an ordinary response and not as an
  // error.
  EXPECT_EQ(plain->eventsOf(1), (std::vector<std::string>{"response 401", "data", "complete"}));
}

TEST_F(URLSessionHTTP, InvalidationEndsTheSessionAndLetsTheDelegateGo) {
  auto latch = makeLatch();
  server.on("GET", "/slow", [latch](const LoopbackRequest&, LoopbackResponse& r) {
    latch->wait();
    r.setText("late");
  });
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder);
  auto task = session->dataTaskWithRequest(requestFor(server.url("/slow")));
  task->resume();
  ASSERT_TRUE(server.waitForRequests(1));
  // invalidateAndCancel cancels the running task with -999, and the session-level "invalid" event
  // follows under id 0.
  session->invalidateAndCancel();
  ASSERT_TRUE(pumpUntil([&] { return recorder->heard("invalid"); }));
  EXPECT_EQ(recorder->eventsOf(1), (std::vector<std::string>{"complete -999"}));
  EXPECT_EQ(recorder->eventsOf(0), (std::vector<std::string>{"invalid"}));
  // The session drops its delegate only after invalidation, so the check is pumped for rather than
  // made at once.
  EXPECT_TRUE(pumpUntil([&] { return !session->delegate(); }));
  // An invalidated session refuses new tasks by throwing objc::Exception.
  EXPECT_THROW(session->dataTaskWithRequest(requestFor(server.url("/hello"))), objc::Exception);

  // Finishing lets the running load end first.
  auto patient = std::make_shared<SessionRecorder>();
  auto finishing = makeSession(patient);
  auto last = finishing->dataTaskWithRequest(requestFor(server.url("/slow")));
  // The latch opens before resume, so /slow answers; finishTasksAndInvalidate right after resume
  // must still let that task complete before "invalid" arrives.
  latch->open();
  last->resume();
  finishing->finishTasksAndInvalidate();
  ASSERT_TRUE(pumpUntil([&] { return patient->heard("invalid"); }));
  EXPECT_EQ(patient->eventsOf(1), (std::vector<std::string>{"response 200", "data", "complete"}));
  ASSERT_TRUE(pumpUntil([&] { return !finishing->delegate(); }));
  std::weak_ptr<SessionRecorder> weak = patient;
  patient.reset();
  // The delegate queue lets go of its own reference a moment after the session's.
  EXPECT_TRUE(pumpUntil([&] { return weak.expired(); }));
}

TEST_F(URLSessionHTTP, ListsItsUnfinishedTasksByKind) {
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder);
  auto done = session->dataTaskWithRequest(requestFor(server.url("/hello")));
  // This task completes before the listing, so it must not appear in it.
  run(done, recorder);
  auto data = session->dataTaskWithRequest(requestFor(server.url("/hello")));
  auto upload = session->uploadTaskWithRequest(requestFor(server.url("/hello"), "POST"), bytes("x"));
  auto download = session->downloadTaskWithRequest(requestFor(server.url("/hello")));
  auto data2 = session->dataTaskWithRequest(requestFor(server.url("/hello")));
  std::atomic<bool> listed{false};
  std::vector<ns::URLSessionDataTaskRef> dataTasks;
  std::vector<ns::URLSessionUploadTaskRef> uploadTasks;
  std::vector<ns::URLSessionDownloadTaskRef> downloadTasks;
  bool onDelegateQueue = false;
  // The handler runs on the delegate queue and gets the unfinished tasks split by kind; tasks
  // never resumed count as unfinished.
  session->getTasksWithCompletionHandler([&](const auto& d, const auto& u, const auto& dl) {
    dataTasks = d;
    uploadTasks = u;
    downloadTasks = dl;
    onDelegateQueue = ns::OperationQueue::currentQueue() == session->delegateQueue();
    listed = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return listed.load(); }));
  EXPECT_TRUE(onDelegateQueue);
  // The data tasks are listed in creation order, data before data2, and the completed first task
  // is absent.
  EXPECT_EQ(dataTasks, (std::vector<ns::URLSessionDataTaskRef>{data, data2}));
  EXPECT_EQ(uploadTasks, (std::vector<ns::URLSessionUploadTaskRef>{upload}));
  EXPECT_EQ(downloadTasks, (std::vector<ns::URLSessionDownloadTaskRef>{download}));
}

TEST_F(URLSessionHTTP, EphemeralSessionsKeepTheirCookiesToThemselves) {
  // The shared storage is emptied first, so the check below sees only what this test could have
  // added.
  ns::HTTPCookieStorage::sharedHTTPCookieStorage()->removeAllCookies();
  server.on("GET", "/set", [](const LoopbackRequest&, LoopbackResponse& r) {
    r.setHeader("Set-Cookie", "sid=abc; Path=/");
    r.setText("set");
  });
  server.on("GET", "/echo", [](const LoopbackRequest& req, LoopbackResponse& r) { r.setText(req.header("Cookie")); });
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder, ns::URLSessionConfiguration::ephemeralSessionConfiguration());
  run(session->dataTaskWithRequest(requestFor(server.url("/set"))), recorder);
  run(session->dataTaskWithRequest(requestFor(server.url("/echo"))), recorder);
  // The ephemeral session sent back the cookie it had been given, so its cookies live in a store
  // of its own.
  EXPECT_EQ(recorder->dataOf(2), "sid=abc");
  EXPECT_TRUE(ns::HTTPCookieStorage::sharedHTTPCookieStorage()->cookies().empty());

  auto plain = std::make_shared<SessionRecorder>();
  auto other = makeSession(plain);
  run(other->dataTaskWithRequest(requestFor(server.url("/echo"))), plain);
  // A second, default session sends an empty Cookie value: the ephemeral session's cookie never
  // reached it.
  EXPECT_EQ(plain->dataOf(1), "");
}

// --- trust ---------------------------------------------------------------------------------------------

namespace {

// The same fixture under another name, grouping the HTTPS tests.
class URLSessionTLS : public URLSessionHTTP {};

}  // namespace

TEST_F(URLSessionTLS, ServerTrustIsJudgedAtSessionLevel) {
  // An HTTPS loopback server whose certificate, from the test authority, is compared below with
  // the one the challenge carries.
  LoopbackServer tls(LoopbackServer::Scheme::HTTPS);
  ASSERT_TRUE(tls.start());
  tls.on("GET", "/x", LoopbackServer::text("secret"));
  auto der = tls.identity().certificateDER;

  struct Case {
    const char* name;
    ns::URLSessionAuthChallengeDisposition disposition;
    bool withCredential;
    long error;  // 0: success
  };
  const Case cases[] = {
      {"use credential", ns::NSURLSessionAuthChallengeUseCredential, true, 0},
      {"default handling", ns::NSURLSessionAuthChallengePerformDefaultHandling, false, 0},
      {"reject", ns::NSURLSessionAuthChallengeRejectProtectionSpace, false, ns::NSURLErrorCancelled},
      {"cancel", ns::NSURLSessionAuthChallengeCancelAuthenticationChallenge, false, ns::NSURLErrorCancelled},
  };
  for (const auto& c : cases) {
    auto recorder = std::make_shared<SessionRecorder>();
    // The session-level handler checks that the leaf certificate is the one the loopback server
    // presents, then answers with the case's disposition.
    recorder->onChallenge = [&](const ns::URLAuthenticationChallengeRef& challenge,
                                ns::URLSessionDelegate::ChallengeCompletion completion) {
      auto trust = challenge->protectionSpace()->serverTrust();
      EXPECT_EQ(trust->certificateAtIndex(0)->data(), der);
      // Only the use-credential case passes a credential made from the server trust; the others
      // pass nullptr.
      completion(c.disposition, c.withCredential ? ns::URLCredential::credentialForTrust(trust) : nullptr);
    };
    auto session = makeSession(recorder);
    run(session->dataTaskWithRequest(requestFor(tls.url("/x"))), recorder);
    // Session-level events are under id 0, and the first of them must be the server-trust
    // challenge.
    EXPECT_EQ(recorder->eventsOf(0).at(0), "challenge NSURLAuthenticationMethodServerTrust") << c.name;
    if (c.error) {
      ASSERT_TRUE(recorder->errorOf(1)) << c.name;
      EXPECT_EQ(recorder->errorOf(1)->code(), c.error) << c.name;
    } else {
      EXPECT_FALSE(recorder->errorOf(1)) << c.name;
      EXPECT_EQ(recorder->dataOf(1), "secret") << c.name;
    }
  }

  // Without the session-level operation the task level hears server trust.
  auto taskLevel = std::make_shared<SessionRecorder>();
  // With the session-level operation hidden, the server-trust challenge goes to the task-level
  // operation, whose default answer lets the load succeed.
  taskLevel->unimplemented.insert(std::string(ns::URLSessionSelector::DidReceiveChallenge));
  run(makeSession(taskLevel)->dataTaskWithRequest(requestFor(tls.url("/x"))), taskLevel);
  EXPECT_EQ(taskLevel->eventsOf(1).at(0), "task challenge NSURLAuthenticationMethodServerTrust");
  EXPECT_EQ(taskLevel->dataOf(1), "secret");

  // With neither, default handling: the test CA is a device anchor; another authority is not.
  auto none = std::make_shared<SessionRecorder>();
  none->unimplemented = {std::string(ns::URLSessionSelector::DidReceiveChallenge),
                         std::string(ns::URLSessionSelector::TaskDidReceiveChallenge)};
  auto quiet = makeSession(none);
  run(quiet->dataTaskWithRequest(requestFor(tls.url("/x"))), none);
  EXPECT_EQ(none->dataOf(1), "secret");
  // This server's certificate comes from an authority the device does not hold as an anchor.
  auto stranger = testing::TestCertificates::makeAuthority("Stranger CA");
  LoopbackServer foreign(stranger->leaf());
  ASSERT_TRUE(foreign.start());
  foreign.on("GET", "/x", LoopbackServer::text("secret"));
  // This is the quiet session's second task, so its error is under id 2.
  run(quiet->dataTaskWithRequest(requestFor(foreign.url("/x"))), none);
  ASSERT_TRUE(none->errorOf(2));
  EXPECT_EQ(none->errorOf(2)->code(), ns::NSURLErrorServerCertificateUntrusted);
  // The handshake fails before any request is sent, so the foreign server logs none.
  EXPECT_EQ(foreign.requestCount(), 0u);
}

// A session that judges server trust keeps the connections it accepted for its later tasks (the
// answer holds for the connection), and no other session, judging or not, ever rides on them.
TEST_F(URLSessionTLS, AcceptedConnectionsStayWithTheSessionThatAcceptedThem) {
  LoopbackServer tls(LoopbackServer::Scheme::HTTPS);
  ASSERT_TRUE(tls.start());
  tls.on("GET", "/x", LoopbackServer::text("secret"));
  // Builds a recorder that answers every server-trust challenge with the given disposition and a
  // credential made from that trust.
  auto judging = [](ns::URLSessionAuthChallengeDisposition disposition) {
    auto recorder = std::make_shared<SessionRecorder>();
    recorder->onChallenge = [disposition](const ns::URLAuthenticationChallengeRef& challenge,
                                          ns::URLSessionDelegate::ChallengeCompletion completion) {
      auto trust = challenge->protectionSpace()->serverTrust();
      completion(disposition, ns::URLCredential::credentialForTrust(trust));
    };
    return recorder;
  };
  // Counts the server-trust challenges a recorder heard at session level.
  auto challenges = [](const std::shared_ptr<SessionRecorder>& recorder) {
    auto events = recorder->eventsOf(0);
    return std::count(events.begin(), events.end(), "challenge NSURLAuthenticationMethodServerTrust");
  };

  auto accepting = judging(ns::NSURLSessionAuthChallengeUseCredential);
  auto owner = makeSession(accepting);
  run(owner->dataTaskWithRequest(requestFor(tls.url("/x"))), accepting);
  run(owner->dataTaskWithRequest(requestFor(tls.url("/x"))), accepting);
  EXPECT_EQ(accepting->dataOf(1), "secret");
  EXPECT_EQ(accepting->dataOf(2), "secret");
  // Two tasks but only one challenge: the second task reused the connection already accepted.
  EXPECT_EQ(challenges(accepting), 1);
  auto served = tls.requests();
  ASSERT_EQ(served.size(), 2u);
  // Equal client ports in the server's log show that both requests came over the same connection.
  EXPECT_EQ(served[1].remotePort, served[0].remotePort);
  int ownersPort = served[0].remotePort;

  // Another judging session is asked about its own connection; refused, nothing reaches the server.
  auto refusing = judging(ns::NSURLSessionAuthChallengeCancelAuthenticationChallenge);
  run(makeSession(refusing)->dataTaskWithRequest(requestFor(tls.url("/x"))), refusing);
  EXPECT_EQ(challenges(refusing), 1);
  ASSERT_TRUE(refusing->errorOf(1));
  EXPECT_EQ(refusing->errorOf(1)->code(), ns::NSURLErrorCancelled);
  // The refused session's handshake sent nothing, so the server's count stays at 2.
  EXPECT_EQ(tls.requestCount(), 2u);

  // Default handling makes a connection of its own too.
  auto none = std::make_shared<SessionRecorder>();
  none->unimplemented = {std::string(ns::URLSessionSelector::DidReceiveChallenge),
                         std::string(ns::URLSessionSelector::TaskDidReceiveChallenge)};
  run(makeSession(none)->dataTaskWithRequest(requestFor(tls.url("/x"))), none);
  EXPECT_EQ(none->dataOf(1), "secret");
  ASSERT_EQ(tls.requestCount(), 3u);
  // A different client port shows that the default-handling session did not use the owner's
  // connection.
  EXPECT_NE(tls.lastRequest().remotePort, ownersPort);

  // The owner's connection is still its own.
  run(owner->dataTaskWithRequest(requestFor(tls.url("/x"))), accepting);
  EXPECT_EQ(accepting->dataOf(3), "secret");
  EXPECT_EQ(challenges(accepting), 1);
  // The owner's third task returns on the same port, still with a single challenge.
  EXPECT_EQ(tls.lastRequest().remotePort, ownersPort);
}

// --- the method table -----------------------------------------------------------------------------------

TEST_F(URLSessionHTTP, ResumeAndSuspendRunThroughTheMethodTable) {
  using ns::URLSessionTaskMethods;
  // The table is process-wide: the methods this test adds stay (and a repeated run finds them).
  static std::atomic<int> counted{0};
  // The additions are made once per process, so a repeated run skips them and finds the methods
  // already there.
  static bool added = false;
  if (!added) {
    // Before any addition, upload tasks inherit resume from the base task class and have no resume
    // of their own, hence the empty name.
    EXPECT_EQ(URLSessionTaskMethods::implementationName("NSURLSessionUploadTask", "resume"),
              "-[NSURLSessionTask resume]");
    EXPECT_EQ(URLSessionTaskMethods::ownImplementationName("NSURLSessionUploadTask", "resume"), "");
    // Upload tasks get a resume of their own that counts and calls on to the platform's.
    ASSERT_TRUE(URLSessionTaskMethods::addMethod("NSURLSessionUploadTask", "resume", "-[Counting resume]",
                                                 [](ns::URLSessionTask& task) {
                                                   ++counted;
                                                   ns::URLSession::resumeTask(task);
                                                 }));
    ASSERT_TRUE(URLSessionTaskMethods::addMethod("NSURLSessionUploadTask", "other_resume", "-[Other resume]",
                                                 [](ns::URLSessionTask&) {}));
    added = true;
  }
  counted = 0;
  // respondsTo follows inheritance: download tasks respond to suspend, while NSObject lacks
  // resume.
  EXPECT_TRUE(URLSessionTaskMethods::respondsTo("NSURLSessionDownloadTask", "suspend"));
  EXPECT_FALSE(URLSessionTaskMethods::respondsTo("NSObject", "resume"));
  // Adding a method a class already has fails, and the counting resume stays in place.
  EXPECT_FALSE(URLSessionTaskMethods::addMethod("NSURLSessionUploadTask", "resume", "-[Again resume]",
                                                [](ns::URLSessionTask&) {}));
  // Exchanged, resume runs the do-nothing one; exchanged back, the counting one.
  ASSERT_TRUE(URLSessionTaskMethods::exchangeImplementations("NSURLSessionUploadTask", "resume", "other_resume"));
  EXPECT_EQ(URLSessionTaskMethods::implementationName("NSURLSessionUploadTask", "resume"), "-[Other resume]");

  server.on("POST", "/up", LoopbackServer::text("up"));
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder);
  auto upload = session->uploadTaskWithRequest(requestFor(server.url("/up"), "POST"), bytes("x"));
  // With the exchange in place, resume runs the do-nothing method: the task stays suspended and
  // nothing is counted.
  upload->resume();
  EXPECT_EQ(upload->state(), ns::NSURLSessionTaskStateSuspended);
  EXPECT_EQ(counted.load(), 0);
  // Exchanging again restores the counting resume before the task is run.
  ASSERT_TRUE(URLSessionTaskMethods::exchangeImplementations("NSURLSessionUploadTask", "resume", "other_resume"));
  run(upload, recorder);
  // One count shows that resuming the upload went through the added method exactly once.
  EXPECT_EQ(counted.load(), 1);
  run(session->dataTaskWithRequest(requestFor(server.url("/hello"))), recorder);
  EXPECT_EQ(counted.load(), 1);  // data tasks still run the platform's own
}
