// The game-service server as a real loopback peer: it takes the SDK's form-encoded POSTs to
// "<base><shortName>/<path>/<platformKey>" for the paths "init", "role", "gamelevelchange",
// "rolenamechange", "certification", "login" and "order", answers each with the JSON envelope
// {"errno", "errmsg", "data", ...} a test scripts per path (a standing answer plus one-off
// answers in order, or a misbehaviour), and logs every decoded request for assertions.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "support/platform/HangGuard.h"
#include "support/platform/LoopbackServer.h"

namespace testing {

// One request the server took for one of its paths.
struct GameServiceRequest {
  std::string path;         // "login"
  std::string shortName;    // the game's short name from the address
  std::string platformKey;  // the platform key from the address
  LoopbackFields form;      // decoded form fields, in order
  LoopbackRequest raw;      // everything else (headers, raw body, TLS)

  // First value of a field; "" when absent.
  std::string param(const std::string& name) const;
  bool hasParam(const std::string& name) const;
  // The fields as a dictionary (first value per name).
  ns::Dictionary params() const;
};

// What the server sends for one request.
struct GameServiceAnswer {
  GameServiceAnswer() = default;
  // A JSON answer with that status.
  GameServiceAnswer(ns::Value json, int status = 200) : json(std::move(json)), status(status) {}

  ns::Value json;                   // the envelope, written as compact JSON
  std::optional<std::string> body;  // a raw body instead (not JSON, say)
  std::string contentType = "application/json";
  int status = 200;
  bool drop = false;   // hang up without an answer
  double delay = 0;    // real seconds before answering

  static GameServiceAnswer envelope(long errnoValue, const std::string& errmsg = "",
                                    const ns::Value& data = ns::Value());
  static GameServiceAnswer text(std::string body, std::string contentType = "text/html; charset=utf-8",
                                int status = 200);
  static GameServiceAnswer hangUp();
};

class GameServiceServer {
 public:
  // The paths the SDK posts to.
  static const std::vector<std::string>& paths();

  explicit GameServiceServer(LoopbackServer::Scheme scheme = LoopbackServer::Scheme::HTTPS,
                             std::string basePath = "/gs/");
  // HTTPS presenting `identity` (a certificate for another host, say).
  explicit GameServiceServer(TestCertificate identity, std::string basePath = "/gs/");
  GameServiceServer(const GameServiceServer&) = delete;
  GameServiceServer& operator=(const GameServiceServer&) = delete;

  bool start();
  void stop();

  // The API base for the SDK's configuration: "https://127.0.0.1:PORT/gs/".
  std::string apiBase() const;
  // The full address of one path: apiBase() + shortName + "/" + path + "/" + platformKey.
  std::string urlFor(const std::string& path, const std::string& shortName, const std::string& platformKey) const;

  // The answer every later request for the path gets (until replaced).
  void setAnswer(const std::string& path, GameServiceAnswer answer);
  void setAnswer(const std::string& path, const ns::Value& json) { setAnswer(path, GameServiceAnswer(json)); }
  // One-off answers, used in order before the standing one.
  void queueAnswer(const std::string& path, GameServiceAnswer answer);
  void queueAnswer(const std::string& path, const ns::Value& json) { queueAnswer(path, GameServiceAnswer(json)); }

  // Requests for the path ("" for every path), in arrival order.
  std::vector<GameServiceRequest> requests(const std::string& path = "") const;
  std::size_t requestCount(const std::string& path = "") const;
  // Waits in real time until `count` requests for the path ("" any) arrived.
  bool waitForRequests(const std::string& path, std::size_t count, double realTimeout = testing::kHangGuard) const;
  void clearLog();

  LoopbackServer& loopback() { return server_; }

  // The standing answers a fresh server gives: statistics {"errno": 0, "errmsg": "ok"}, a login
  // with a user, an order with an order number.
  static ns::Dictionary defaultLoginData();
  static ns::Dictionary defaultOrderData();

 private:
  void install();
  void handle(const LoopbackRequest& request, LoopbackResponse& response);
  void resetAnswers();

  LoopbackServer server_;
  std::string basePath_;
  mutable core::Condition condition_;  // guards everything below
  std::map<std::string, GameServiceAnswer> standing_;
  std::map<std::string, std::deque<GameServiceAnswer>> queued_;
  std::vector<GameServiceRequest> log_;
};

}  // namespace testing
