// The connection operation's life: start, notifications, cancellation, pause with a byte range
// and resume, the completion block, progress, redirects and password challenges, the
// operation queue, archiving and copying.
#include <gtest/gtest.h>

#include <regex>

#include "OperationTestSupport.h"
#include "platform/net/AnswerHead.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Operation.h"
#include "platform/net/URLError.h"
#include "support/platform/OtherOriginLanding.h"
#include "support/platform/PlainHttpLanding.h"

using paytest::bytes;
using paytest::NotificationLog;
using paytest::Outcome;
using paytest::text;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

namespace {

// Fixture with three routes: /hello (five bytes of UTF-8 text), /slow (answers only after a long
// delay) and /big. It also keeps a log of the start and finish notifications each operation posts.
class ConnectionOperationTest : public paytest::OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    server.on("GET", "/hello", LoopbackServer::text("hello", "text/plain; charset=utf-8"));
    server.on("GET", "/slow", [](const LoopbackRequest&, LoopbackResponse& r) {
      r.delay = 30;  // cut short when the server stops
      r.setText("late");
    });
    // 1,500 bytes with an entity tag: the first 1,000 arrive at once, the rest never unless a
    // range asks for them.
    server.on("GET", "/big", [this](const LoopbackRequest& req, LoopbackResponse& r) {
      // The entity tag lets a resumed request send If-Range, so the server can tell the range
      // still refers to the same content.
      r.setHeader("ETag", "\"v1\"");
      if (req.hasHeader("Range")) {
        // The server answers the range itself (206 with the bytes asked for).
        r.setBody(big, "application/octet-stream");
        return;
      }
      // Without a range, the body goes out in two chunks with a pause between them. That pause
      // lets a test stop the load after exactly 1,000 bytes.
      r.contentType = "application/octet-stream";
      r.chunks = {ns::Bytes(big.begin(), big.begin() + 1000), ns::Bytes(big.begin() + 1000, big.end())};
      r.chunkPause = 30;
    });
  }

  // The bytes cycle through 'a' to 'z' by index modulo 26, so byte 1000 is 'a' + 1000 % 26 = 'a' +
  // 12 = 'm'. A resume that starts at the wrong offset shows up in the final comparison.
  ns::Bytes big = [] {
    ns::Bytes b(1500);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>('a' + i % 26);
    return b;
  }();
  NotificationLog notifications;
};

// An operation whose archive carries a request or an answer made by the test, as a file from
// elsewhere could.
class ForgedArchiveOperation : public APHTTPRequestOperation {
 public:
  using APHTTPRequestOperation::APHTTPRequestOperation;
  // The base encoding is written first, then the forged values go under the same keys, "request"
  // and "response". The archive therefore carries the test's dictionaries in place of the real
  // objects, and the reading test below depends on this.
  void encodeWithCoder(ns::KeyedArchiver& coder) const override {
    APHTTPRequestOperation::encodeWithCoder(coder);
    if (!forgedRequest.isNil()) coder.encodeObject(forgedRequest, "request");
    if (!forgedResponse.isNil()) coder.encodeObject(forgedResponse, "response");
  }
  // Both stay nil unless a test sets them, and nil leaves the base class's encoding untouched.
  ns::Value forgedRequest, forgedResponse;
};

}  // namespace

// The state observer sees isExecuting twice, on entering and on leaving, then isFinished. The
// completion runs once on the main thread, and the start and finish notifications are also posted
// there.
TEST_F(ConnectionOperationTest, RunsToTheEndAndTellsTheMainThread) {
  auto op = std::make_shared<APHTTPRequestOperation>(requestFor("/hello"));
  EXPECT_TRUE(op->isReady());
  EXPECT_TRUE(op->isConcurrent());
  EXPECT_EQ(op->state(), APOperationReadyState);
  std::vector<std::string> baseKeys;
  op->addStateObserver([&](const std::string& key) { baseKeys.push_back(key); });

  auto outcome = run(op);
  EXPECT_TRUE(outcome->succeeded);
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_TRUE(outcome->onMain);
  EXPECT_EQ(text(*outcome->data), "hello");
  EXPECT_TRUE(op->isFinished());
  EXPECT_FALSE(op->isExecuting());
  EXPECT_EQ(op->responseString().value_or(""), "hello");
  EXPECT_EQ(op->totalBytesRead(), 5);
  // Pumping once more delivers notifications still queued on the main loop before the log is read.
  app.pump();
  EXPECT_EQ(notifications.of(op), (std::vector<std::string>{"start", "finish"}));
  EXPECT_TRUE(notifications.allOnMain());
  EXPECT_EQ(baseKeys, (std::vector<std::string>{"isExecuting", "isExecuting", "isFinished"}));

  // A finished operation never starts again.
  op->start();
  // Neither start nor resume on a finished operation sends anything; the server logs only one
  // /hello request.
  op->resume();
  EXPECT_TRUE(op->isFinished());
  EXPECT_EQ(server.requestsFor("/hello").size(), 1u);

  // The description gives the class and address, the state's key name, the cancelled flag as
  // YES/NO, the request and the response. Addresses and the port vary between runs, hence the
  // pattern.
  std::string description = op->description();
  EXPECT_TRUE(std::regex_match(description,
                               std::regex("<APHTTPRequestOperation: 0x[0-9a-f]+, state: isFinished, cancelled: NO "
                                          "request: <NSMutableURLRequest: 0x[0-9a-f]+> \\{ URL: https://127.0.0.1:[0-9]+/hello \\}, "
                                          "response: <NSHTTPURLResponse: [\\s\\S]*>")))
      << description;
}

// The connection operation here uses only the generic completion block, which must fire exactly
// once.
TEST_F(ConnectionOperationTest, TheCompletionBlockRunsOnceAndIsThenCleared) {
  auto op = std::make_shared<APURLConnectionOperation>(requestFor("/hello"));
  std::atomic<int> runs{0};
  op->setCompletionBlock([&] { runs++; });
  op->start();
  ASSERT_TRUE(app.pumpUntil([&] { return runs.load() == 1; }));
  // This second pump gives a retained block the chance to run again; the count staying at 1 shows
  // it was cleared.
  app.pump();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(text(*op->responseData()), "hello");
  EXPECT_FALSE(op->error());
}

// A cancelled operation still enters its start step. It posts start and finish and fails with
// NSURLErrorCancelled carrying the URL string, but never reaches the server.
TEST_F(ConnectionOperationTest, ACancelledOperationThatNeverStartedStillRunsItsStartStep) {
  auto op = std::make_shared<APHTTPRequestOperation>(requestFor("/hello"));
  auto outcome = std::make_shared<Outcome>();
  record(op, outcome);
  op->cancel();
  EXPECT_TRUE(op->isCancelled());
  // Cancelling leaves a never-started operation ready, so whoever starts it still gets it to
  // finish and report.
  EXPECT_TRUE(op->isReady());
  op->start();
  ASSERT_TRUE(app.pumpUntil([&] { return outcome->done; }));
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(outcome->error->domain(), ns::NSURLErrorDomain);
  EXPECT_EQ(outcome->error->code(), ns::NSURLErrorCancelled);
  EXPECT_EQ(outcome->error->userInfo()[ns::NSURLErrorFailingURLStringErrorKey].str(), server.url("/hello"));
  EXPECT_TRUE(op->isFinished());
  app.pump();
  EXPECT_EQ(notifications.of(op), (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(server.requestCount(), 0u);
  // A second cancel changes nothing.
  op->cancel();
  EXPECT_EQ(op->error()->code(), ns::NSURLErrorCancelled);
}

// The operation is cancelled after the server has the request. Because /slow never answered, there
// is no response afterwards.
TEST_F(ConnectionOperationTest, CancellingALoadInFlightFailsItWithTheCancellationError) {
  auto op = std::make_shared<APHTTPRequestOperation>(requestFor("/slow"));
  auto outcome = std::make_shared<Outcome>();
  record(op, outcome);
  op->start();
  // Waiting for the request to reach the server makes the cancel hit a load in flight, not a ready
  // operation.
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_TRUE(op->isExecuting());
  op->cancel();
  ASSERT_TRUE(app.pumpUntil([&] { return outcome->done; }));
  EXPECT_EQ(outcome->error->code(), ns::NSURLErrorCancelled);
  EXPECT_TRUE(op->isFinished());
  EXPECT_FALSE(op->response());
}

TEST_F(ConnectionOperationTest, ABackgroundTaskIsHeldFromTheCallUntilDiscardAndItsExpiryCancels) {
  // The count is taken first, so every check below counts only the tasks this test adds.
  const auto before = ui::backgroundTaskCount();

  // Held from the call, through the load and after it, until the operation is discarded.
  auto quick = std::make_shared<APHTTPRequestOperation>(requestFor("/hello"));
  int quickExpiries = 0;
  // The task begins at this call, before start; the count goes up at once.
  quick->setShouldExecuteAsBackgroundTaskWithExpirationHandler([&] { ++quickExpiries; });
  EXPECT_EQ(ui::backgroundTaskCount(), before + 1);
  const auto held = quick->backgroundTaskIdentifier();
  EXPECT_NE(held, ui::UIBackgroundTaskInvalid);
  // Asked again while one is held: still the one task.
  quick->setShouldExecuteAsBackgroundTaskWithExpirationHandler(nullptr);
  EXPECT_EQ(quick->backgroundTaskIdentifier(), held);
  EXPECT_EQ(ui::backgroundTaskCount(), before + 1);
  auto outcome = run(quick);
  EXPECT_TRUE(outcome->succeeded);
  EXPECT_TRUE(quick->isFinished());
  // The identifier and the task are kept after the operation finishes and are released only when
  // it is destroyed.
  EXPECT_EQ(quick->backgroundTaskIdentifier(), held);
  EXPECT_EQ(ui::backgroundTaskCount(), before + 1);
  std::weak_ptr<APHTTPRequestOperation> gone = quick;
  quick.reset();
  // The last reference may be dropped by work still pending on the main loop, so the count is
  // checked only once the weak pointer has expired.
  ASSERT_TRUE(app.pumpUntil([&] { return gone.expired(); }));
  EXPECT_EQ(ui::backgroundTaskCount(), before);

  // The application's time runs out mid-load: the handler runs, then the operation cancels.
  auto slow = std::make_shared<APHTTPRequestOperation>(requestFor("/slow"));
  auto slowOutcome = std::make_shared<Outcome>();
  record(slow, slowOutcome);
  // It starts true, so the check that follows proves the handler ran while the operation was not
  // yet cancelled.
  bool cancelledWhenTold = true;
  int expiries = 0, laterExpiries = 0;
  // The handler given when the task began is the one told; a second call while it is held
  // changes nothing.
  slow->setShouldExecuteAsBackgroundTaskWithExpirationHandler([&] {
    ++expiries;
    cancelledWhenTold = slow->isCancelled();
  });
  slow->setShouldExecuteAsBackgroundTaskWithExpirationHandler([&] { ++laterExpiries; });
  slow->start();
  // Two requests so far, /hello above and this /slow, so the load is in flight before the task
  // expires.
  ASSERT_TRUE(server.waitForRequests(2));
  EXPECT_NE(slow->backgroundTaskIdentifier(), ui::UIBackgroundTaskInvalid);
  EXPECT_EQ(ui::backgroundTaskCount(), before + 1);
  // On expiry, the handler given first runs and sees the operation not yet cancelled. Then the
  // operation cancels and ends its task, and the identifier becomes invalid.
  ui::expireBackgroundTasks();
  EXPECT_EQ(expiries, 1);
  EXPECT_EQ(laterExpiries, 0);
  EXPECT_FALSE(cancelledWhenTold);
  EXPECT_TRUE(slow->isCancelled());
  EXPECT_EQ(slow->backgroundTaskIdentifier(), ui::UIBackgroundTaskInvalid);
  EXPECT_EQ(ui::backgroundTaskCount(), before);
  ASSERT_TRUE(app.pumpUntil([&] { return slowOutcome->done; }));
  EXPECT_EQ(slowOutcome->error->code(), ns::NSURLErrorCancelled);
  // quick's handler never runs, because its task ended when quick was destroyed before the expiry.
  EXPECT_EQ(quickExpiries, 0);

  // Asked for while already loading, the task begins at once and outlives the operation's end.
  auto late = std::make_shared<APHTTPRequestOperation>(requestFor("/slow"));
  late->start();
  // Three requests so far, so this load is in flight when the task is asked for.
  ASSERT_TRUE(server.waitForRequests(3));
  late->setShouldExecuteAsBackgroundTaskWithExpirationHandler(nullptr);
  EXPECT_EQ(ui::backgroundTaskCount(), before + 1);
  late->cancel();
  ASSERT_TRUE(app.pumpUntil([&] { return late->isFinished(); }));
  // After the cancel finishes the operation, the task begun mid-load is still held; only
  // destruction releases it.
  EXPECT_EQ(ui::backgroundTaskCount(), before + 1);
  std::weak_ptr<APHTTPRequestOperation> lateGone = late;
  late.reset();
  ASSERT_TRUE(app.pumpUntil([&] { return lateGone.expired(); }));
  EXPECT_EQ(ui::backgroundTaskCount(), before);
}

// Pausing a ready operation sets Range to bytes=0-, with no If-Range because nothing was read and
// no tag is known. start then does nothing until resume, which sends that range.
TEST_F(ConnectionOperationTest, PausingAReadyOperationAsksForEverythingOnResume) {
  auto op = std::make_shared<APHTTPRequestOperation>(requestFor("/hello"));
  op->pause();
  EXPECT_TRUE(op->isPaused());
  EXPECT_EQ(op->request()->valueForHTTPHeaderField("Range").value_or(""), "bytes=0-");
  EXPECT_FALSE(op->request()->valueForHTTPHeaderField("If-Range"));
  op->start();  // a paused operation does not start
  EXPECT_TRUE(op->isPaused());
  app.pump();
  // A paused operation that never started posts no notifications.
  EXPECT_EQ(notifications.of(op), std::vector<std::string>{});

  auto outcome = std::make_shared<Outcome>();
  record(op, outcome);
  op->resume();
  ASSERT_TRUE(app.pumpUntil([&] { return outcome->done; }));
  EXPECT_TRUE(outcome->succeeded);
  EXPECT_EQ(server.lastRequest().header("Range"), "bytes=0-");
}

// The operation is paused after the first chunk. Range starts at the 1,000 bytes already read, and
// If-Range carries the tag from the first answer. Pausing posts finish, but the completion does
// not run.
TEST_F(ConnectionOperationTest, PausingMidwayResumesWithARangeAndTheEntityTag) {
  auto op = std::make_shared<APHTTPRequestOperation>(requestFor("/big"));
  std::vector<std::int64_t> totals;
  op->setDownloadProgressBlock([&](std::int64_t bytes, std::int64_t total, std::int64_t expected) {
    EXPECT_TRUE(ns::RunLoop::isMainThread());
    totals.push_back(total);
  });
  auto outcome = std::make_shared<Outcome>();
  record(op, outcome);
  op->start();
  // Stopping at exactly 1,000 works because the second chunk is held back by the route's chunk
  // pause.
  ASSERT_TRUE(app.pumpUntil([&] { return op->totalBytesRead() == 1000; }));

  op->pause();
  EXPECT_TRUE(op->isPaused());
  EXPECT_FALSE(op->isExecuting());
  EXPECT_EQ(op->request()->valueForHTTPHeaderField("Range").value_or(""), "bytes=1000-");
  EXPECT_EQ(op->request()->valueForHTTPHeaderField("If-Range").value_or(""), "\"v1\"");
  app.pump();
  EXPECT_EQ(notifications.of(op), (std::vector<std::string>{"start", "finish"}));
  EXPECT_FALSE(outcome->done);
  op->pause();  // pausing again changes nothing
  EXPECT_EQ(op->request()->valueForHTTPHeaderField("Range").value_or(""), "bytes=1000-");

  // On resume, the ranged answer's 500 bytes are appended to the 1,000 kept: 1,000 + 500 = 1,500,
  // and the whole data equals big.
  op->resume();
  ASSERT_TRUE(app.pumpUntil([&] { return outcome->done; }));
  ASSERT_TRUE(outcome->succeeded) << (outcome->error ? outcome->error->description() : "");
  EXPECT_EQ(*outcome->data, big);
  EXPECT_EQ(totals.back(), 1500);
  auto logged = server.requestsFor("/big");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].header("Range"), "bytes=1000-");
  EXPECT_EQ(logged[1].header("If-Range"), "\"v1\"");
  // The resumed load posts its own start and finish after the first pair.
  EXPECT_EQ(notifications.of(op), (std::vector<std::string>{"start", "finish", "start", "finish"}));
}

TEST_F(ConnectionOperationTest, ReportsUploadProgressAndFollowsRedirectsThroughItsBlock) {
  // /upload answers with the length of the body it received, so the reply proves how many bytes
  // arrived.
  server.on("POST", "/upload", [](const LoopbackRequest& req, LoopbackResponse& r) { r.setText(std::to_string(req.body.size())); });
  auto upload = requestFor("/upload", "POST");
  upload->setHTTPBody(ns::Bytes(5000, 'u'));
  auto op = std::make_shared<APHTTPRequestOperation>(upload);
  std::int64_t sent = 0, expected = 0;
  op->setUploadProgressBlock([&](std::int64_t, std::int64_t total, std::int64_t totalExpected) {
    EXPECT_TRUE(ns::RunLoop::isMainThread());
    sent = total;
    expected = totalExpected;
  });
  auto outcome = run(op);
  EXPECT_EQ(text(*outcome->data), "5000");
  // The last progress report may reach the main thread after the completion, so the loop is pumped
  // until it does.
  app.pumpUntil([&] { return sent == 5000; });
  EXPECT_EQ(sent, 5000);
  EXPECT_EQ(expected, 5000);

  // A body stream replaces the request by a copy that carries it.
  auto streamed = std::make_shared<APHTTPRequestOperation>(requestFor("/upload", "POST"));
  ns::URLRequestRef before = streamed->request();
  auto stream = ns::InputStream::inputStreamWithData(ns::Bytes(1234, 's'));
  streamed->setInputStream(stream);
  // setInputStream swaps in a copy of the request that carries the stream. The request taken
  // before is left without a stream.
  EXPECT_NE(streamed->request(), before);
  EXPECT_EQ(streamed->inputStream(), stream);
  EXPECT_FALSE(before->HTTPBodyStream());
  EXPECT_EQ(text(*run(streamed)->data), "1234");

  server.on("GET", "/old", [](const LoopbackRequest&, LoopbackResponse& r) { r.redirect("/hello"); });
  struct Case {
    bool follow;
    std::string body;
    long code;
  };
  for (const auto& c : {Case{true, "hello", 0}, Case{false, "", -1011}}) {
    auto redirected = std::make_shared<APHTTPRequestOperation>(requestFor("/old"));
    std::vector<std::string> seen;
    // The block is called first for the outgoing request, without a redirect response ("first"),
    // then for the redirect to /hello. Returning null declines the redirect.
    redirected->setRedirectResponseBlock([&seen, c](ns::URLConnection&, const ns::URLRequestRef& request,
                                                    const ns::URLResponseRef& redirectResponse) -> ns::URLRequestRef {
      seen.push_back(redirectResponse ? "redirect " + request->URL()->path() : "first");
      // Declining leaves the 302 as the final answer, which the status check rejects with -1011.
      return redirectResponse && !c.follow ? nullptr : request;
    });
    auto result = run(redirected);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "redirect /hello"})) << c.follow;
    if (c.follow) {
      EXPECT_EQ(text(*result->data), c.body);
    } else {
      ASSERT_TRUE(result->error);
      EXPECT_EQ(result->error->code(), c.code);  // the 302 itself became the answer
    }
  }
}

TEST_F(ConnectionOperationTest, AnswersPasswordChallengesWithItsCredential) {
  server.on("GET", "/private", [](const LoopbackRequest& req, LoopbackResponse& r) {
    if (req.header("Authorization") == "Basic bWU6cHc=") return r.setText("welcome");  // me:pw
    r.status = 401;
    r.setHeader("WWW-Authenticate", "Basic realm=\"api\"");
    r.setText("who are you");
  });
  struct Case {
    const char* password;
    std::string body;
    long failure;
  };
  // Three cases: the right password gets "welcome". No credential, or a wrong one, leaves the 401
  // as the answer, which fails with -1011.
  for (const auto& c : {Case{"pw", "welcome", 0}, Case{nullptr, "", -1011}, Case{"wrong", "", -1011}}) {
    auto op = std::make_shared<APHTTPRequestOperation>(requestFor("/private"));
    if (c.password)
      op->setCredential(ns::URLCredential::credentialWithUser("me", c.password, ns::NSURLCredentialPersistenceNone));
    auto outcome = run(op);
    if (!c.failure) {
      EXPECT_EQ(text(*outcome->data), c.body);
    } else {
      ASSERT_TRUE(outcome->error) << (c.password ? c.password : "none");
      EXPECT_EQ(outcome->error->code(), c.failure);
    }
  }

  // A challenge block replaces the built-in handling.
  auto op = std::make_shared<APHTTPRequestOperation>(requestFor("/private"));
  std::vector<std::string> methods;
  // The block also receives the server trust challenge of the HTTPS loopback server, which it
  // passes to default handling. Only the Basic challenge gets the credential.
  op->setWillSendRequestForAuthenticationChallengeBlock(
      [&](ns::URLConnection&, const ns::URLAuthenticationChallengeRef& challenge) {
        methods.push_back(challenge->protectionSpace()->authenticationMethod());
        if (challenge->protectionSpace()->authenticationMethod() == ns::NSURLAuthenticationMethodServerTrust)
          challenge->sender()->performDefaultHandling(*challenge);
        else
          challenge->sender()->useCredential(
              ns::URLCredential::credentialWithUser("me", "pw", ns::NSURLCredentialPersistenceNone), *challenge);
      });
  EXPECT_EQ(text(*run(op)->data), "welcome");
  EXPECT_EQ(methods, (std::vector<std::string>{ns::NSURLAuthenticationMethodServerTrust,
                                               ns::NSURLAuthenticationMethodHTTPBasic}));
}

// Four operations go on a queue: the second waits for the first, and the fourth is cancelled
// before it is added. The fourth fails as cancelled without sending anything, so the server sees
// three requests.
TEST_F(ConnectionOperationTest, RunsOnAnOperationQueue) {
  auto queue = std::make_shared<ns::OperationQueue>();
  std::vector<std::shared_ptr<APHTTPRequestOperation>> ops;
  std::vector<std::shared_ptr<Outcome>> outcomes;
  for (int i = 0; i < 4; ++i) {
    auto op = std::make_shared<APHTTPRequestOperation>(requestFor("/hello"));
    auto outcome = std::make_shared<Outcome>();
    record(op, outcome);
    ops.push_back(op);
    outcomes.push_back(outcome);
  }
  // One waits for another to finish first; one is cancelled before it runs.
  ops[1]->addDependency(ops[0]);
  ops[3]->cancel();
  for (auto& op : ops) queue->addOperation(op);
  ASSERT_TRUE(app.pumpUntil([&] {
    for (auto& o : outcomes)
      if (!o->done) return false;
    return true;
  }));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(outcomes[i]->succeeded) << i;
  EXPECT_EQ(outcomes[3]->error->code(), ns::NSURLErrorCancelled);
  // The queue drops operations after they finish, so the count reaches 0 only when all four are
  // done.
  ASSERT_TRUE(app.pumpUntil([&] { return queue->operationCount() == 0; }));
  EXPECT_EQ(server.requestsFor("/hello").size(), 3u);
}

// A copy keeps the class, the request, the invalid-certificate flag and the progress block. The
// pinning mode goes back to None, and the copy starts ready with no data and no bytes read.
TEST_F(ConnectionOperationTest, CopiesCarryTheRequestBlocksAndCertificateFlagOnly) {
  auto op = std::make_shared<APJSONRequestOperation>(requestFor("/hello"));
  int progressCalls = 0;
  op->setDownloadProgressBlock([&](std::int64_t, std::int64_t, std::int64_t) { progressCalls++; });
  op->setAllowsInvalidSSLCertificate(true);
  op->setSSLPinningMode(APSSLPinningModeCertificate);
  run(op);

  auto copy = op->copy();
  ASSERT_TRUE(std::dynamic_pointer_cast<APJSONRequestOperation>(copy));
  EXPECT_EQ(copy->className(), "APJSONRequestOperation");
  EXPECT_EQ(copy->request(), op->request());
  EXPECT_TRUE(copy->allowsInvalidSSLCertificate());
  EXPECT_EQ(copy->SSLPinningMode(), APSSLPinningModeNone);
  EXPECT_TRUE(copy->isReady());
  EXPECT_FALSE(copy->responseData());
  EXPECT_EQ(copy->totalBytesRead(), 0);
  int before = progressCalls;
  auto again = run(std::static_pointer_cast<APJSONRequestOperation>(copy));
  EXPECT_TRUE(again->succeeded);
  EXPECT_GT(progressCalls, before);  // the copy reports through the same block
}

TEST_F(ConnectionOperationTest, ArchivesAndRestoresAnOperation) {
  auto finished = std::make_shared<APHTTPRequestOperation>(requestFor("/hello"));
  run(finished);
  // The flag is set after the run, so the value that travels is the one held at archive time.
  finished->setAllowsInvalidSSLCertificate(true);
  ns::ErrorRef error;
  auto data = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(finished), &error);
  ASSERT_TRUE(data) << (error ? error->description() : "");

  ns::Value back = ns::KeyedUnarchiver::unarchivedObjectOfClass("APHTTPRequestOperation", *data, &error);
  auto restored = back.as<APHTTPRequestOperation>();
  ASSERT_TRUE(restored) << (error ? error->description() : "");
  // The state comes back before the cancelled flag, so a finished operation returns ready.
  EXPECT_TRUE(restored->isReady());
  EXPECT_EQ(restored->request()->URL()->absoluteString(), server.url("/hello"));
  EXPECT_EQ(restored->request()->HTTPMethod(), "GET");
  auto response = std::dynamic_pointer_cast<ns::HTTPURLResponse>(restored->response());
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode(), 200);
  EXPECT_EQ(response->MIMEType().value_or(""), "text/plain");
  EXPECT_EQ(text(*restored->responseData()), "hello");
  EXPECT_EQ(restored->totalBytesRead(), 5);
  EXPECT_TRUE(restored->allowsInvalidSSLCertificate());
  EXPECT_FALSE(restored->isCancelled());
  EXPECT_TRUE(restored->hasAcceptableStatusCode());

  // An executing operation is paused by archiving and stored as ready; its cancellation and
  // error travel too.
  auto running = std::make_shared<APHTTPRequestOperation>(requestFor("/slow"));
  running->start();
  // Two requests so far, the finished /hello and this /slow, so the archive is taken mid-load.
  ASSERT_TRUE(server.waitForRequests(2));
  // Archiving an executing operation pauses it. The restored copy is ready with Range bytes=0-,
  // because nothing had been read yet.
  data = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(running), &error);
  ASSERT_TRUE(data);
  EXPECT_TRUE(running->isPaused());
  auto resumed = ns::KeyedUnarchiver::unarchivedObjectOfClass("APHTTPRequestOperation", *data).as<APHTTPRequestOperation>();
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(resumed->isReady());
  EXPECT_EQ(resumed->request()->valueForHTTPHeaderField("Range").value_or(""), "bytes=0-");

  // The cancelled flag and the cancellation error both come back, yet the operation is restored as
  // ready.
  auto cancelled = std::make_shared<APHTTPRequestOperation>(requestFor("/hello"));
  cancelled->cancel();
  cancelled->start();
  ASSERT_TRUE(app.pumpUntil([&] { return cancelled->isFinished(); }));
  data = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(cancelled), &error);
  ASSERT_TRUE(data);
  auto restoredCancelled =
      ns::KeyedUnarchiver::unarchivedObjectOfClass("APHTTPRequestOperation", *data).as<APHTTPRequestOperation>();
  ASSERT_TRUE(restoredCancelled);
  EXPECT_TRUE(restoredCancelled->isCancelled());
  EXPECT_TRUE(restoredCancelled->isReady());
  ASSERT_TRUE(restoredCancelled->error());
  EXPECT_EQ(restoredCancelled->error()->code(), ns::NSURLErrorCancelled);
  EXPECT_EQ(restoredCancelled->error()->domain(), ns::NSURLErrorDomain);

  // Reading it back as another class is refused.
  EXPECT_TRUE(ns::KeyedUnarchiver::unarchivedObjectOfClass("APJSONRequestOperation", *data).isNil());
}

// stateKey maps the four states to their key names; any other value, here 7, gives the generic
// "state".
TEST(OperationStateKeys, NamesOfTheStates) {
  EXPECT_EQ(APURLConnectionOperation::stateKey(APOperationReadyState), "isReady");
  EXPECT_EQ(APURLConnectionOperation::stateKey(APOperationExecutingState), "isExecuting");
  EXPECT_EQ(APURLConnectionOperation::stateKey(APOperationFinishedState), "isFinished");
  EXPECT_EQ(APURLConnectionOperation::stateKey(APOperationPausedState), "isPaused");
  EXPECT_EQ(APURLConnectionOperation::stateKey(7), "state");
}

// The 1,000-byte answer fails with NSURLErrorDataLengthExceedsMaximum under a limit of 999 and
// passes at exactly 1,000, so an answer as long as the limit is allowed.
TEST_F(ConnectionOperationTest, TheAnswerLimitIsASettingAndHttpsIsNeverLeftForHttp) {
  server.on("GET", "/long", testing::LoopbackServer::text(std::string(1000, 'x')));
  auto limited = std::make_shared<APHTTPRequestOperation>(requestFor("/long"));
  limited->setMaximumAnswerLength(999);
  auto outcome = run(limited);
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(outcome->error->code(), ns::NSURLErrorDataLengthExceedsMaximum);
  auto enough = std::make_shared<APHTTPRequestOperation>(requestFor("/long"));
  enough->setMaximumAnswerLength(1000);
  EXPECT_TRUE(run(enough)->succeeded);

  // A redirect from HTTPS to plain HTTP fails with the secure-connection error, and the plain
  // server never receives a request.
  testing::PlainHttpLanding plain;
  ASSERT_TRUE(plain.started());
  server.on("GET", "/down", plain.redirectHere("/landing"));
  outcome = run(std::make_shared<APHTTPRequestOperation>(requestFor("/down")));
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(outcome->error->code(), ns::NSURLErrorAppTransportSecurityRequiresSecureConnection);
  EXPECT_EQ(plain.requestCount(), 0u);
}

// Fields set by hand on the payment client's requests stay with their origin when an answer sends
// the request to another one (another host name and port); a body does not go there either.
TEST_F(ConnectionOperationTest, FieldsSetByHandStayWithTheirOriginOnARedirect) {
  // The landing server is reached by the name localhost on another port, so each redirect crosses
  // to another origin.
  testing::OtherOriginLanding landing(LoopbackServer::Scheme::HTTPS);
  ASSERT_TRUE(landing.started());
  for (const char* method : {"GET", "POST"})
    for (int status : testing::kRedirectStatuses) {
      SCOPED_TRACE(std::string(method) + " " + std::to_string(status));
      landing.clearLog();
      server.on("*", "/hop", landing.redirectHere("/landed", status, "localhost"));
      auto request = requestFor("/hop", method);
      // Every hand-set credential field goes on the request before it is sent.
      for (const auto& [name, value] : testing::handSetCredentials()) request->setValue(value, name);
      if (std::string(method) == "POST") request->setHTTPBody(bytes("sealed"));
      auto outcome = run(std::make_shared<APHTTPRequestOperation>(request));
      auto landed = landing.requests();
      // For POST, only 302 is followed, as a GET without the body. The other statuses leave the
      // redirect as the answer.
      if (std::string(method) == "POST" && status != 302) {
        // Not followed: the redirect is the answer, and not one the operation accepts.
        EXPECT_TRUE(landed.empty());
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->code(), -1011);
        continue;
      }
      EXPECT_TRUE(outcome->succeeded);
      ASSERT_EQ(landed.size(), 1u);
      EXPECT_EQ(landed[0].method, "GET");
      // An empty result means none of the hand-set fields reached the other origin.
      EXPECT_EQ(testing::credentialsHeard(landed[0]), "");
    }
}

// Forged heads of various sizes are archived and read back. Up to AnswerHead::kMaxFields (256)
// fields, an answer or a request is read; 257 fields, or 5,000 fields with distinct or repeated
// names, make the whole operation come back null.
TEST_F(ConnectionOperationTest, AnArchivedHeadIsReadOnlyWithinTheNetworksLimits) {
  // Distinct names, and one name repeated: a head the archive could hold but no wire carries.
  auto head = [](std::size_t fields, bool distinct) {
    ns::Array list;
    for (std::size_t i = 0; i < fields; ++i)
      list.addObject(ns::Array{distinct ? "X-Field-" + std::to_string(i) : std::string("X-Same"), std::string("v")});
    return list;
  };
  struct Case {
    const char* name;
    bool request;
    std::size_t fields;
    bool distinct;
    bool read;
  } cases[] = {
      {"an answer of 256 fields", false, ns::AnswerHead::kMaxFields, true, true},
      {"an answer of 257 fields", false, ns::AnswerHead::kMaxFields + 1, true, false},
      {"an answer of 5,000 names", false, 5000, true, false},
      {"an answer of one name 5,000 times", false, 5000, false, false},
      {"a request of 256 fields", true, ns::AnswerHead::kMaxFields, true, true},
      {"a request of 5,000 names", true, 5000, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto op = std::make_shared<ForgedArchiveOperation>(requestFor("/hello"));
    // The forged dictionary gives the URL and the header list as name-value pairs; the branches
    // below add the method or the status.
    ns::Dictionary forged{{"URL", server.url("/hello")}, {"headers", head(c.fields, c.distinct)}};
    if (c.request) {
      forged.setObject("GET", "method");
      op->forgedRequest = ns::Value(forged);
    } else {
      forged.setObject(200, "statusCode");
      op->forgedResponse = ns::Value(forged);
    }
    ns::ErrorRef error;
    auto data = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(op), &error);
    ASSERT_TRUE(data) << (error ? error->description() : "");
    auto back = ns::KeyedUnarchiver::unarchivedObjectOfClass("APHTTPRequestOperation", *data).as<APHTTPRequestOperation>();
    // A refused head makes the whole operation come back null, not just the head.
    ASSERT_EQ(back != nullptr, c.read);
    if (!back) continue;
    if (c.request) {
      EXPECT_EQ(back->request()->headerFields().size(), c.fields);
    } else {
      auto response = std::dynamic_pointer_cast<ns::HTTPURLResponse>(back->response());
      ASSERT_TRUE(response);
      EXPECT_EQ(response->headerFields().size(), c.fields);
      // The lower-case name finds X-Field-255, the last of the 256 distinct names, so the lookup
      // ignores case and no field was dropped.
      EXPECT_EQ(response->valueForHTTPHeaderField("x-field-255").value_or(""), "v");
    }
  }
}
