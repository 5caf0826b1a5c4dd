// The HTTP session manager against a loopback server: verbs and their callbacks on the main
// queue, rejected replies, requests that cannot be built, base URLs, the task notifications and
// their order, task listing (also from the delegate queue), multipart posts, downloads, hooks
// and invalidation.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "HTTPTestSupport.h"
#include "net/http/SDPHTTPSessionManager.h"
#include "platform/core/ExitProducers.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/URLError.h"
#include "platform/xml/XMLParser.h"
#include "support/platform/BoundedChild.h"
#include "support/platform/DrippingAnswer.h"
#include "support/platform/OtherOriginLanding.h"

using namespace httptest;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

namespace {

// Starts a loopback server for each test, with echo routes and a 404 route. Each manager made
// through make() and each latch registers a cleanup, which AppTest::TearDown runs before the app
// harness is pumped and reset.
class HTTPSessionManager : public AppTest {
 protected:
  // The base SetUp runs first so the app and its strings bundle exist before any request. A fatal
  // ASSERT here makes gtest skip the test body.
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(server.start());
    // Answers with the method, path, query and form the server parsed, so a test reads what went
    // on the wire from the success object. setObject takes the value first and the key second.
    auto echo = [](const LoopbackRequest& req, LoopbackResponse& r) {
      ns::Dictionary form;
      for (const auto& [k, v] : req.form) form.setObject(v, k);
      r.setJSON(ns::Dictionary{{"method", req.method}, {"path", req.path}, {"query", req.query}, {"form", form}});
    };
    // The "*" method and trailing wildcard let every verb and every sub-path reach the echo. The
    // "/v1/echo*" route serves the base-URL test, which expects the path "/v1/echo/items".
    server.on("*", "/echo*", echo);
    server.on("*", "/v1/echo*", echo);
    // A 404 with a JSON body, shared by the failure, notification and status tests.
    server.on("GET", "/missing", LoopbackServer::jsonText("{\"error\":\"gone\"}", 404));
  }

  // An empty string means no base URL (nullptr), so callers pass absolute URLs. The cleanup
  // captures the manager by value, which keeps it alive until TearDown invalidates its session and
  // cancels its tasks.
  std::shared_ptr<SDPHTTPSessionManager> make(const std::string& base = "") {
    auto m = SDPHTTPSessionManager::create(base.empty() ? nullptr : ns::URL::URLWithString(base));
    cleanups.push_back([m] { m->invalidateSessionCancelingTasks(true); });
    return m;
  }

  // Latches opened before the server stops, so no handler outlives the test.
  struct Latch {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    // Sets the flag under the lock before waking every waiter. Calling it again is harmless, which
    // matters because tests release a latch themselves and the cleanup releases it again.
    void release() {
      std::lock_guard lock(mutex);
      open = true;
      cv.notify_all();
    }
    // The predicate form survives spurious wakeups and returns at once if release already happened
    // before the handler got here.
    void wait() {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return open; });
    }
  };
  // Inserted at the front rather than pushed at the back, so the release runs before every other
  // cleanup, such as the session invalidations. The captured shared_ptr keeps the latch alive for
  // any handler still blocked in wait().
  std::shared_ptr<Latch> latch() {
    auto l = std::make_shared<Latch>();
    cleanups.insert(cleanups.begin(), [l] { l->release(); });
    return l;
  }

  // A fixture member, so it is destroyed only after TearDown has run the cleanups and released the
  // latches.
  LoopbackServer server;
};

// Collects what the callbacks heard. It is held by shared_ptr so the blocks can keep it alive.
// Counting successes and failures separately lets a test catch a second or crossed callback, not
// just the first.
struct Outcome {
  int successes = 0;
  int failures = 0;
  // OR-ed in on every call, so a single callback off the main thread is enough to make it stick
  // true.
  bool offMain = false;
  ns::URLSessionDataTaskRef task;
  ns::Value object;
  ns::ErrorRef error;
  bool done() const { return successes + failures > 0; }
};

// Captures the Outcome by value and records the thread, the task and the decoded object for each
// success.
SDPHTTPSessionManager::Success onSuccess(const std::shared_ptr<Outcome>& o) {
  return [o](const ns::URLSessionDataTaskRef& task, const ns::Value& object) {
    ++o->successes;
    o->offMain |= !ns::RunLoop::isMainThread();
    o->task = task;
    o->object = object;
  };
}

// The failure twin of onSuccess, storing the error in place of the object.
SDPHTTPSessionManager::Failure onFailure(const std::shared_ptr<Outcome>& o) {
  return [o](const ns::URLSessionDataTaskRef& task, const ns::ErrorRef& error) {
    ++o->failures;
    o->offMain |= !ns::RunLoop::isMainThread();
    o->task = task;
    o->error = error;
  };
}

}  // namespace

// Runs every verb against the echo and checks four things: the task starts at once, its callback
// arrives on the main queue with the same task, the parameters are serialized, and the default
// headers go out.
TEST_F(HTTPSessionManager, EveryVerbReportsOnTheMainQueue) {
  auto manager = make(server.baseURL());
  // The keys are given in the order b, a, yet both expected strings start with a. So the
  // serializer sorts keys and percent-encodes the space as %20, giving "a=x%20y&b=2".
  ns::Dictionary parameters{{"b", 2}, {"a", "x y"}};
  using Call = std::function<ns::URLSessionDataTaskRef(const std::shared_ptr<Outcome>&)>;
  // parametersInURI splits GET and DELETE, which put parameters in the query, from POST, PUT and
  // PATCH, which send them as a form body.
  struct Case {
    const char* method;
    Call call;
    bool parametersInURI;
  };
  std::vector<Case> cases = {
      {"GET", [&](auto o) { return manager->GET("echo", parameters, onSuccess(o), onFailure(o)); }, true},
      {"POST", [&](auto o) { return manager->POST("echo", parameters, onSuccess(o), onFailure(o)); }, false},
      {"PUT", [&](auto o) { return manager->PUT("echo", parameters, onSuccess(o), onFailure(o)); }, false},
      {"PATCH", [&](auto o) { return manager->PATCH("echo", parameters, onSuccess(o), onFailure(o)); }, false},
      {"DELETE", [&](auto o) { return manager->DELETE("echo", parameters, onSuccess(o), onFailure(o)); }, true},
  };
  for (const auto& c : cases) {
    auto outcome = std::make_shared<Outcome>();
    auto task = c.call(outcome);
    ASSERT_TRUE(task) << c.method;
    EXPECT_NE(task->state(), ns::NSURLSessionTaskStateSuspended) << c.method;  // started at once
    // Callbacks are delivered on the main queue, so nothing arrives unless the main run loop is
    // pumped.
    ASSERT_TRUE(pumpUntil([&] { return outcome->done(); })) << c.method;
    EXPECT_EQ(outcome->successes, 1) << c.method;
    EXPECT_FALSE(outcome->offMain) << c.method;
    EXPECT_EQ(outcome->task, task) << c.method;
    EXPECT_EQ(outcome->object["method"].str(), c.method);
    // Each case waits for its own callback before the next starts, so the last logged request
    // belongs to this case.
    auto logged = server.lastRequest();
    if (c.parametersInURI) {
      EXPECT_EQ(logged.query, "a=x%20y&b=2") << c.method;
    } else {
      EXPECT_EQ(logged.header("Content-Type"), "application/x-www-form-urlencoded") << c.method;
      EXPECT_EQ(logged.bodyText(), "a=x%20y&b=2") << c.method;
    }
    // The default serializer adds Accept-Language; only its presence is checked, not the language
    // list.
    EXPECT_FALSE(logged.header("Accept-Language").empty());
    // rfind with position 0 is a prefix test: the User-Agent must begin with this app, device,
    // system and scale text, and anything after it is ignored.
    EXPECT_EQ(logged.header("User-Agent").rfind("com.gamehost.test/1.0.0 (iPhone; iOS 12.4; Scale/3.00)", 0), 0u);
  }

  // HEAD hears only the task.
  int heads = 0;
  ns::URLSessionDataTaskRef headTask;
  // The HEAD success block takes only the task, since a HEAD reply has no body to decode; the
  // failure block is nil.
  auto head = manager->HEAD("echo", nullptr, [&](const ns::URLSessionDataTaskRef& t) {
    ++heads;
    headTask = t;
  }, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return heads == 1; }));
  EXPECT_EQ(headTask, head);
  EXPECT_EQ(server.lastRequest().method, "HEAD");
}

// A manager made without a configuration (as the user center's screens make theirs) has the
// answer deadline of a stock session: a server that keeps its answer coming a byte at a time
// holds the request no longer.
TEST_F(HTTPSessionManager, ADrippingAnswerEndsAtTheAnswerDeadline) {
  testing::DrippingAnswer drip;
  server.on("POST", "/drip", drip.handler());
  // A stock manager, not one from make(), so its invalidation cleanup is registered by hand on the
  // next line.
  auto manager = SDPHTTPSessionManager::manager();
  cleanups.push_back([manager] { manager->invalidateSessionCancelingTasks(true); });
  auto outcome = std::make_shared<Outcome>();
  manager->POST(server.url("/drip"), ns::Dictionary{{"page", 1}}, onSuccess(outcome), onFailure(outcome));
  // The driver moves the manual clock through app->advance and pumps the main loop in real time.
  // The deadline is reached only because the clock is advanced, never by waiting.
  testing::DripDriver driver{[this](double seconds) { app->advance(seconds); },
                             [this](const std::function<bool()>& condition, double realSeconds) {
                               return pumpUntil(condition, realSeconds);
                             }};
  // As the fields below show, the result reports whether the request was still open before the
  // default answer deadline and had ended after it. The 20 bounds the real seconds spent pumping.
  auto ends = drip.endsAt(ns::URLRequest::kDefaultAnswerDeadline, 20, driver, [&] { return outcome->done(); });
  EXPECT_TRUE(ends.openBefore);
  EXPECT_TRUE(ends.endedAfter);
  EXPECT_EQ(outcome->successes, 0);
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(outcome->error->code(), ns::NSURLErrorTimedOut);
}

TEST_F(HTTPSessionManager, A404WithAJSONBodyFailsAndNeverSucceeds) {
  // No base URL here, so the request uses an absolute URL.
  auto manager = make();
  auto outcome = std::make_shared<Outcome>();
  manager->GET(server.url("/missing"), nullptr, onSuccess(outcome), onFailure(outcome));
  ASSERT_TRUE(pumpUntil([&] { return outcome->done(); }));
  // One more pump after the first callback gives a duplicate or crossed callback the chance to
  // land, so the counts below would catch it.
  app->pump();
  EXPECT_EQ(outcome->successes, 0);
  ASSERT_EQ(outcome->failures, 1);
  EXPECT_EQ(outcome->error->domain(), SDPURLResponseSerializationErrorDomain);
  EXPECT_EQ(outcome->error->code(), -1011);
  // The text comes from the app's strings table (the device prefers Simplified Chinese).
  EXPECT_EQ(outcome->error->localizedDescription(), "请求失败：not found（404）");
  // The failing response and the raw body ride in userInfo, so a caller can still read the
  // server's own JSON error on a rejected status.
  auto response = outcome->error->userInfo()[SDPNetworkingOperationFailingURLResponseErrorKey].as<ns::HTTPURLResponse>();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode(), 404);
  EXPECT_EQ(text(*outcome->error->userInfo()[SDPNetworkingOperationFailingURLResponseDataErrorKey].bytes()),
            "{\"error\":\"gone\"}");
}

TEST_F(HTTPSessionManager, ARequestThatCannotBeBuiltFailsOnceWithoutATaskAfterReturning) {
  auto manager = make(server.baseURL());
  auto refusal = ns::Error::make("test", 7, "no query for you");
  // The query hook fails by writing an error through the pointer and returning nullopt, which
  // means the request cannot be built at all.
  manager->requestSerializer()->setQueryStringSerializationWithBlock(
      [refusal](const ns::URLRequestRef&, const ns::Value&, ns::ErrorRef* error) -> std::optional<std::string> {
        *error = refusal;
        return std::nullopt;
      });
  auto outcome = std::make_shared<Outcome>();
  // No task is created, so GET returns a null task.
  auto task = manager->GET("echo", ns::Dictionary{{"a", 1}}, onSuccess(outcome), onFailure(outcome));
  EXPECT_FALSE(task);
  EXPECT_FALSE(outcome->done());  // not inside the call
  // The failure still arrives, but later, on the main queue, and only once pumped.
  ASSERT_TRUE(pumpUntil([&] { return outcome->done(); }));
  app->pump();
  EXPECT_EQ(outcome->failures, 1);
  EXPECT_FALSE(outcome->task);
  // The hook's error object comes through unchanged and is compared by pointer.
  EXPECT_EQ(outcome->error, refusal);

  // A JSON body the writer cannot hold is the same kind of failure.
  manager->setRequestSerializer(SDPJSONRequestSerializer::serializer());
  auto json = std::make_shared<Outcome>();
  EXPECT_FALSE(manager->POST("echo", ns::Dictionary{{"when", ns::Value::date(0)}}, onSuccess(json), onFailure(json)));
  ASSERT_TRUE(pumpUntil([&] { return json->done(); }));
  EXPECT_EQ(json->error->code(), 3840);
  // Neither refused request ever reached the server.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HTTPSessionManager, BaseURLsEndWithASlashWhenTheyHaveAPath) {
  struct Case {
    std::string given, stored;
  };
  std::string base = server.baseURL();
  // The three cases are a path without a trailing slash, which gains one; a path with a slash,
  // which is kept; and a bare origin, which is left as given.
  for (const Case& c : {Case{base + "/v1", base + "/v1/"}, Case{base + "/v1/", base + "/v1/"}, Case{base, base}}) {
    auto manager = make(c.given);
    EXPECT_EQ(manager->baseURL()->absoluteString(), c.stored) << c.given;
  }
  // The added slash decides how relative paths resolve. Against ".../v1/" the path "echo/items"
  // gives "/v1/echo/items"; against ".../v1" standard URL resolution would replace v1 and give
  // "/echo/items".
  auto manager = make(base + "/v1");
  auto outcome = std::make_shared<Outcome>();
  manager->GET("echo/items", nullptr, onSuccess(outcome), onFailure(outcome));
  ASSERT_TRUE(pumpUntil([&] { return outcome->done(); }));
  EXPECT_EQ(outcome->object["path"].str(), "/v1/echo/items");
  // Without a base the stored base URL stays null rather than becoming an empty URL.
  EXPECT_EQ(make()->baseURL(), nullptr);
}

TEST_F(HTTPSessionManager, NotificationsComeInOrderWithTheirKeys) {
  auto manager = make();
  std::vector<std::string> order;
  std::vector<ns::Notification> completes;
  auto& center = ns::NotificationCenter::defaultCenter();
  auto resumeToken = center.addObserverForName(SDPNetworkingTaskDidResumeNotification, nullptr, nullptr,
                                               [&](const ns::Notification&) { order.push_back("resume"); });
  auto completeToken = center.addObserverForName(SDPNetworkingTaskDidCompleteNotification, nullptr, nullptr,
                                                 [&](const ns::Notification& n) {
                                                   order.push_back("complete");
                                                   completes.push_back(n);
                                                 });
  // The tokens are captured by value; the center is a reference to the process-wide default
  // center.
  cleanups.push_back([&, resumeToken, completeToken] {
    center.removeObserver(resumeToken.get());
    center.removeObserver(completeToken.get());
  });

  // Only a success block is passed, so the order vector shows where the callback falls between the
  // two notifications.
  auto task = manager->GET(server.url("/echo"), nullptr, [&](const auto&, const auto&) { order.push_back("success"); },
                           nullptr);
  // The test waits on the completion notification, not the callback, because the notification
  // comes last.
  ASSERT_TRUE(pumpUntil([&] { return completes.size() == 1; }));
  // The resume notification comes first, then the callback, then the completion notification.
  EXPECT_EQ(order, (std::vector<std::string>{"resume", "success", "complete"}));
  const auto& done = completes[0];
  EXPECT_EQ(done.object, task);
  // A successful completion carries the serializer, the raw data and the decoded object. The error
  // key and the asset path key, which appears with downloads below, are both nil.
  EXPECT_TRUE(done.userInfo[SDPNetworkingTaskDidCompleteResponseSerializerKey].as<SDPJSONResponseSerializer>());
  EXPECT_TRUE(done.userInfo[SDPNetworkingTaskDidCompleteResponseDataKey].isData());
  EXPECT_EQ(done.userInfo[SDPNetworkingTaskDidCompleteSerializedResponseKey]["method"].str(), "GET");
  EXPECT_TRUE(done.userInfo[SDPNetworkingTaskDidCompleteErrorKey].isNil());
  EXPECT_TRUE(done.userInfo[SDPNetworkingTaskDidCompleteAssetPathKey].isNil());

  order.clear();
  manager->GET(server.url("/missing"), nullptr, nullptr, [&](const auto&, const auto&) { order.push_back("failure"); });
  ASSERT_TRUE(pumpUntil([&] { return completes.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"resume", "failure", "complete"}));
  EXPECT_EQ(completes[1].userInfo[SDPNetworkingTaskDidCompleteErrorKey].as<ns::Error>()->code(), -1011);
  // Even on a failure the decoded body is passed on, here the 404's parsed JSON.
  EXPECT_EQ(completes[1].userInfo[SDPNetworkingTaskDidCompleteSerializedResponseKey]["error"].str(), "gone");

  // A task without a body still passes empty data on.
  server.on("GET", "/empty", LoopbackServer::status(204));
  manager->GET(server.url("/empty"), nullptr, nullptr, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return completes.size() == 3; }));
  EXPECT_EQ(completes[2].userInfo[SDPNetworkingTaskDidCompleteResponseDataKey].bytes()->size(), 0u);
}

TEST_F(HTTPSessionManager, EachManagerHearsOnlyItsOwnTasksButEveryTaskAnnouncesItself) {
  // The platform's task classes run the swapped operations.
  EXPECT_EQ(ns::URLSessionTaskMethods::implementationName("NSURLSessionDataTask", "resume"),
            "-[_SDPURLSessionTaskSwizzling SDP_resume]");
  EXPECT_EQ(ns::URLSessionTaskMethods::implementationName("NSURLSessionTask", "SDP_suspend"),
            "-[NSURLSessionTask suspend]");

  auto first = make();
  auto second = make();
  auto& center = ns::NotificationCenter::defaultCenter();
  // Keyed by task description, since each manager tags its tasks with its own description;
  // untagged tasks would gather under "".
  std::map<std::string, int> managerResumes;
  std::vector<std::string> processWide;
  bool processWideOnCaller = true;
  auto managed = center.addObserverForName(SDPNetworkingTaskDidResumeNotification, nullptr, nullptr,
                                           [&](const ns::Notification& n) {
                                             auto t = std::dynamic_pointer_cast<ns::URLSessionTask>(n.object);
                                             ++managerResumes[t->taskDescription().value_or("")];
                                           });
  // Every task here is resumed and suspended on this thread.
  auto all = center.addObserverForName("", nullptr, nullptr, [&](const ns::Notification& n) {
    if (n.name.rfind("com.velmora.networking.nsurlsessiontask.", 0) != 0) return;
    processWideOnCaller &= ns::RunLoop::isMainThread();
    // Any task-state notification other than resume is counted as a suspend.
    processWide.push_back(n.name == SDPNSURLSessionTaskDidResumeNotification ? "resume" : "suspend");
  });
  cleanups.push_back([&, managed, all] {
    center.removeObserver(managed.get());
    center.removeObserver(all.get());
  });

  // Holding the answers keeps all three tasks running, so only resumes, not completions, are
  // counted.
  auto latchA = latch();
  server.on("GET", "/held", [latchA](const LoopbackRequest&, LoopbackResponse& r) {
    latchA->wait();
    r.setJSON(ns::Dictionary{{"ok", true}});
  });
  first->GET(server.url("/held"), nullptr, nullptr, nullptr);
  first->GET(server.url("/held"), nullptr, nullptr, nullptr);
  second->GET(server.url("/held"), nullptr, nullptr, nullptr);
  ASSERT_TRUE(pumpUntil([&] {
    return managerResumes[first->taskDescriptionForSessionTasks()] == 2 &&
           managerResumes[second->taskDescriptionForSessionTasks()] == 1;
  }));
  // Exactly two keys means no task was reported under another manager's description or under none.
  EXPECT_EQ(managerResumes.size(), 2u);
  // Three resumes and no suspends were seen process-wide for the three managed tasks.
  EXPECT_EQ(processWide, (std::vector<std::string>{"resume", "resume", "resume"}));

  // A task of a session no manager owns announces itself too, once per change of state, on the
  // thread that resumes or suspends it.
  processWide.clear();
  // A session with no manager, whose task is driven by hand below.
  auto plain = ns::URLSession::sessionWithConfiguration(nullptr)->dataTaskWithURL(ns::URL::URLWithString(server.url("/held")));
  // Only changes of state are announced. resume, resume, suspend, suspend, resume gives announce,
  // nothing, announce, nothing, announce, which is the three entries expected below.
  plain->resume();
  plain->resume();
  plain->suspend();
  plain->suspend();
  plain->resume();
  EXPECT_EQ(processWide, (std::vector<std::string>{"resume", "suspend", "resume"}));
  EXPECT_TRUE(processWideOnCaller);
  // Releases the held handlers before cancelling the plain task.
  latchA->release();
  plain->cancel();
}

TEST_F(HTTPSessionManager, ListingTasksNeverBlocksTheDelegateQueue) {
  auto manager = make();
  auto hold = latch();
  server.on("GET", "/held", [hold](const LoopbackRequest&, LoopbackResponse& r) {
    hold->wait();
    r.setJSON(ns::Dictionary{{"ok", true}});
  });
  auto a = manager->GET(server.url("/held"), nullptr, nullptr, nullptr);
  auto b = manager->GET(server.url("/held"), nullptr, nullptr, nullptr);
  // Listed from the main thread, both held tasks come back in the order they were made.
  auto tasks = manager->tasks();
  EXPECT_EQ(tasks, (std::vector<ns::URLSessionTaskRef>{a, b}));
  EXPECT_EQ(manager->dataTasks().size(), 2u);
  EXPECT_TRUE(manager->uploadTasks().empty());

  // From a hook, that is on the delegate queue: answered at once. (The hook may still run for
  // the held tasks after the test, so it holds only what it owns.)
  auto listed = std::make_shared<std::atomic<int>>(-1);
  // The hook is stored on the manager. A strong capture would make the manager own a block that
  // owns the manager.
  std::weak_ptr<SDPHTTPSessionManager> weak = manager;
  // Allowing the response lets the echo task go on to finish after the hook has counted.
  manager->setDataTaskDidReceiveResponseBlock(
      [listed, weak](ns::URLSession&, ns::URLSessionDataTask&, const ns::URLResponseRef&) {
        // Called on the delegate queue itself, where listing must answer without waiting on that
        // same queue.
        if (auto m = weak.lock()) listed->store(static_cast<int>(m->tasks().size()));
        return ns::NSURLSessionResponseAllow;
      });
  auto outcome = std::make_shared<Outcome>();
  manager->GET(server.url("/echo"), nullptr, onSuccess(outcome), onFailure(outcome));
  ASSERT_TRUE(pumpUntil([&] { return outcome->done(); }));
  // Three tasks: the two held tasks plus the echo task whose response triggered the hook.
  EXPECT_EQ(listed->load(), 3);
  hold->release();
}

// Once the exit has ended the threads, the delegate queue never answers a question for the task
// lists: they are the session's own, not lists the answer never filled in. Run in a child: the
// exit ends that process's threads.
TEST_F(HTTPSessionManager, ListingTasksAfterTheExitGivesTheSessionsTasks) {
  // runCaseInChild reruns this same test in a child process with this case name set, and only the
  // child takes this branch.
  if (testing::childCase() == "listing after the exit") {
    auto manager = make();
    auto hold = latch();
    server.on("GET", "/held", [hold](const LoopbackRequest&, LoopbackResponse& r) { hold->wait(); });
    auto held = manager->GET(server.url("/held"), nullptr, nullptr, nullptr);
    // Ends the threads before listing, so the listing below runs after the exit.
    core::endExitProducers(0.6);
    // _Exit ends the child at once, without destructors or cleanups. Its status is 0 only if the
    // listing is exactly the held task.
    std::_Exit(manager->tasks() == std::vector<ns::URLSessionTaskRef>{held} ? 0 : 1);
  }
  EXPECT_EQ(testing::runCaseInChild("HTTPSessionManager.ListingTasksAfterTheExitGivesTheSessionsTasks",
                                    "listing after the exit"),
            0);
}

TEST_F(HTTPSessionManager, AResponseSerializerSetWhileATaskRunsDecodesIt) {
  auto manager = make();
  auto hold = latch();
  server.on("GET", "/held", [hold](const LoopbackRequest&, LoopbackResponse& r) {
    hold->wait();
    r.setJSON(ns::Dictionary{{"ok", true}});
  });
  auto outcome = std::make_shared<Outcome>();
  manager->GET(server.url("/held"), nullptr, onSuccess(outcome), onFailure(outcome));
  // Waiting until the server holds the request makes sure the serializer is swapped while the task
  // runs, not before it starts.
  ASSERT_TRUE(server.waitForRequests(1));
  // The plain HTTP serializer hands back raw data instead of parsed JSON.
  manager->setResponseSerializer(SDPHTTPResponseSerializer::serializer());
  hold->release();
  ASSERT_TRUE(pumpUntil([&] { return outcome->done(); }));
  // Raw data, not a dictionary, shows the serializer is read when the task completes rather than
  // when it was made.
  ASSERT_TRUE(outcome->object.isData());
  EXPECT_EQ(text(*outcome->object.bytes()), "{\"ok\":true}");
}

// An XML answer read through the XML answer serializer: a 64 KB document whose DTD gives an
// attribute a 16 KB default, then 12,000 empty elements of that kind, would be heard as 190 MB. Its
// reader refuses it; what the delegate hears stays a small multiple of the answer.
TEST_F(HTTPSessionManager, AnXMLAnswerWhoseDTDRepeatsADefaultIsRefusedByItsReader) {
  // The header is 34 + 16,384 + 7 = 16,425 bytes, and every x element that follows gets the 16 KB
  // default attribute.
  std::string document = "<!DOCTYPE r [<!ATTLIST x a CDATA \"" + std::string(16 * 1024, 'd') + "\">]><r>";
  while (document.size() < 64 * 1024 - 8) document += "<x/>";
  document += "</r>";
  server.on("GET", "/defaults.xml", LoopbackServer::text(document, "text/xml"));
  auto manager = make();
  // This serializer's success object is an unparsed XML parser over the answer data.
  manager->setResponseSerializer(SDPXMLParserResponseSerializer::serializer());
  auto outcome = std::make_shared<Outcome>();
  manager->GET(server.url("/defaults.xml"), nullptr, onSuccess(outcome), onFailure(outcome));
  ASSERT_TRUE(pumpUntil([&] { return outcome->done(); }));
  ASSERT_EQ(outcome->successes, 1) << (outcome->error ? outcome->error->localizedDescription() : "");
  auto parser = outcome->object.as<ns::XMLParser>();
  ASSERT_TRUE(parser);
  ASSERT_EQ(parser->data().size(), document.size());

  // Adds up the bytes of each element name and each attribute key and value handed to the
  // delegate, which is the size of what the delegate heard.
  struct Heard : ns::XMLParserDelegate {
    std::size_t bytes = 0;
    void parserDidStartElement(ns::XMLParser&, const std::string& name, const std::string&, const std::string&,
                               const ns::Dictionary& attributes) override {
      bytes += name.size();
      for (const auto& [key, value] : attributes) bytes += key.str().size() + value.str().size();
    }
  };
  auto heard = std::make_shared<Heard>();
  parser->setDelegate(heard);
  // parse() returns false because the reader refuses the document instead of expanding the
  // defaults.
  EXPECT_FALSE(parser->parse());
  // Four times 65,533 is about 262 KB, far below the 201 million bytes full expansion would hand
  // over.
  EXPECT_LE(heard->bytes, 4 * document.size());
  ASSERT_TRUE(parser->parserError());
  EXPECT_EQ(parser->parserError()->localizedDescription(), "The document type declaration gives attributes default values.");
}

TEST_F(HTTPSessionManager, MultipartPostsStreamTheirParts) {
  auto manager = make();
  // Answers with each part's name, file name, type and text, plus the Content-Length the client
  // sent.
  server.on("POST", "/upload", [](const LoopbackRequest& req, LoopbackResponse& r) {
    ns::Array parts;
    for (const auto& p : req.parts)
      parts.addObject(ns::Dictionary{{"name", p.name}, {"file", p.filename}, {"type", p.contentType}, {"text", p.text()}});
    r.setJSON(ns::Dictionary{{"parts", parts}, {"length", req.header("Content-Length")}});
  });
  auto outcome = std::make_shared<Outcome>();
  std::vector<double> fractions;
  // The parameters become the first part; the block then appends the file part after them.
  manager->POST(
      server.url("/upload"), ns::Dictionary{{"user", "ann"}},
      [](SDPMultipartFormData& form) { form.appendPartWithFileData(bytes("PNGDATA"), "avatar", "a.png", "image/png"); },
      [&](const ns::ProgressRef& p) { fractions.push_back(p->fractionCompleted()); }, onSuccess(outcome),
      onFailure(outcome));
  ASSERT_TRUE(pumpUntil([&] { return outcome->done(); }));
  ASSERT_EQ(outcome->successes, 1) << (outcome->error ? outcome->error->description() : "");
  auto parts = outcome->object["parts"];
  ASSERT_EQ(parts.array()->count(), 2u);
  EXPECT_EQ(parts.at(0)["name"].str(), "user");
  EXPECT_EQ(parts.at(0)["text"].str(), "ann");
  EXPECT_EQ(parts.at(1)["file"].str(), "a.png");
  EXPECT_EQ(parts.at(1)["type"].str(), "image/png");
  EXPECT_EQ(parts.at(1)["text"].str(), "PNGDATA");
  // At least one progress report arrives, and the last one is complete.
  ASSERT_FALSE(fractions.empty());
  EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

TEST_F(HTTPSessionManager, DownloadsMoveToTheirDestination) {
  auto manager = make();
  server.on("GET", "/file", LoopbackServer::text(std::string(10000, 'd'), "application/octet-stream"));
  // The destination sits in the sandbox's documents directory, outside the download's temporary
  // location.
  std::string destination = ns::Sandbox::documentsDirectory() + "/file.bin";
  std::atomic<bool> done{false};
  ns::Value object;
  ns::ErrorRef failure;
  ns::Notification completion;
  auto& center = ns::NotificationCenter::defaultCenter();
  // The completion notification is observed as well, to read its asset path key.
  auto token = center.addObserverForName(SDPNetworkingTaskDidCompleteNotification, nullptr, nullptr,
                                         [&](const ns::Notification& n) { completion = n; });
  cleanups.push_back([&center, token] { center.removeObserver(token.get()); });
  // The destination block gets the temporary file and the response and returns the URL the file is
  // moved to.
  auto task = manager->downloadTaskWithRequest(
      ns::URLRequest::requestWithURL(ns::URL::URLWithString(server.url("/file"))), nullptr,
      [&](const ns::URLRef& temporary, const ns::URLResponseRef& response) {
        EXPECT_TRUE(std::dynamic_pointer_cast<ns::HTTPURLResponse>(response));
        return ns::URL::fileURLWithPath(destination);
      },
      [&](const ns::URLResponseRef&, const ns::Value& o, const ns::ErrorRef& e) {
        object = o;
        failure = e;
        done = true;
      });
  // The returned download task is resumed here by the test.
  task->resume();
  // Waits for both the completion handler and the notification, since either can land first.
  ASSERT_TRUE(pumpUntil([&] { return done && completion.object; }));
  EXPECT_FALSE(failure);
  ASSERT_TRUE(object.as<ns::URL>());
  EXPECT_EQ(object.as<ns::URL>()->path(), destination);
  EXPECT_EQ(ns::FileManager::defaultManager()->contentsAtPath(destination)->size(), 10000u);
  // For a download, the notification's asset path is the destination the file was moved to.
  EXPECT_EQ(completion.userInfo[SDPNetworkingTaskDidCompleteAssetPathKey].as<ns::URL>()->path(), destination);
}

TEST_F(HTTPSessionManager, HooksDecideWhereTheyAreSet) {
  auto manager = make();
  // The hooks not set yet are not claimed. Task completion is always answered, since the manager
  // needs it to finish its own tasks.
  EXPECT_FALSE(manager->respondsToSelector(ns::URLSessionSelector::DataTaskDidReceiveResponse));
  EXPECT_FALSE(manager->respondsToSelector(ns::URLSessionSelector::TaskWillPerformHTTPRedirection));
  EXPECT_TRUE(manager->respondsToSelector(ns::URLSessionSelector::TaskDidComplete));

  server.on("GET", "/old", [](const LoopbackRequest&, LoopbackResponse& r) { r.redirect("/echo", 302); });
  // A redirect hook that returns nullptr refuses the redirect, and setting it makes the manager
  // claim the selector.
  manager->setTaskWillPerformHTTPRedirectionBlock(
      [](ns::URLSession&, ns::URLSessionTask&, const ns::URLResponseRef&, const ns::URLRequestRef&) { return nullptr; });
  EXPECT_TRUE(manager->respondsToSelector(ns::URLSessionSelector::TaskWillPerformHTTPRedirection));
  // The hook runs on the delegate queue.
  struct Completed {
    std::mutex mutex;
    std::vector<std::string> paths;
  };
  auto completed = std::make_shared<Completed>();
  manager->setTaskDidCompleteBlock([completed](ns::URLSession&, ns::URLSessionTask& task, const ns::ErrorRef&) {
    std::lock_guard lock(completed->mutex);
    completed->paths.push_back(task.currentRequest()->URL()->path());
  });
  // Even with raw data accepted, a 302 status still fails.
  manager->setResponseSerializer(SDPHTTPResponseSerializer::serializer());
  auto outcome = std::make_shared<Outcome>();
  auto task = manager->GET(server.url("/old"), nullptr, onSuccess(outcome), onFailure(outcome));
  ASSERT_TRUE(pumpUntil([&] { return outcome->done(); }));
  // The redirect was not followed: the 302 itself is the (unacceptable) answer.
  EXPECT_EQ(outcome->error->code(), -1011);
  // The task's final response is the 302 itself.
  EXPECT_EQ(std::dynamic_pointer_cast<ns::HTTPURLResponse>(task->response())->statusCode(), 302);
  EXPECT_EQ(server.requestsFor("/echo").size(), 0u);
  ASSERT_TRUE(pumpUntil([&] {
    std::lock_guard lock(completed->mutex);
    return !completed->paths.empty();
  }));
  std::lock_guard lock(completed->mutex);
  // The current request never moved on from the original path.
  EXPECT_EQ(completed->paths, (std::vector<std::string>{"/old"}));
}

// The request serializer's default fields (its Basic authorization among them) go on every
// request the manager makes, and stay with their origin when an answer sends the request to
// another one (another host name and port); a form body does not go there either.
TEST_F(HTTPSessionManager, TheSerializersCredentialsStayWithTheirOriginOnARedirect) {
  // A second server at another origin, which answers with an empty JSON object.
  testing::OtherOriginLanding landing(LoopbackServer::Scheme::HTTP, LoopbackServer::jsonText("{}"));
  ASSERT_TRUE(landing.started());
  auto manager = make();
  // Header fields set by hand on the serializer, on top of the Basic authorization set next.
  for (const auto& [name, value] : testing::handSetCredentials()) manager->requestSerializer()->setValue(value, name);
  manager->requestSerializer()->setAuthorizationHeaderFieldWithUsername("me", "pw");
  for (const char* method : {"GET", "POST"})
    for (int status : testing::kRedirectStatuses) {
      SCOPED_TRACE(std::string(method) + " " + std::to_string(status));
      landing.clearLog();
      server.clearLog();
      // Each pass sends /hop to the other origin under a different host name, with one of the
      // redirect statuses.
      server.on("*", "/hop", landing.redirectHere("/landed", status, "localhost"));
      auto outcome = std::make_shared<Outcome>();
      const ns::Value parameters = ns::Dictionary{{"a", "1"}};
      if (std::string(method) == "GET")
        manager->GET(server.url("/hop"), parameters, onSuccess(outcome), onFailure(outcome));
      else
        manager->POST(server.url("/hop"), parameters, onSuccess(outcome), onFailure(outcome));
      ASSERT_TRUE(pumpUntil([&] { return outcome->done(); }));
      ASSERT_EQ(server.requestsFor("/hop").size(), 1u);
      // The first request carries the serializer's authorization.
      EXPECT_EQ(server.requestsFor("/hop")[0].header("Authorization"), "Basic bWU6cHc=");
      auto landed = landing.requests();
      // A POST is followed only on 302; with any other redirect status the redirect itself becomes
      // the answer.
      if (std::string(method) == "POST" && status != 302) {
        // Not followed: the redirect is the answer, and not one the serializer accepts.
        EXPECT_TRUE(landed.empty());
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->code(), -1011);
        continue;
      }
      EXPECT_EQ(outcome->successes, 1);
      ASSERT_EQ(landed.size(), 1u);
      // What lands is a GET with no body, so the form body stayed with the first origin.
      EXPECT_EQ(landed[0].method, "GET");
      EXPECT_TRUE(landed[0].body.empty());
      // None of the credentials set on the serializer reached the other origin.
      EXPECT_EQ(testing::credentialsHeard(landed[0]), "");
    }
}

TEST_F(HTTPSessionManager, PasswordChallengesWithoutAHookGetTheServersRefusal) {
  server.on("GET", "/basic", [](const LoopbackRequest&, LoopbackResponse& r) {
    r.status = 401;
    r.setHeader("WWW-Authenticate", "Basic realm=\"api\"");
    r.setJSONText("{\"need\":\"password\"}");
  });
  auto manager = make();
  auto outcome = std::make_shared<Outcome>();
  manager->GET(server.url("/basic"), nullptr, onSuccess(outcome), onFailure(outcome));
  ASSERT_TRUE(pumpUntil([&] { return outcome->done(); }));
  // With no hook the challenge is not answered, so the 401 itself is the answer and fails like the
  // 404.
  EXPECT_EQ(outcome->error->code(), -1011);

  // With the task-level hook the credential goes out.
  server.on("GET", "/basic", [](const LoopbackRequest& req, LoopbackResponse& r) {
    if (req.header("Authorization") == "Basic dTpw") return r.setJSONText("{\"in\":true}");
    r.status = 401;
    r.setHeader("WWW-Authenticate", "Basic realm=\"api\"");
  });
  // The hook answers every challenge with a credential of no persistence, which is not kept for
  // later requests.
  manager->setTaskDidReceiveAuthenticationChallengeBlock(
      [](ns::URLSession&, ns::URLSessionTask&, const ns::URLAuthenticationChallengeRef&, ns::URLCredentialRef& credential) {
        credential = ns::URLCredential::credentialWithUser("u", "p", ns::NSURLCredentialPersistenceNone);
        return ns::NSURLSessionAuthChallengeUseCredential;
      });
  auto second = std::make_shared<Outcome>();
  manager->GET(server.url("/basic"), nullptr, onSuccess(second), onFailure(second));
  ASSERT_TRUE(pumpUntil([&] { return second->done(); }));
  EXPECT_EQ(second->successes, 1);
}

TEST_F(HTTPSessionManager, InvalidatingCancelsRunningTasks) {
  // Made directly rather than through make(), because make()'s cleanup would keep a strong
  // reference and the test checks at the end that the manager is freed.
  auto manager = SDPHTTPSessionManager::manager();
  auto hold = latch();
  server.on("GET", "/held", [hold](const LoopbackRequest&, LoopbackResponse& r) {
    hold->wait();
    r.setJSON(ns::Dictionary{{"ok", true}});
  });
  // Atomic because the observer runs on the delegate queue while the main thread polls.
  auto invalidated = std::make_shared<std::atomic<bool>>(false);  // posted on the delegate queue
  auto& center = ns::NotificationCenter::defaultCenter();
  // The observer is scoped to this manager's session object, so invalidations of other sessions
  // are ignored.
  auto token = center.addObserverForName(SDPURLSessionDidInvalidateNotification, manager->session().get(), nullptr,
                                         [invalidated](const ns::Notification&) { *invalidated = true; });
  cleanups.push_back([&center, token] { center.removeObserver(token.get()); });
  auto outcome = std::make_shared<Outcome>();
  manager->GET(server.url("/held"), nullptr, onSuccess(outcome), onFailure(outcome));
  // Waiting for the request at the server means the task is running when the session is
  // invalidated.
  ASSERT_TRUE(server.waitForRequests(1));
  manager->invalidateSessionCancelingTasks(true);
  ASSERT_TRUE(pumpUntil([&] { return outcome->done() && invalidated->load(); }));
  EXPECT_EQ(outcome->error->code(), ns::NSURLErrorCancelled);
  // The session let its delegate go: the manager is now owned by this test alone.
  std::weak_ptr<SDPHTTPSessionManager> weak = manager;
  // Once invalidation has finished, the session drops its delegate, which is the manager.
  ASSERT_TRUE(pumpUntil([&] { return !manager->session()->delegate(); }));
  // Drops the test's own Outcome, along with the task it holds.
  outcome.reset();
  manager.reset();
  // Expiry shows that nothing else, neither the session nor a block, still holds the manager.
  EXPECT_TRUE(pumpUntil([&] { return weak.expired(); }));
}

TEST_F(HTTPSessionManager, ArchivesAndCopiesCarryTheBaseURLSerializersAndPolicy) {
  auto manager = make(server.baseURL() + "/v1");
  manager->setRequestSerializer(SDPJSONRequestSerializer::serializer());
  manager->requestSerializer()->setValue("on", "X-Archived");
  // Public-key pinning with no certificates supplied, which is enough to check that the mode
  // survives archiving and copying.
  auto policy = SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningModePublicKey, std::nullopt);
  manager->setSecurityPolicy(policy);

  ns::ErrorRef error;
  auto data =
      ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::static_pointer_cast<objc::Object>(manager)), &error);
  ASSERT_TRUE(data) << (error ? error->description() : "");
  // Only the listed classes may be decoded; .as<> yields null if the root is not a session
  // manager.
  auto back = ns::KeyedUnarchiver::unarchivedObjectOfClasses(
                  {"SDPHTTPSessionManager", "NSURLSessionConfiguration", "SDPHTTPRequestSerializer",
                   "SDPHTTPResponseSerializer", "SDPSecurityPolicy", "NSDictionary", "NSArray", "NSString", "NSNumber",
                   "NSData"},
                  *data, &error)
                  .as<SDPHTTPSessionManager>();
  ASSERT_TRUE(back) << (error ? error->description() : "");
  cleanups.push_back([back] { back->invalidateSessionCancelingTasks(true); });
  // These are set after archiving, so only the copy is checked for them below.
  manager->setMaximumAnswerLength(12345);
  manager->setRefusesInsecureRedirects(true);
  auto copy = std::dynamic_pointer_cast<SDPHTTPSessionManager>(manager->copyWithZone());
  ASSERT_TRUE(copy);
  cleanups.push_back([copy] { copy->invalidateSessionCancelingTasks(true); });
  // A copy reads answers within the same limits.
  EXPECT_EQ(copy->maximumAnswerLength(), 12345);
  EXPECT_TRUE(copy->refusesInsecureRedirects());
  // The archive and the copy both keep the base URL with its slash, both serializers, the custom
  // header and the policy, and each gets its own new session.
  for (const auto& m : {back, copy}) {
    EXPECT_EQ(m->baseURL()->absoluteString(), server.baseURL() + "/v1/");
    EXPECT_TRUE(std::dynamic_pointer_cast<SDPJSONRequestSerializer>(m->requestSerializer()));
    EXPECT_EQ(m->requestSerializer()->valueForHTTPHeaderField("X-Archived").value_or(""), "on");
    EXPECT_TRUE(std::dynamic_pointer_cast<SDPJSONResponseSerializer>(m->responseSerializer()));
    EXPECT_EQ(m->securityPolicy()->SSLPinningMode(), SDPSSLPinningModePublicKey);
    EXPECT_NE(m->session(), manager->session());
  }
  // The copy's request serializer is a separate object, so changing one does not change the other.
  EXPECT_NE(copy->requestSerializer(), manager->requestSerializer());
  // The description starts with the class name and the object's address, and includes the base URL
  // followed by the session.
  EXPECT_EQ(manager->description().rfind("<SDPHTTPSessionManager: 0x", 0), 0u);
  EXPECT_NE(manager->description().find(", baseURL: " + server.baseURL() + "/v1/, session: "), std::string::npos);
}
