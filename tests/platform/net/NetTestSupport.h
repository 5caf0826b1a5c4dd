// Shared pieces of the URL-loading tests: a manual platform clock for the whole program, a
// delegate that records what it hears (and on which thread), and request builders.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLError.h"
#include "platform/net/URLTransfer.h"
#include "platform/security/Certificate.h"
#include "platform/security/Trust.h"
#include "platform/system/NetworkState.h"
#include "support/platform/LoopbackServer.h"

namespace nettest {

// Time-outs in these tests move only when a test advances this clock.
inline std::shared_ptr<core::ManualClock> manualClock() {
  static std::shared_ptr<core::ManualClock> clock = [] {
    auto c = std::make_shared<core::ManualClock>();
    core::Clock::setCurrent(c);
    return c;
  }();
  return clock;
}

inline sec::CertificateRef testCA() {
  return sec::Certificate::createWithData(testing::TestCertificates::shared()->ca().certificateDER);
}

// Every test starts online, with the test CA trusted as a device anchor and the main run loop idle.
class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manualClock();
    sys::NetworkState::shared().reset();
    sec::Trust::setExtraAnchors({testCA()});
  }
  void TearDown() override {
    sys::NetworkState::shared().reset();
    sec::Trust::setExtraAnchors({});
  }
  static bool pumpUntil(const std::function<bool()>& pred, double realTimeout = 20) {
    return ns::RunLoop::main()->runUntil(pred, realTimeout);
  }
};

inline ns::MutableURLRequestRef requestFor(const std::string& url, const std::string& method = "GET") {
  auto request = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(url));
  request->setHTTPMethod(method);
  return request;
}

inline std::string text(const ns::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline ns::Bytes bytes(const std::string& s) { return ns::Bytes(s.begin(), s.end()); }

// Records every delegate call as a short line ("response 200", "data 5", "finish", "fail -1001")
// and checks they all arrive on the thread that started the connection.
template <class Base>
class BasicRecorder : public Base {
 public:
  std::vector<std::string> events;
  ns::URLResponseRef response;
  ns::Bytes data;
  ns::ErrorRef error;
  bool finished = false;
  bool failed = false;
  bool offThread = false;
  std::thread::id thread = std::this_thread::get_id();
  long bodyBytesSent = 0;
  long bodyBytesExpected = 0;
  std::vector<ns::HTTPURLResponseRef> redirects;
  // Answers redirects (default: follow).
  std::function<ns::URLRequestRef(const ns::URLRequestRef&, const ns::URLResponseRef&)> onRedirect;

  bool done() const { return finished || failed; }

  ns::URLRequestRef connectionWillSendRequest(ns::URLConnection&, const ns::URLRequestRef& request,
                                              const ns::URLResponseRef& redirectResponse) override {
    note(redirectResponse ? "redirect " + std::to_string(statusOf(redirectResponse)) : std::string("request"));
    if (!redirectResponse) return request;
    redirects.push_back(std::dynamic_pointer_cast<ns::HTTPURLResponse>(redirectResponse));
    return onRedirect ? onRedirect(request, redirectResponse) : request;
  }
  void connectionDidReceiveResponse(ns::URLConnection&, const ns::URLResponseRef& r) override {
    response = r;
    note("response " + std::to_string(statusOf(r)));
  }
  void connectionDidReceiveData(ns::URLConnection&, const ns::Bytes& chunk) override {
    data.insert(data.end(), chunk.begin(), chunk.end());
    note("data");
  }
  void connectionDidSendBodyData(ns::URLConnection&, long, long total, long expected) override {
    bodyBytesSent = total;
    bodyBytesExpected = expected;
  }
  void connectionDidFinishLoading(ns::URLConnection&) override {
    finished = true;
    note("finish");
  }
  void connectionDidFailWithError(ns::URLConnection&, const ns::ErrorRef& e) override {
    error = e;
    failed = true;
    note("fail " + std::to_string(e->code()));
  }

  // Events with consecutive "data" lines folded into one, so chunking does not matter.
  std::vector<std::string> folded() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (out.empty() || !(e == "data" && out.back() == "data")) out.push_back(e);
    return out;
  }

 protected:
  void note(const std::string& e) {
    if (std::this_thread::get_id() != thread) offThread = true;
    events.push_back(e);
  }
  static long statusOf(const ns::URLResponseRef& r) {
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(r);
    return http ? http->statusCode() : 0;
  }
};

using Recorder = BasicRecorder<ns::URLConnectionDelegate>;

// A recorder that also judges server trust with `judge` (default: the platform's default handling).
class TrustRecorder : public BasicRecorder<ns::URLConnectionAuthenticationDelegate> {
 public:
  std::function<void(const ns::URLAuthenticationChallengeRef&)> judge;
  std::vector<ns::URLAuthenticationChallengeRef> challenges;

  void connectionWillSendRequestForAuthenticationChallenge(ns::URLConnection&,
                                                           const ns::URLAuthenticationChallengeRef& challenge) override {
    challenges.push_back(challenge);
    note("challenge " + challenge->protectionSpace()->authenticationMethod());
    if (judge)
      judge(challenge);
    else
      challenge->sender()->performDefaultHandling(*challenge);
  }
};

// Hears how a transfer ends and the body it got.
class TransferOutcome : public ns::URLTransferClient {
 public:
  std::atomic<bool> done{false};
  std::atomic<long> code{0};
  std::string body;  // read once done
  void transferDidReceiveResponse(ns::URLTransfer&, const ns::URLResponseRef&) override {}
  void transferDidReceiveData(ns::URLTransfer&, ns::Bytes&& data) override { body.append(data.begin(), data.end()); }
  void transferDidFinish(ns::URLTransfer&) override { done = true; }
  void transferDidFail(ns::URLTransfer&, const ns::ErrorRef& error) override {
    code = error->code();
    done = true;
  }
};

}  // namespace nettest
