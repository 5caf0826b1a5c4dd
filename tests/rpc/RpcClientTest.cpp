// The RPC client against a loopback gateway: synchronous calls that return decoded results or
// raise the error table's exceptions, the configuration each road uses, interceptors,
// asynchronous calls answered on the main thread, cancelling by thread, and the failures that
// must stay errors of their call.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RpcTestSupport.h"
#include "platform/core/Log.h"
#include "platform/net/URLError.h"
#include "platform/security/Trust.h"
#include "rpc/DTJsonDecoder.h"
#include "rpc/DTRpcErrors.h"
#include "support/platform/DrippingAnswer.h"
#include "support/platform/HostileAnswers.h"
#include "support/platform/LoadingThread.h"
#include "support/platform/TestCertificates.h"

using namespace rpctest;
using gatewaytest::GatewayAnswer;

namespace {

// Runs a synchronous call and reports the exception it raised, if any.
struct Outcome {
  // Stays nil when the call raises, so tests check the exception first and read the result only on
  // success.
  ns::Value result;
  std::optional<DTRpcException> exception;
};

// Catches only DTRpcException, so any other exception escapes and fails the test. The parameters
// default to an empty array, and std::nullopt sends none.
Outcome call(DTRpcClient& client, const std::shared_ptr<DTRpcMethod>& m, std::optional<ns::Array> params = ns::Array{}) {
  Outcome o;
  try {
    // executeMethod blocks until the gateway answers or the call fails, so the Outcome is complete
    // when call returns.
    o.result = client.executeMethod(m, params);
  } catch (const DTRpcException& e) {
    o.exception = e;
  }
  return o;
}

// Gives the underlying error stored under kDTRpcErrorCauseError. The failure table compares it
// with nullptr to tell calls that carry a transport cause from those that carry none.
ns::ErrorRef causeOf(const DTRpcException& e) { return e.userInfo()[kDTRpcErrorCauseError].as<const ns::Error>(); }

// Records what it sees and can stop a call before it is sent.
class RecordingInterceptor : public DTRpcInterceptor {
 public:
  // log_ is a reference, so the vector passed in must outlive the interceptor. Several
  // interceptors can share one log, which shows the order in which the client calls them.
  RecordingInterceptor(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  std::shared_ptr<DTRpcOperation> beforeRpcOperation(const std::shared_ptr<DTRpcOperation>& op) override {
    log_.push_back(name_ + " before");
    seen = op;
    // Setting the cancelled URL error (-999) on the operation before it is sent stops the call
    // quietly. The later test expects no exception, a nil result, no gateway call and no new
    // connection.
    if (cancelBeforeSending) op->setError(ns::makeURLError(ns::NSURLErrorCancelled, nullptr));
    // When a replacement is set, the client continues with it instead of op, and interceptors
    // added later receive the replacement.
    return replacement ? replacement : op;
  }
  std::shared_ptr<DTRpcOperation> afterRpcOperation(const std::shared_ptr<DTRpcOperation>& op) override {
    log_.push_back(name_ + " after");
    return op;
  }
  // These fields are public so a test can steer the interceptor between calls and inspect what it
  // saw.
  bool cancelBeforeSending = false;
  std::shared_ptr<DTRpcOperation> replacement;
  // The last operation given to beforeRpcOperation. It lets a test read the request's timeout and
  // flags exactly as the client built them before sending.
  std::shared_ptr<DTRpcOperation> seen;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

}  // namespace

TEST_F(GatewayTest, SynchronousCallReturnsTheDecodedResult) {
  configure("rpc.profile");
  // answerResult wraps the dictionary in a success envelope for this operation type.
  peer.answerResult("rpc.profile", ns::Dictionary{{"name", "n"}, {"i32", 5}, {"items", ns::Array{ns::Dictionary{{"count", 2}}}}});
  auto home = std::make_shared<RpcAddress>();
  home->city = "x";
  // The parameters are a model object and a number. The return type names RpcProfile, so the
  // result is decoded into that class and nested arrays are decoded element by element.
  auto outcome = call(*client, method("rpc.profile", "@\"RpcProfile\""), ns::Array{home, 7});
  ASSERT_FALSE(outcome.exception) << outcome.exception->reason();
  auto profile = outcome.result.as<RpcProfile>();
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->name.value_or(""), "n");
  EXPECT_EQ(profile->i32, 5);
  EXPECT_EQ(profile->items.at(0).as<RpcItem>()->count, 2);

  auto sent = peer.lastCall();
  EXPECT_EQ(sent.operationType, "rpc.profile");
  // The request body is a JSON array of the parameters in order. The model object becomes a JSON
  // object of its set fields only.
  EXPECT_EQ(sent.requestDataText, "[{\"city\":\"x\"},7]");
  EXPECT_TRUE(sent.requestData.isEqual(ns::Array{ns::Dictionary{{"city", "x"}}, 7}));
}

TEST_F(GatewayTest, FailuresRaiseTheErrorTablesCodesAndReasons) {
  configure("rpc.fail");
  struct Case {
    const char* what;
    GatewayAnswer answer;
    long code;
    const char* reason;       // what the exception shows (the description)
    const char* failure;      // the failure reason in its user information
    // Whether an underlying error is attached under kDTRpcErrorCauseError. Of these cases, only
    // the dropped connection has one.
    bool hasCause;
  } cases[] = {
      {"memo and tips", GatewayAnswer::failure(2000, "the memo", "the tips"), 2000, "the tips", "the memo", false},
      {"memo only", GatewayAnswer::failure(2000, "the memo", ""), 2000, "the memo", "the memo", false},
      {"neither", GatewayAnswer::failure(2000, "", ""), 2000, "2000", "", false},
      {"nothing at all", GatewayAnswer::failure(3001, ns::Value(), ns::Value()), 3001, "3001", "", false},
      {"a zero status", GatewayAnswer::failure(0, "m", "t"), 0, "t", "m", false},
      {"HTTP 500 with a JSON body",
       [] {
         // An HTTP 500 fails the call with code 0 even though the body is a well-formed success
         // envelope. The status code outranks the envelope.
         auto a = GatewayAnswer::result(1);
         a.httpStatus = 500;
         return a;
       }(),
       0, "系统错误，请稍候再试。", "服务器返回的 HTTP 状态码: 500", false},
      {"not JSON",
       [] {
         // A body that is not JSON fails with code 2, and its text is quoted in the failure
         // reason.
         GatewayAnswer a;
         a.rawText = "<html>busy</html>";
         return a;
       }(),
       2, "服务端返回的数据格式不正确。", "The response string: <html>busy</html>", false},
      {"an empty body",
       [] {
         GatewayAnswer a;
         a.rawText = "";
         return a;
       }(),
       2, "服务端返回的数据格式不正确。", "The response string: ", false},
      {"JSON that is not an object",
       [] {
         GatewayAnswer a;
         // Valid JSON that is an array rather than an object is treated like text that is not
         // JSON: code 2, with the raw text quoted.
         a.rawText = "[1000]";
         return a;
       }(),
       2, "服务端返回的数据格式不正确。", "The response string: [1000]", false},
      {"a body that is not text in its character set",
       [] {
         GatewayAnswer a;
         // These bytes, with no character set given, cannot be read as text. This fails earlier
         // than parsing does, with code 1 rather than 2.
         a.rawText = "\xff\xfe{";
         a.charset = "";
         return a;
       }(),
       1, "服务端返回的数据为空。", "服务端返回的数据为空。", false},
      {"a connection dropped without an answer",
       [] {
         GatewayAnswer a;
         // The connection closes without any answer. The call fails as a network error that
         // carries the transport cause.
         a.drop = true;
         return a;
       }(),
       0, "网络无法连接", "网络无法连接", true},
  };
  // Each round re-answers the same operation type, so every case sees only its own answer.
  for (const auto& c : cases) {
    peer.answer("rpc.fail", c.answer);
    auto outcome = call(*client, method("rpc.fail", "@\"NSString\""));
    ASSERT_TRUE(outcome.exception) << c.what;
    const DTRpcException& e = *outcome.exception;
    EXPECT_EQ(e.name(), "DTRpcException") << c.what;
    EXPECT_EQ(e.code(), c.code) << c.what;
    // When tips are present, they become the reason and the memo becomes the failure reason. With
    // only a memo, the memo serves as both. With neither, the reason falls back to the status code
    // as text.
    EXPECT_EQ(e.reason(), c.reason) << c.what;
    EXPECT_EQ(e.userInfo()[ns::NSLocalizedFailureReasonErrorKey].str("<nil>"), c.failure) << c.what;
    // Every exception carries the failed operation under "operation", whatever the kind of
    // failure.
    EXPECT_TRUE(e.userInfo()["operation"].as<DTRpcOperation>()) << c.what;
    EXPECT_EQ(causeOf(e) != nullptr, c.hasCause) << c.what;
  }
  // The status given as numeric text counts as success.
  GatewayAnswer text;
  // The envelope is set directly so that the status is a JSON string, not a number.
  text.envelope = ns::Dictionary{{"resultStatus", "1000"}, {"result", "ok"}};
  peer.answer("rpc.fail", text);
  EXPECT_TRUE(call(*client, method("rpc.fail", "@\"NSString\"")).result.isEqual("ok"));
}

// The result status is read wholly as a code: only 1000 itself is success; a status that is no
// code (or none an error can carry) is the failure 0, never its leading digits.
TEST_F(GatewayTest, OnlyAStatusThatIsWhollyTheSuccessCodeSucceeds) {
  configure("rpc.status");
  const struct {
    const char* status;  // as the envelope's JSON writes it
    std::optional<long> code;  // nothing: success
  } cases[] = {
      {"1000", std::nullopt},      {"\"1000\"", std::nullopt}, {"\" 1000 \"", std::nullopt},
      {"\"1000abc\"", 0},        {"\" 1000x\"", 0},          {"1000.7", 0},
      {"1000.0", 0},               {"1e3", 0},                   {"\"01000\"", 0},
      {"\"+1000\"", 0},          {"true", 0},                  {"null", 0},
      {"4294968296", 0},           {"-0", 0},                    {"\"2000\"", 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    GatewayAnswer answer;
    // The envelope is written by hand so the status appears exactly as the case spells it, quoted
    // or not.
    answer.rawText = std::string("{\"resultStatus\":") + c.status + ",\"result\":\"ok\",\"memo\":\"m\"}";
    peer.answer("rpc.status", answer);
    auto outcome = call(*client, method("rpc.status", "@\"NSString\""));
    if (!c.code) {
      EXPECT_FALSE(outcome.exception);
      EXPECT_TRUE(outcome.result.isEqual("ok"));
      continue;
    }
    ASSERT_TRUE(outcome.exception);
    EXPECT_EQ(outcome.exception->code(), *c.code);
    // No tips are sent, so the memo becomes the reason.
    EXPECT_EQ(outcome.exception->reason(), "m");
    EXPECT_TRUE(outcome.result.isNil());
  }
}

TEST_F(GatewayTest, SuccessWithoutResultGivesNothingWithoutException) {
  configure("rpc.empty");
  // The envelope reports success but has no result. The call returns nil without raising, even
  // though the return type names a class.
  peer.answerResult("rpc.empty", ns::Value());
  auto outcome = call(*client, method("rpc.empty", "@\"RpcItem\""));
  EXPECT_FALSE(outcome.exception);
  EXPECT_TRUE(outcome.result.isNil());
}

TEST_F(GatewayTest, UnmappableResultIsAnErrorOfThatCallAndNothingElse) {
  configure("rpc.badresult");
  // A dictionary member that arrives as an array cannot be mapped.
  peer.answerResult("rpc.badresult", ns::Dictionary{{"byCode", ns::Array{1, 2}}});
  // Captures log lines from here on. The failure must be logged once with its operation type and
  // once with its error code.
  ns::LogCapture log;
  auto outcome = call(*client, method("rpc.badresult", "@\"RpcProfile\""));
  ASSERT_TRUE(outcome.exception);
  // The decode failure is raised under the client's code for unmappable results, and the decoder's
  // own error is kept as the cause.
  EXPECT_EQ(outcome.exception->code(), DTRpcErrorUnmappableResult);
  EXPECT_EQ(outcome.exception->reason(), "服务端返回的数据格式不正确。");
  auto cause = causeOf(*outcome.exception);
  ASSERT_TRUE(cause);
  EXPECT_EQ(cause->domain(), DTJsonDecoderErrorDomain);
  EXPECT_EQ(log.count("operationType=rpc.badresult"), 1u);
  EXPECT_EQ(log.count("error.code=3"), 1u);

  // The network thread carries on with the next call.
  peer.answerResult("rpc.badresult", ns::Dictionary{{"i32", 1}});
  auto next = call(*client, method("rpc.badresult", "@\"RpcProfile\""));
  ASSERT_FALSE(next.exception);
  EXPECT_EQ(next.result.as<RpcProfile>()->i32, 1);
}

TEST_F(GatewayTest, TransportFailuresCarryTheirCause) {
  // No gateway URL at all.
  auto outcome = call(*client, method("rpc.nowhere", "@\"NSString\""));
  ASSERT_TRUE(outcome.exception);
  EXPECT_EQ(outcome.exception->code(), DTRpcErrorNetwork);
  ASSERT_TRUE(causeOf(*outcome.exception));
  EXPECT_EQ(causeOf(*outcome.exception)->code(), ns::NSURLErrorUnsupportedURL);

  // A gateway that went away.
  configure("rpc.gone");
  // Stopping the loopback server makes the next connection attempt fail to reach the host.
  peer.stop();
  outcome = call(*client, method("rpc.gone", "@\"NSString\""));
  ASSERT_TRUE(outcome.exception);
  EXPECT_EQ(outcome.exception->reason(), "网络无法连接");
  EXPECT_EQ(causeOf(*outcome.exception)->code(), ns::NSURLErrorCannotConnectToHost);
}

TEST_F(GatewayTest, SynchronousRoadTakesTheDefaultTimeoutAndTheConfigsFlags) {
  // The configuration asks for a 30 s timeout, yet the synchronous road sends with 10 s. It does
  // take the compression and activity-indicator flags from the configuration.
  auto config = configure("rpc.flags", true);
  config->timeout = 30;
  config->networkActivityIndicatorVisible = false;
  peer.answerResult("rpc.flags", "ok");
  std::vector<std::string> log;
  auto spy = std::make_shared<RecordingInterceptor>("spy", log);
  client->addInterceptor(spy);
  EXPECT_TRUE(call(*client, method("rpc.flags", "@\"NSString\"")).result.isEqual("ok"));
  ASSERT_TRUE(spy->seen);
  EXPECT_DOUBLE_EQ(spy->seen->request()->timeoutInterval(), 10.0);
  EXPECT_TRUE(spy->seen->requestBodyGZip());
  EXPECT_FALSE(spy->seen->networkActivityIndicatorVisible());
  // The spy reads startTime in beforeRpcOperation, so the start time is already set before
  // interceptors run.
  EXPECT_GT(spy->seen->startTime(), 0);
}

TEST_F(GatewayTest, SynchronousTimeoutFollowsThePlatformClock) {
  configure("rpc.slow");
  GatewayAnswer slow = GatewayAnswer::result("late");
  slow.delay = 30;  // real seconds; the client gives up after 10 platform seconds
  peer.answer("rpc.slow", slow);
  // Written by the caller thread and read only after join.
  std::optional<Outcome> outcome;
  std::thread caller([&] { outcome = call(*client, method("rpc.slow", "@\"NSString\"")); });
  // The first wait shows the request reached the gateway. The second waits for the loading thread
  // to settle, so the timeout is in place before the clock moves.
  ASSERT_TRUE(peer.waitForCalls(1));  // the transfer, and its deadline, are in place
  ASSERT_TRUE(testing::waitForLoadingThread());
  // Moves the platform clock 10.5 s, past the 10 s timeout, without waiting in real time. The 30 s
  // real delay cannot answer first.
  advance(10.5);
  caller.join();
  ASSERT_TRUE(outcome->exception);
  EXPECT_EQ(outcome->exception->code(), DTRpcErrorNetwork);
  EXPECT_EQ(causeOf(*outcome->exception)->code(), ns::NSURLErrorTimedOut);
}

// A gateway that keeps its answer coming a byte at a time, each within the 10 s between bytes,
// holds a call (and the thread waiting for it) no longer than the answer deadline every
// connection has.
TEST_F(GatewayTest, ADrippingGatewayEndsTheCallAtTheAnswerDeadline) {
  configure("rpc.drip");
  testing::DrippingAnswer drip;
  // A handler for every method and path replaces the gateway's usual answers with the dripping
  // one.
  peer.server().on("*", "*", drip.handler());
  std::optional<Outcome> outcome;
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    outcome = call(*client, method("rpc.drip", "@\"NSString\""));
    returned = true;
  });
  // The driver lets the drip advance the platform clock and pump the main loop within a real-time
  // limit.
  testing::DripDriver driver{[](double seconds) { advance(seconds); },
                             [](const std::function<bool()>& condition, double realSeconds) {
                               return pumpUntil(condition, realSeconds);
                             }};
  // endsAt records whether the connection was still open before the answer deadline and closed
  // after it. The lambda lets it stop once the call has returned.
  auto ends = drip.endsAt(ns::URLRequest::kDefaultAnswerDeadline, 5, driver, [&] { return returned.load(); });
  // However it went, the call must come back for the test to end.
  if (!returned) peer.stop();
  caller.join();
  EXPECT_TRUE(ends.openBefore);
  EXPECT_TRUE(ends.endedAfter);
  ASSERT_TRUE(outcome->exception);
  EXPECT_EQ(outcome->exception->code(), DTRpcErrorNetwork);
  ASSERT_TRUE(causeOf(*outcome->exception));
  EXPECT_EQ(causeOf(*outcome->exception)->code(), ns::NSURLErrorTimedOut);
}

TEST_F(GatewayTest, InterceptorsRunInOrderAndCanStopACall) {
  configure("rpc.intercepted");
  peer.answerResult("rpc.intercepted", "ok");
  std::vector<std::string> log;
  auto first = std::make_shared<RecordingInterceptor>("first", log);
  auto second = std::make_shared<RecordingInterceptor>("second", log);
  client->addInterceptor(first);
  client->addInterceptor(second);
  EXPECT_TRUE(call(*client, method("rpc.intercepted", "@\"NSString\"")).result.isEqual("ok"));
  // The before hooks run in the order the interceptors were added, and the after hooks run in that
  // same order, not reversed.
  EXPECT_EQ(log, (std::vector<std::string>{"first before", "second before", "first after", "second after"}));

  // One that answers -999 before sending: nothing is sent, nothing is raised.
  log.clear();
  peer.clearCalls();
  // Taken now to prove that the stopped call opens no new connection.
  std::size_t connections = peer.server().connectionCount();
  first->cancelBeforeSending = true;
  auto outcome = call(*client, method("rpc.intercepted", "@\"NSString\""));
  EXPECT_FALSE(outcome.exception);
  EXPECT_TRUE(outcome.result.isNil());
  // The second interceptor's before hook still runs after the first sets the cancel error. No
  // after hook runs for a call that was never sent.
  EXPECT_EQ(log, (std::vector<std::string>{"first before", "second before"}));
  EXPECT_EQ(peer.callCount(), 0u);
  EXPECT_EQ(peer.server().connectionCount(), connections);

  // A replacement operation is what the call continues with.
  first->cancelBeforeSending = false;
  peer.answerResult("rpc.other", "other");
  // The replacement targets the same gateway with a different operation type, so the answer
  // "other" proves the replacement is what was sent.
  first->replacement = std::make_shared<DTRpcOperation>(ns::URL::URLWithString(peer.gatewayURL()),
                                                        method("rpc.other", "@\"NSString\""), ns::Array{});
  EXPECT_TRUE(call(*client, method("rpc.intercepted", "@\"NSString\"")).result.isEqual("other"));
  EXPECT_EQ(second->seen, first->replacement);

  // Handing back the same, finished operation answers from it without sending it again.
  std::size_t calls = peer.callCount();
  EXPECT_TRUE(call(*client, method("rpc.intercepted", "@\"NSString\"")).result.isEqual("other"));
  EXPECT_EQ(peer.callCount(), calls);
  EXPECT_EQ(client->requestQueue()->operationCount(), 0u);
}

TEST_F(GatewayTest, AsynchronousCallAnswersOnTheMainThreadWithItsConfigsTimeout) {
  auto config = configure("rpc.async", true);
  config->timeout = 25;
  config->networkActivityIndicatorVisible = false;
  peer.answerResult("rpc.async", ns::Dictionary{{"count", 3}});
  std::optional<ns::Value> result;
  ns::ErrorRef error;
  bool onMain = false;
  // The return type is a bare class name, not the @"..." form, and the result is still decoded as
  // RpcItem.
  auto op = client->executeMethodAsync(method("rpc.async", "RpcItem"), ns::Array{}, [&](const ns::Value& r, const ns::ErrorRef& e) {
    result = r;
    error = e;
    onMain = ns::RunLoop::isMainThread();
  });
  ASSERT_TRUE(op);
  // Unlike the synchronous road, this one takes the configuration's 25 s timeout but not its
  // compression or indicator flags.
  EXPECT_DOUBLE_EQ(op->request()->timeoutInterval(), 25.0);
  EXPECT_FALSE(op->requestBodyGZip()) << "the asynchronous road keeps the operation's own flags";
  EXPECT_TRUE(op->networkActivityIndicatorVisible());
  op.reset();  // the answer arrives even when the caller lets go of the operation
  // The completion block is sent to the main thread, so this thread must pump its run loop for the
  // block to run.
  ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(error);
  ASSERT_TRUE(result->as<RpcItem>());
  EXPECT_EQ(result->as<RpcItem>()->count, 3);

  // Failures come as the block's error; nothing is raised.
  peer.answerFailure("rpc.async", 2001, "m", "t");
  result.reset();
  client->executeMethodAsync(method("rpc.async", "RpcItem"), ns::Array{},
                             [&](const ns::Value& r, const ns::ErrorRef& e) {
                               result = r;
                               error = e;
                             });
  ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(result->isNil());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 2001);
  EXPECT_EQ(error->localizedDescription(), "t");
}

TEST_F(GatewayTest, CancellingTheCallsOfAThread) {
  configure("rpc.cancel");
  GatewayAnswer slow = GatewayAnswer::result("late");
  // The 30 s delay keeps the call in flight, so the cancel finds it still pending.
  slow.delay = 30;
  peer.answer("rpc.cancel", slow);
  ns::ErrorRef error;
  bool answered = false;
  client->executeMethodAsync(method("rpc.cancel", "@\"NSString\""), ns::Array{}, [&](const ns::Value&, const ns::ErrorRef& e) {
    error = e;
    answered = true;
  });
  ASSERT_TRUE(peer.waitForCalls(1));
  // A default-constructed thread id matches no running thread, so this cancels nothing.
  client->cancelAllOperationsInThread(std::thread::id());  // another thread's calls: untouched
  // The call was started from this thread, so its id selects it.
  client->cancelAllOperationsInThread(std::this_thread::get_id());
  ASSERT_TRUE(pumpUntil([&] { return answered; }));
  ASSERT_TRUE(error);
  // The client's cancelled code is reported, while the cause keeps the URL-level cancel code.
  EXPECT_EQ(error->code(), DTRpcErrorCancelled);
  EXPECT_EQ(error->localizedDescription(), "网络已取消");
  auto cause = error->userInfo()[kDTRpcErrorCauseError].as<const ns::Error>();
  ASSERT_TRUE(cause);
  EXPECT_EQ(cause->code(), ns::NSURLErrorCancelled);
}

TEST_F(GatewayTest, SynchronousCallOnTheNetworkThreadIsRefused) {
  configure("rpc.deadlock");
  std::atomic<bool> refused{false};
  std::atomic<bool> done{false};
  // Runs the block on the thread that does the URL loading. A synchronous call there would wait on
  // its own thread, so the client raises an internal-inconsistency exception and sends nothing.
  DTURLRequestOperation::URLRequestThread()->perform([&] {
    try {
      client->executeMethod(method("rpc.deadlock", "@\"NSString\""), ns::Array{});
    } catch (const objc::Exception& e) {
      refused = e.name() == objc::kInternalInconsistencyException;
    }
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
  EXPECT_TRUE(refused);
  EXPECT_EQ(peer.callCount(), 0u);
}

// Certificate and host-name checks stay on for https gateways.
TEST(GatewayTLS, VerifiesTheGatewaysCertificateAndName) {
  // Adds the test CA as an extra trust anchor. It is applied again after each case because one
  // case clears it.
  auto anchors = [] {
    sec::Trust::setExtraAnchors(
        {sec::Certificate::createWithData(testing::TestCertificates::shared()->ca().certificateDER)});
  };
  anchors();
  struct Case {
    const char* what;
    std::function<std::unique_ptr<gatewaytest::GatewayRpcPeer>()> make;
    std::function<void()> trust;
    bool succeeds;
  } cases[] = {
      {"a trusted certificate for the host",
       [] { return std::make_unique<gatewaytest::GatewayRpcPeer>(testing::LoopbackServer::Scheme::HTTPS); }, anchors, true},
      {"an authority the device does not trust",
       [] { return std::make_unique<gatewaytest::GatewayRpcPeer>(testing::LoopbackServer::Scheme::HTTPS); },
       [] { sec::Trust::setExtraAnchors({}); }, false},
      {"a trusted certificate for another host",
       [] { return std::make_unique<gatewaytest::GatewayRpcPeer>(testing::TestCertificates::shared()->issueForWrongHost()); },
       anchors, false},
  };
  for (const auto& c : cases) {
    auto gateway = c.make();
    ASSERT_TRUE(gateway->start()) << c.what;
    // Trust is set after the gateway starts, so each case controls the anchors used for its own
    // call.
    c.trust();
    gateway->answerResult("rpc.tls", "secret");
    // Each case uses a fresh client whose global configuration points at that case's gateway, with
    // no state shared with the GatewayTest fixture.
    DTRpcClient client;
    auto config = std::make_shared<DTRpcConfig>();
    config->gatewayURL = ns::URL::URLWithString(gateway->gatewayURL());
    client.setConfig(config, DTRpcConfigScopeGlobal);
    auto m = std::make_shared<DTRpcMethod>();
    m->operationType = "rpc.tls";
    m->returnType = "@\"NSString\"";
    Outcome o = call(client, m);
    if (c.succeeds) {
      EXPECT_FALSE(o.exception) << c.what;
      EXPECT_TRUE(o.result.isEqual("secret")) << c.what;
    } else {
      ASSERT_TRUE(o.exception) << c.what;
      EXPECT_EQ(o.exception->code(), DTRpcErrorNetwork) << c.what;
      auto cause = causeOf(*o.exception);
      ASSERT_TRUE(cause) << c.what;
      // Any of these three certificate errors counts as a rejection.
      EXPECT_TRUE(cause->code() == ns::NSURLErrorServerCertificateUntrusted ||
                  cause->code() == ns::NSURLErrorSecureConnectionFailed ||
                  cause->code() == ns::NSURLErrorServerCertificateHasUnknownRoot)
          << c.what << ": " << cause->code();
      // A call count of zero shows the request never reached the gateway's handler.
      EXPECT_EQ(gateway->callCount(), 0u) << c.what << ": nothing reaches an unverified server";
    }
    anchors();
  }
}

TEST_F(GatewayTest, HostileAnswersFailTheCallAtTheAnswerLimitWithBoundedMemory) {
  configure("rpc.hostile");
  for (auto kind : testing::kHostileAnswers) {
    SCOPED_TRACE(testing::hostileAnswerName(kind));
    // Each kind of hostile answer replaces every handler for the whole round.
    peer.server().on("*", "*", testing::hostileAnswer(kind));
    ns::LogCapture log;
    // Measures the growth of peak resident memory from this point. Where that is unavailable, the
    // whole test is skipped.
    testing::PeakMemoryGrowth memory;
    if (!memory.available()) GTEST_SKIP() << "the kernel cannot reset the peak resident size (/proc/self/clear_refs)";
    auto outcome = call(*client, method("rpc.hostile", "@\"NSString\""));
    ASSERT_TRUE(outcome.exception);
    ASSERT_TRUE(causeOf(*outcome.exception));
    // Every hostile kind must end with the size-limit error (-1103), not with a timeout or a
    // decode failure.
    EXPECT_EQ(causeOf(*outcome.exception)->code(), ns::NSURLErrorDataLengthExceedsMaximum);
    EXPECT_LT(memory.bytes(), testing::kHostileAnswerMemoryBudget);
    EXPECT_TRUE(log.contains("DTURLRequestOperation: " + peer.gatewayURL() +
                             " failed (NSURLErrorDomain -1103: resource exceeds maximum size)"))
        << testing::PrintToString(log.lines());
  }
}
