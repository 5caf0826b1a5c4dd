/*
 * Serves POSTs to "/mgw.htm" on a loopback server. Each request is decoded into a GatewayCall and
 * answered by the script registered for its operationType, or by a 1001 failure when none is
 * registered. The answer is then rendered with its status, delay, cookies, charset and ETag.
 * Scripts and the call record share mutex_, and arrived_ is notified after each recorded call so
 * that waitForCalls can wake. The constructors register the route, so start only has to open the
 * listener.
 */
#include "support/gateway/GatewayRpcPeer.h"

#include <chrono>

#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/security/Digest.h"
#include "platform/security/Hex.h"

namespace gatewaytest {

GatewayAnswer GatewayAnswer::result(ns::Value result) {
  GatewayAnswer a;
  ns::Dictionary envelope;
  // 1000 is the success status of this envelope; failure lets the caller choose any status.
  envelope.setObject(1000, "resultStatus");
  if (!result.isNil()) envelope.setObject(result, "result");
  a.envelope = envelope;
  return a;
}

GatewayAnswer GatewayAnswer::failure(int resultStatus, ns::Value memo, ns::Value tips) {
  GatewayAnswer a;
  ns::Dictionary envelope;
  envelope.setObject(resultStatus, "resultStatus");
  if (!memo.isNil()) envelope.setObject(memo, "memo");
  if (!tips.isNil()) envelope.setObject(tips, "tips");
  a.envelope = envelope;
  return a;
}

GatewayRpcPeer::GatewayRpcPeer(testing::LoopbackServer::Scheme scheme) : server_(scheme) { route(); }

GatewayRpcPeer::GatewayRpcPeer(testing::TestCertificate identity, std::vector<testing::TestCertificate> chain)
    : server_(std::move(identity), std::move(chain)) {
  route();
}

void GatewayRpcPeer::route() {
  server_.on("POST", "/mgw.htm", [this](const testing::LoopbackRequest& request, testing::LoopbackResponse& response) {
    serve(request, response);
  });
}

bool GatewayRpcPeer::start() { return server_.start(); }
void GatewayRpcPeer::stop() { server_.stop(); }

std::string GatewayRpcPeer::gatewayURL(const std::string& host) const { return server_.baseURL(host) + "/mgw.htm"; }

void GatewayRpcPeer::answer(const std::string& operationType, GatewayAnswer answer) {
  // Wraps a fixed answer in a script that returns a copy, so every call of the type gets it until
  // another answer or script replaces it.
  this->answer(operationType, Script([answer](const GatewayCall&) { return answer; }));
}

void GatewayRpcPeer::answer(const std::string& operationType, Script script) {
  std::lock_guard lock(mutex_);
  scripts_[operationType] = std::move(script);
}

void GatewayRpcPeer::answerResult(const std::string& operationType, ns::Value result, bool etag) {
  GatewayAnswer a = GatewayAnswer::result(std::move(result));
  a.etag = etag;
  answer(operationType, a);
}

void GatewayRpcPeer::answerFailure(const std::string& operationType, int resultStatus, ns::Value memo, ns::Value tips) {
  answer(operationType, GatewayAnswer::failure(resultStatus, std::move(memo), std::move(tips)));
}

std::string GatewayRpcPeer::envelopeText(const ns::Value& envelope) { return ns::jsonString(envelope); }

// Quotes the hex MD5 of the text. serve applies it to the text after charset encoding, so a
// non-UTF-8 charset changes the tag.
std::string GatewayRpcPeer::etagOf(const std::string& bodyText) { return "\"" + cc::hexString(cc::md5(bodyText)) + "\""; }

void GatewayRpcPeer::serve(const testing::LoopbackRequest& request, testing::LoopbackResponse& response) {
  GatewayCall call;
  call.request = request;
  call.operationType = request.formValue("operationType");
  call.requestDataText = request.formValue("requestData");
  // Fragments are allowed, so a bare JSON string or number still parses; text that is not JSON
  // leaves requestData nil.
  call.requestData = ns::JSONSerialization::JSONObjectWithData(call.requestDataText, ns::NSJSONReadingFragmentsAllowed);
  call.bodyText = request.bodyText();
  // Measures the raw body before content decoding, so for a gzip request it differs from
  // bodyText's length.
  call.wireLength = request.rawBody.size();
  call.gzip = request.header("Content-Encoding") == "gzip";
  call.ifNoneMatch = request.header("If-None-Match");

  Script script;
  {
    std::lock_guard lock(mutex_);
    // The script is copied under the lock and run after the lock is released, so a script may
    // itself call answer or calls.
    auto it = scripts_.find(call.operationType);
    if (it != scripts_.end()) script = it->second;
  }
  GatewayAnswer a = script ? script(call)
                           : GatewayAnswer::failure(1001, "no such operation: " + call.operationType, ns::Value());

  // rawText bypasses the envelope entirely.
  std::string text = a.rawText ? *a.rawText : envelopeText(a.envelope);
  ns::Bytes body;
  if (!a.charset.empty()) {
    // When encoding yields no value, the UTF-8 text is sent unchanged, but Content-Type still
    // names the requested charset.
    auto encoded = ns::encodeText(text, ns::encodingForIANACharSetName(a.charset));
    text = encoded.value_or(text);
  }
  body.assign(text.begin(), text.end());

  response.status = a.httpStatus;
  response.delay = a.delay;
  response.drop = a.drop;
  response.gzip = a.gzip;
  for (const auto& c : a.setCookies) response.addHeader("Set-Cookie", c);
  std::string etag = a.etagOverride ? *a.etagOverride : etagOf(text);
  if (a.etag || a.etagOverride) response.setHeader("ETag", etag);
  // etagOverride alone sends a tag but never produces 304. With both etag and etagOverride set,
  // the override is the tag compared against If-None-Match.
  if (a.etag && !call.ifNoneMatch.empty() && call.ifNoneMatch == etag) {
    call.answeredNotModified = true;
    // A 304 gets no body; the ETag header set above is still sent.
    response.status = 304;
  } else {
    response.setBody(body, a.charset.empty() ? "application/json" : "application/json;charset=" + a.charset);
  }

  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  {
    // Taking and releasing arrived_'s mutex before notifying means a waiter that checked callCount
    // under that mutex is already waiting, so the wake is not lost.
    std::lock_guard lock(arrived_.mutex());
  }
  arrived_.notifyAll();
}

std::vector<GatewayCall> GatewayRpcPeer::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<GatewayCall> GatewayRpcPeer::callsFor(const std::string& operationType) const {
  std::lock_guard lock(mutex_);
  std::vector<GatewayCall> out;
  for (const auto& c : calls_)
    if (c.operationType == operationType) out.push_back(c);
  return out;
}

GatewayCall GatewayRpcPeer::lastCall() const {
  std::lock_guard lock(mutex_);
  // With no calls recorded, it returns a default GatewayCall with an empty operationType.
  return calls_.empty() ? GatewayCall() : calls_.back();
}

std::size_t GatewayRpcPeer::callCount() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

bool GatewayRpcPeer::waitForCalls(std::size_t count, double realTimeout) const {
  // Real time whatever the platform clock: the peer stands for a server far away.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeout);
  std::unique_lock lock(arrived_.mutex());
  for (;;) {
    // callCount takes mutex_ while arrived_'s mutex is held. serve takes these two locks one after
    // the other, never nested.
    if (callCount() >= count) return true;
    double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    // Sleeps at most the remaining real time, then rechecks the count.
    arrived_.waitUntil(lock, core::Condition::kForever, left);
  }
}

void GatewayRpcPeer::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

}  // namespace gatewaytest
