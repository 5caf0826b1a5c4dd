// The URL request operation under every gateway call: its state table and announcements, the
// one shared network thread, cancellation, and where the answer body goes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RpcTestSupport.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/URLError.h"
#include "platform/net/URLResponse.h"
#include "rpc/APHTTPCookieStorage.h"
#include "rpc/DTRpcOperation.h"
#include "rpc/DTURLRequestOperation.h"
#include "support/platform/HostileAnswers.h"
#include "support/platform/OtherOriginLanding.h"
#include "support/platform/PlainHttpLanding.h"

using namespace rpctest;
using gatewaytest::GatewayAnswer;

namespace {

// Records where its hooks run and what the operation looked like then.
class ProbeOperation : public DTURLRequestOperation {
 public:
  using DTURLRequestOperation::DTURLRequestOperation;
  // Records the thread that runs the start hook before the base start runs, so a test can compare
  // start threads across operations.
  void didStart() override {
    startThread = std::this_thread::get_id();
    DTURLRequestOperation::didStart();
  }
  // Records what the finish hook saw before handing on to the base, so a test can check the order
  // between this hook and the move to finished.
  void didFinish() override {
    finishThread = std::this_thread::get_id();
    // The test expects false here, meaning this hook runs while the operation still reports it is
    // not finished.
    finishedWhenDidFinishRan = isFinished();
    // The test expects StateExecuting: the move to StateFinished comes only after this hook
    // returns.
    stateWhenDidFinishRan = state();
    DTURLRequestOperation::didFinish();
  }
  // Written on the thread that runs the operation, and read by the test only after
  // waitUntilFinished returns.
  std::thread::id startThread, finishThread;
  // Starts true, so the check that expects false passes only if the finish hook really ran and set
  // it.
  bool finishedWhenDidFinishRan = true;
  std::int32_t stateWhenDidFinishRan = 0;
};

// What an operation's observers heard. They hear the last change after the operation's waiters
// are let go (no lock of the operation is held then), so a test waits for the line it expects.
class Heard {
 public:
  void add(std::string line) {
    // Told under the lock: the waiter may end (and this go) as soon as it is let go.
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    // Wakes every waiter in until; each one rechecks whether the newest line is the one it wants.
    changed_.notify_all();
  }
  // The lines once `last` has been heard (a real-time guard against a hang).
  std::vector<std::string> until(const std::string& last) {
    std::unique_lock lock(mutex_);
    // The predicate looks only at the newest line. If that line never comes, the wait gives up
    // after 30 real seconds and returns what was heard, so the test fails on its comparison
    // instead of hanging.
    changed_.wait_for(lock, std::chrono::seconds(30),
                      [&] { return !lines_.empty() && lines_.back() == last; });
    // Returns a copy made under the lock, so the caller can read it while observers keep adding
    // lines.
    return lines_;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Tells whether another thread could take the operation's lock at this moment.
template <class Operation>
class LockProbe : public Operation {
 public:
  using Operation::Operation;
  // Tries the lock from a new thread, so a lock held by the calling thread (the one an observer
  // runs on) counts as taken. The join makes sure `free` is written before it is read.
  bool lockIsFree() {
    bool free = false;
    std::thread other([&] {
      free = this->lock_.try_lock();
      // Releases the lock at once if it was taken, so the probe leaves the operation's lock as it
      // found it.
      if (free) this->lock_.unlock();
    });
    other.join();
    return free;
  }
};

// A sink that never has room.
class FullStream : public ns::OutputStream {
 public:
  void open() override { status_ = ns::NSStreamStatusOpen; }
  void close() override { status_ = ns::NSStreamStatusClosed; }
  ns::StreamStatus streamStatus() const override { return status_; }
  ns::ErrorRef streamError() const override { return nullptr; }
  // Counts each call and accepts no bytes. The test expects no calls at all, so the operation
  // checks hasSpaceAvailable before it writes.
  long write(const std::uint8_t*, std::size_t) override {
    ++writes;
    return 0;
  }
  bool hasSpaceAvailable() const override { return false; }
  int writes = 0;

 private:
  // Starts not open; open and close move it, so the test can see that the operation closed the
  // stream when it finished.
  ns::StreamStatus status_ = ns::NSStreamStatusNotOpen;
};

class URLRequestOperationTest : public GatewayTest {
 protected:
  // Builds a form POST to the peer's gateway URL. With the default body and no answer set up for
  // rpc.raw, the peer replies with a resultStatus 1001 envelope, as the announcement test expects.
  ns::MutableURLRequestRef post(const std::string& body = "operationType=rpc.raw&requestData=[]") {
    auto r = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(peer.gatewayURL()));
    r->setHTTPMethod("POST");
    r->setValue("application/x-www-form-urlencoded", "Content-Type");
    r->setHTTPBody(ns::Bytes(body.begin(), body.end()));
    return r;
  }
  // Queues the operation and blocks the test thread until it finishes; the operation itself runs
  // on whatever thread it starts its connection on.
  void runToEnd(const std::shared_ptr<DTURLRequestOperation>& op) {
    queue->addOperation(op);
    op->waitUntilFinished();
  }
  // Stops the peer, then waits for every queued operation, so no operation outlives the peer and
  // queue this fixture owns.
  void TearDown() override {
    peer.stop();
    queue->waitUntilAllOperationsAreFinished();
    GatewayTest::TearDown();
  }
  // Each test gets its own queue, so waitUntilAllOperationsAreFinished in TearDown covers only
  // that test's operations.
  std::shared_ptr<ns::OperationQueue> queue = std::make_shared<ns::OperationQueue>();
};

}  // namespace

// Each row gives a source state, a target state, whether the operation is cancelled, and the
// expected answer. For example, Ready to Finished is valid only when cancelled, Finished goes
// nowhere, and Paused may only go back to Ready.
TEST(DTURLRequestOperationStates, TransitionTable) {
  using Op = DTURLRequestOperation;
  struct Case {
    std::int32_t from, to;
    bool cancelled, valid;
  } cases[] = {
      {Op::StateReady, Op::StateExecuting, false, true},  {Op::StateReady, Op::StatePaused, false, true},
      {Op::StateReady, Op::StateFinished, false, false},  {Op::StateReady, Op::StateFinished, true, true},
      {Op::StateReady, Op::StateReady, false, false},     {Op::StateExecuting, Op::StateFinished, false, true},
      {Op::StateExecuting, Op::StatePaused, false, true}, {Op::StateExecuting, Op::StateReady, false, false},
      {Op::StateFinished, Op::StateReady, false, false},  {Op::StateFinished, Op::StateExecuting, true, false},
      {Op::StateFinished, Op::StatePaused, false, false}, {Op::StatePaused, Op::StateReady, false, true},
      {Op::StatePaused, Op::StateExecuting, false, false}, {Op::StatePaused, Op::StateFinished, true, false},
      {Op::StateCreating, Op::StateFinished, false, true}, {7, Op::StatePaused, false, true},
  };
  // The streamed pair names the failing row, since the table has several rows with the same target
  // state.
  for (const auto& c : cases)
    EXPECT_EQ(Op::stateTransitionIsValid(c.from, c.to, c.cancelled), c.valid) << c.from << " -> " << c.to;
  struct Key {
    std::int32_t state;
    const char* keyPath;
  } keys[] = {{1, "isReady"}, {2, "isExecuting"}, {3, "isFinished"}, {-1, "isPaused"}, {0, "state"}, {9, "state"}};
  // 1, 2, 3 and -1 map to their own key paths; any other value, 0 and 9 among them, maps to the
  // generic "state".
  for (const auto& k : keys) EXPECT_EQ(Op::keyPathFromState(k.state), k.keyPath);
}

TEST(DTURLRequestOperationStates, InvalidChangesAreIgnoredSilently) {
  auto op = std::make_shared<DTURLRequestOperation>();
  EXPECT_EQ(op->state(), DTURLRequestOperation::StateReady);
  EXPECT_TRUE(op->isConcurrent());
  EXPECT_TRUE(op->isAsynchronous());
  std::vector<std::string> heard;
  // Records each announcement as "will" or "did" plus the key, so the order of notifications can
  // be compared whole.
  op->addKeyPathObserver([&](const std::string& key, bool prior) { heard.push_back((prior ? "will " : "did ") + key); });

  // Ready to Finished without a cancel is refused, and the refusal is silent: the state stays the
  // same and nobody is notified.
  op->setState(DTURLRequestOperation::StateFinished);  // not cancelled
  EXPECT_EQ(op->state(), DTURLRequestOperation::StateReady);
  EXPECT_TRUE(heard.empty());

  op->setState(DTURLRequestOperation::StatePaused);
  // A valid change announces as nested pairs: "will" for the new key, then "will" for the old one,
  // then "did" for the old, then "did" for the new.
  EXPECT_EQ(heard, (std::vector<std::string>{"will isPaused", "will isReady", "did isReady", "did isPaused"}));
  EXPECT_FALSE(op->isReady());
  heard.clear();
  op->setState(DTURLRequestOperation::StateExecuting);  // paused may only go back to ready
  EXPECT_EQ(op->state(), DTURLRequestOperation::StatePaused);
  EXPECT_TRUE(heard.empty());
  // Paused to Ready is the one way out of Paused, and isReady turns true again.
  op->setState(DTURLRequestOperation::StateReady);
  EXPECT_TRUE(op->isReady());
}

TEST_F(URLRequestOperationTest, AnnouncesEveryStateChangeAndFinishesAfterDidFinish) {
  auto op = std::make_shared<ProbeOperation>(post());
  Heard heard;
  op->addKeyPathObserver([&](const std::string& key, bool prior) { heard.add((prior ? "will " : "did ") + key); });
  runToEnd(op);
  EXPECT_EQ(op->state(), DTURLRequestOperation::StateFinished);
  EXPECT_FALSE(op->isExecuting());
  // Two nested pairs, Ready to Executing and then Executing to Finished. The last line is waited
  // for because it can arrive after waitUntilFinished has returned.
  EXPECT_EQ(heard.until("did isFinished"), (std::vector<std::string>{"will isExecuting", "will isReady", "did isReady", "did isExecuting",
                                             "will isFinished", "will isExecuting", "did isExecuting", "did isFinished"}));
  EXPECT_FALSE(op->finishedWhenDidFinishRan) << "observers of isFinished see the result already in place";
  EXPECT_EQ(op->stateWhenDidFinishRan, DTURLRequestOperation::StateExecuting);
  // With the default memory stream, responseString holds exactly the envelope the peer sent.
  EXPECT_EQ(op->responseString().value_or(""), peer.envelopeText(ns::Dictionary{{"resultStatus", 1001}, {"memo", "no such operation: rpc.raw"}}));
  // The byte count equals the size of the buffered body, so every byte read went to the memory
  // stream.
  EXPECT_EQ(op->totalBytesRead(), static_cast<std::int64_t>(op->responseData()->size()));
}

TEST_F(URLRequestOperationTest, AllConnectionsRunOnOneSharedNetworkThread) {
  auto shared = DTURLRequestOperation::URLRequestThread();
  // Each call returns the same thread handle.
  EXPECT_EQ(shared, DTURLRequestOperation::URLRequestThread());
  auto a = std::make_shared<ProbeOperation>(post());
  auto b = std::make_shared<ProbeOperation>(post());
  queue->addOperation(a);
  queue->addOperation(b);
  a->waitUntilFinished();
  b->waitUntilFinished();
  // Two operations queued together start on one thread, the shared one.
  EXPECT_EQ(a->startThread, b->startThread);
  EXPECT_EQ(a->finishThread, a->startThread) << "events and the finish run where the connection started";
  EXPECT_NE(a->startThread, std::this_thread::get_id());
  // The creating thread is recorded at construction, here the test thread, apart from the thread
  // the operation runs on.
  EXPECT_EQ(a->createdThread(), std::this_thread::get_id());

  // An operation given its own running thread uses that one.
  auto own = ns::Thread::runLoopThread("rpc-test-own");
  auto c = std::make_shared<ProbeOperation>(post());
  // Set before the operation is queued, so it starts on this thread instead of the shared one.
  c->setRunningThread(own);
  runToEnd(c);
  EXPECT_NE(c->startThread, a->startThread);
  EXPECT_FALSE(c->error());
}

TEST_F(URLRequestOperationTest, CancelEndsAStartedOperationWithMinus999AndLeavesAReadyOneAlone) {
  auto ready = std::make_shared<DTURLRequestOperation>(post());
  // Cancelling an operation that has not started changes nothing: it is not marked cancelled, it
  // stays Ready, and it has no error.
  ready->cancel();
  EXPECT_FALSE(ready->isCancelled());
  EXPECT_EQ(ready->state(), DTURLRequestOperation::StateReady);
  EXPECT_FALSE(ready->error());

  GatewayAnswer slow = GatewayAnswer::result("late");
  // The answer is held back for a long time so the cancel lands while the call is still waiting on
  // the peer.
  slow.delay = 30;
  peer.answer("rpc.raw", slow);
  auto running = std::make_shared<DTURLRequestOperation>(post());
  Heard heard;
  running->addKeyPathObserver([&](const std::string& key, bool prior) {
    if (key == "isCancelled" || key == "isFinished") heard.add((prior ? "will " : "did ") + key);
  });
  queue->addOperation(running);
  // Waits until the peer has actually received the call, so the cancel hits a running connection
  // rather than a ready operation.
  ASSERT_TRUE(peer.waitForCalls(1));
  running->cancel();
  running->waitUntilFinished();
  EXPECT_TRUE(running->isCancelled());
  EXPECT_EQ(running->state(), DTURLRequestOperation::StateFinished);
  ASSERT_TRUE(running->error());
  EXPECT_EQ(running->error()->code(), ns::NSURLErrorCancelled);
  // The cancellation error names the URL that was being fetched, here the gateway URL.
  EXPECT_EQ(running->error()->userInfo()[ns::NSURLErrorFailingURLStringErrorKey].str(), peer.gatewayURL());
  // A cancelled call keeps no response, because the delayed answer never arrived.
  EXPECT_FALSE(running->response());
  // Observers hear the last change after the waiters are let go: the test waits for it, so that
  // nothing it lent the observer is gone when it comes.
  std::vector<std::string> cancels;
  for (const auto& line : heard.until("did isFinished")) {
    if (line.ends_with("isCancelled")) cancels.push_back(line);
  }
  EXPECT_EQ(cancels, (std::vector<std::string>{"will isCancelled", "did isCancelled"}));
  running->cancel();  // finished: nothing more
}

TEST_F(URLRequestOperationTest, BodiesGoWhereTheStreamTakesThem) {
  // A stream without room takes nothing; the bytes are still counted.
  auto full = std::make_shared<FullStream>();
  // The stream given here takes the place of the default in-memory body.
  auto op = std::make_shared<DTURLRequestOperation>(post(), full);
  runToEnd(op);
  EXPECT_FALSE(op->error());
  EXPECT_FALSE(op->responseData()) << "only a memory stream yields the body";
  // The body was read and counted even though the stream accepted none of it.
  EXPECT_GT(op->totalBytesRead(), 0);
  EXPECT_EQ(full->writes, 0);
  EXPECT_EQ(full->streamStatus(), ns::NSStreamStatusClosed);

  // A file stream keeps it in the file.
  std::string path = ns::Sandbox::temporaryDirectory() + "/rpc-answer.json";
  // Passing false opens the file fresh instead of appending, so the size check below counts only
  // this answer.
  auto file = std::make_shared<DTURLRequestOperation>(post(), ns::OutputStream::outputStreamToFileAtPath(path, false));
  runToEnd(file);
  EXPECT_FALSE(file->responseData());
  std::ifstream in(path);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file holds exactly the bytes the operation counted.
  EXPECT_EQ(static_cast<std::int64_t>(written.size()), file->totalBytesRead());
  EXPECT_NE(written.find("resultStatus"), std::string::npos);
}

TEST_F(URLRequestOperationTest, GZipOnlyWhenAskedAndCookieFieldAlways) {
  // The body is over 300 bytes, so if it is not compressed, that is because of the setting and not
  // because the body is small.
  std::string big = "operationType=rpc.raw&requestData=" + std::string(300, 'z');
  auto plain = std::make_shared<DTURLRequestOperation>(post(big));
  runToEnd(plain);
  EXPECT_FALSE(peer.lastCall().gzip) << "without requestBodyGZip nothing is compressed";
  // value_or with a marker tells a missing Cookie field apart from an empty one; the request
  // always carries the field, even when it is empty.
  EXPECT_EQ(plain->request()->valueForHTTPHeaderField("Cookie").value_or("<absent>"), "");
  auto packed = std::make_shared<DTURLRequestOperation>(post(big));
  packed->setRequestBodyGZip(true);
  runToEnd(packed);
  EXPECT_TRUE(peer.lastCall().gzip);
  // With compression on, the operation marks the request's own body as gzip.
  EXPECT_EQ(packed->request()->valueForHTTPHeaderField("Content-Encoding").value_or(""), "gzip");
  // The peer decompresses the body and gets back the exact text that was sent.
  EXPECT_EQ(peer.lastCall().bodyText, big);
}

TEST_F(URLRequestOperationTest, AnOperationWithoutARequestFails) {
  auto bare = std::make_shared<DTURLRequestOperation>();
  runToEnd(bare);
  ASSERT_TRUE(bare->error());
  // With no request to send, the operation still runs to the end and finishes with
  // NSURLErrorBadURL instead of a response.
  EXPECT_EQ(bare->error()->code(), ns::NSURLErrorBadURL);
  EXPECT_FALSE(bare->responseString());
}

TEST_F(URLRequestOperationTest, TheAnswerLimitIsASettingAndHttpsIsNeverLeftForHttp) {
  peer.answerResult("rpc.raw", std::string(1000, 'r'));
  auto limited = std::make_shared<DTURLRequestOperation>(post());
  // The answer carries a 1000-character result against a limit of 100, so reading stops with the
  // length error.
  limited->setMaximumAnswerLength(100);
  runToEnd(limited);
  ASSERT_TRUE(limited->error());
  EXPECT_EQ(limited->error()->code(), ns::NSURLErrorDataLengthExceedsMaximum);

  testing::PlainHttpLanding plain;
  ASSERT_TRUE(plain.started());
  testing::LoopbackServer secure(testing::LoopbackServer::Scheme::HTTPS);
  // The HTTPS server answers every method and path with a redirect to the plain HTTP landing.
  secure.on("*", "*", plain.redirectHere("/mgw.htm"));
  ASSERT_TRUE(secure.start());
  auto request = post();
  request->setURL(ns::URL::URLWithString(secure.url("/mgw.htm")));
  auto downgraded = std::make_shared<DTURLRequestOperation>(request);
  runToEnd(downgraded);
  ASSERT_TRUE(downgraded->error());
  EXPECT_EQ(downgraded->error()->code(), ns::NSURLErrorAppTransportSecurityRequiresSecureConnection);
  // The landing never got a request, so the redirect was refused before anything went out over
  // plain HTTP.
  EXPECT_EQ(plain.requestCount(), 0u);
}

// An answer that sends a gateway call to another origin (here another host name and port) takes
// neither the gateway's own cookie nor the fields set on the call along: the call's jar gives the
// new address its own cookies; the form body goes on only as far as its origin (a 302 makes the
// call a GET without it; a 307 or 308 elsewhere is not followed, its answer is the call's).
TEST_F(URLRequestOperationTest, ARedirectToAnotherOriginTakesNeitherTheGatewaysCookieNorTheCallsFields) {
  testing::OtherOriginLanding landing;
  ASSERT_TRUE(landing.started());
  // Builds a cookie with value 1 and path "/" for one host name, so each jar entry matches only
  // its own host.
  auto cookie = [](const std::string& name, const std::string& domain) {
    return ns::HTTPCookie::cookieWithProperties(ns::Dictionary{{ns::NSHTTPCookieName, name},
                                                               {ns::NSHTTPCookieValue, "1"},
                                                               {ns::NSHTTPCookieDomain, domain},
                                                               {ns::NSHTTPCookiePath, "/"}});
  };
  APHTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(cookie("gwsession", "127.0.0.1"));
  // The landing is reached as localhost, so only this cookie belongs to it; the gateway's cookie
  // is held for 127.0.0.1.
  APHTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(cookie("elsewhere", "localhost"));
  for (int status : testing::kRedirectStatuses) {
    SCOPED_TRACE(status);
    landing.clearLog();
    // Both logs are cleared for each status, so the request counts below cover only this status's
    // run.
    peer.server().clearLog();
    peer.server().on("POST", "/hop", landing.redirectHere("/landed", status, "localhost"));
    auto request = post();
    request->setURL(ns::URL::URLWithString(peer.server().url("/hop")));
    for (const auto& [name, value] : testing::handSetCredentials())
      if (name != "Cookie") request->setValue(value, name);  // the transport sets its jar's own
    auto op = std::make_shared<DTURLRequestOperation>(request);
    runToEnd(op);
    EXPECT_FALSE(op->error());
    ASSERT_EQ(peer.server().requestsFor("/hop").size(), 1u);
    // The first hop carries only the gateway host's own cookie, taken from the jar.
    EXPECT_EQ(peer.server().requestsFor("/hop")[0].header("Cookie"), "gwsession=1;");
    auto landed = landing.requests();
    if (status == 302) {
      ASSERT_EQ(landed.size(), 1u);
      EXPECT_EQ(landed[0].method, "GET");
      EXPECT_TRUE(landed[0].body.empty());
      // After a 302 the landing gets a GET with no body, its own cookie, and none of the fields
      // that were set by hand on the call.
      EXPECT_EQ(landed[0].header("Cookie"), "elsewhere=1;");
      for (const auto& [name, value] : testing::handSetCredentials()) {
        if (name != "Cookie") { EXPECT_FALSE(landed[0].hasHeader(name)) << name; }
      }
      EXPECT_EQ(op->responseString().value_or(""), "landed");
    } else {
      // For the other redirect statuses, nothing reaches the landing, and the redirect answer
      // itself is the call's response, with its status.
      EXPECT_TRUE(landed.empty());
      auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(op->response());
      ASSERT_TRUE(http);
      EXPECT_EQ(http->statusCode(), status);
    }
  }
}

// Observers hear every change with the operation's lock free: one that takes a lock of its own,
// or asks the operation something from another thread, never waits on it (a finished transport
// call, a cancelled one, and a gateway call).
TEST_F(URLRequestOperationTest, ObserversHearEveryChangeWithTheOperationsLockFree) {
  struct Row {
    const char* name;
    bool cancelled;
    bool gatewayCall;
  };
  GatewayAnswer slow = GatewayAnswer::result("late");
  // The delay is used only on the cancelled row, to keep that call open until cancel comes.
  slow.delay = 10;
  for (const Row& row : {Row{"finished", false, false}, Row{"gateway call", false, true}, Row{"cancelled", true, false}}) {
    SCOPED_TRACE(row.name);
    // Clears the peer's record of calls, so waitForCalls(1) counts only this row's call.
    peer.clearCalls();
    if (row.cancelled) peer.answer("rpc.raw", slow);
    std::shared_ptr<DTURLRequestOperation> op;
    std::function<bool()> lockIsFree;
    if (row.gatewayCall) {
      auto call = std::make_shared<LockProbe<DTRpcOperation>>(ns::URL::URLWithString(peer.gatewayURL()),
                                                              method("rpc.raw"), std::nullopt);
      // The raw pointer stays valid because `op` keeps the object alive for the whole loop
      // iteration.
      lockIsFree = [raw = call.get()] { return raw->lockIsFree(); };
      op = call;
    } else {
      auto transport = std::make_shared<LockProbe<DTURLRequestOperation>>(post());
      lockIsFree = [raw = transport.get()] { return raw->lockIsFree(); };
      op = transport;
    }
    Heard heard, underLock;
    op->addKeyPathObserver([&](const std::string& key, bool prior) {
      const std::string line = (prior ? "will " : "did ") + key;
      // Probes the lock on every announcement; any line heard while another thread could not take
      // the lock goes into underLock.
      if (!lockIsFree()) underLock.add(line);
      heard.add(line);
    });
    queue->addOperation(op);
    if (row.cancelled) {
      ASSERT_TRUE(peer.waitForCalls(1));
      op->cancel();
    }
    op->waitUntilFinished();
    const auto lines = heard.until("did isFinished");
    // Eight lines are the two nested pairs from the announcement test; a cancelled run adds "will"
    // and "did" for isCancelled, making ten.
    EXPECT_EQ(lines.size(), row.cancelled ? 10u : 8u) << ::testing::PrintToString(lines);
    EXPECT_EQ(underLock.lines(), std::vector<std::string>{});
  }
}
