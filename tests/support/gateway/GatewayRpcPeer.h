// A loopback gateway that speaks the RPC client's protocol: form POSTs to "/mgw.htm" carrying
// "operationType" and "requestData" (the body possibly gzip-compressed), answered with the
// envelope {"resultStatus", "result" | "memo"/"tips"} that the test scripts per operation type.
// It can tag answers with the quoted MD5 of their body as ETag and answer a matching
// "If-None-Match" with 304, set cookies, encode the answer in a chosen character set, answer
// late or hang up; and it keeps every call it received, decoded, for the test to assert on.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"
#include "support/platform/HangGuard.h"
#include "support/platform/LoopbackServer.h"

namespace gatewaytest {

// One call as the gateway received it.
struct GatewayCall {
  std::string operationType;
  std::string requestDataText;  // the form value, percent-decoded: the parameters' JSON text
  ns::Value requestData;        // that text parsed (nil when it is not JSON)
  std::string bodyText;         // the body after content decoding
  std::size_t wireLength = 0;   // the body's length as sent
  bool gzip = false;            // sent with "Content-Encoding: gzip"
  std::string ifNoneMatch;      // "" when absent
  bool answeredNotModified = false;
  testing::LoopbackRequest request;
};

// How the gateway answers one call.
struct GatewayAnswer {
  int httpStatus = 200;
  // Written as compact JSON (an envelope, normally); ignored when rawText is set.
  ns::Value envelope;
  std::optional<std::string> rawText;
  // The answer text is encoded in this character set and named in Content-Type; "" names none
  // (the text is sent as UTF-8).
  std::string charset = "utf-8";
  // Tag the answer with the quoted MD5 of its body; answer 304 when the call's "If-None-Match"
  // already names that tag.
  bool etag = false;
  // Send a different tag instead (one that does not match the body).
  std::optional<std::string> etagOverride;
  std::vector<std::string> setCookies;  // "Set-Cookie" values
  double delay = 0;                     // real seconds before answering
  bool drop = false;                    // hang up without answering
  bool gzip = false;                    // compress the answer body

  static GatewayAnswer result(ns::Value result);
  static GatewayAnswer failure(int resultStatus, ns::Value memo, ns::Value tips);
};

class GatewayRpcPeer {
 public:
  using Script = std::function<GatewayAnswer(const GatewayCall& call)>;

  explicit GatewayRpcPeer(testing::LoopbackServer::Scheme scheme = testing::LoopbackServer::Scheme::HTTP);
  // HTTPS presenting `identity` (a certificate for another host, or from an unknown authority).
  GatewayRpcPeer(testing::TestCertificate identity, std::vector<testing::TestCertificate> chain = {});
  GatewayRpcPeer(const GatewayRpcPeer&) = delete;
  GatewayRpcPeer& operator=(const GatewayRpcPeer&) = delete;

  bool start();
  void stop();
  // "<scheme>://<host>:<port>/mgw.htm".
  std::string gatewayURL(const std::string& host = "127.0.0.1") const;
  testing::LoopbackServer& server() { return server_; }

  // Answers calls of one operation type (the latest script for a type wins). Unscripted types are
  // answered {"resultStatus": 1001, "memo": "no such operation: <type>"}.
  void answer(const std::string& operationType, GatewayAnswer answer);
  void answer(const std::string& operationType, Script script);
  // {"resultStatus": 1000, "result": result}.
  void answerResult(const std::string& operationType, ns::Value result, bool etag = false);
  void answerFailure(const std::string& operationType, int resultStatus, ns::Value memo, ns::Value tips);

  std::vector<GatewayCall> calls() const;
  std::vector<GatewayCall> callsFor(const std::string& operationType) const;
  GatewayCall lastCall() const;
  std::size_t callCount() const;
  // Waits in real time (at most `realTimeout` seconds) until `count` calls have arrived.
  bool waitForCalls(std::size_t count, double realTimeout = testing::kHangGuard) const;
  void clearCalls();

  // The envelope text of an answer, as the gateway would send it.
  static std::string envelopeText(const ns::Value& envelope);
  // The quoted MD5 of a text, as the gateway tags answers.
  static std::string etagOf(const std::string& bodyText);

 private:
  void route();
  void serve(const testing::LoopbackRequest& request, testing::LoopbackResponse& response);

  testing::LoopbackServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, Script> scripts_;
  std::vector<GatewayCall> calls_;
  mutable core::Condition arrived_;
};

}  // namespace gatewaytest
