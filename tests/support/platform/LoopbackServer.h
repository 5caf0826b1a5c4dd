// A real HTTP or HTTPS server on 127.0.0.1 that a test starts for itself, so network code is
// tested over real sockets and real TLS: the test scripts the answers, injects faults, and
// afterwards asserts on what arrived (the request log) as well as on what the client saw.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"
#include "support/platform/HangGuard.h"
#include "support/platform/LoopbackRequest.h"
#include "support/platform/LoopbackResponse.h"
#include "support/platform/TestCertificates.h"

namespace testing {

class LoopbackServer {
 public:
  using Handler = std::function<void(const LoopbackRequest&, LoopbackResponse&)>;

  enum class Scheme { HTTP, HTTPS };

  // Plain HTTP, or HTTPS with the shared test CA's "localhost" leaf.
  explicit LoopbackServer(Scheme scheme = Scheme::HTTP);
  // HTTPS presenting `identity`; `chain` is sent after it (intermediates, or the CA itself).
  explicit LoopbackServer(TestCertificate identity, std::vector<TestCertificate> chain = {});
  ~LoopbackServer();

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1 and serves on its own threads. The first start takes an ephemeral port; a
  // start after stop() binds the same port again (a server that went away and came back).
  // False when the port cannot be bound or the TLS identity is unusable.
  bool start();
  // Closes the listening socket and every connection, cuts delays short and joins all threads
  // (a handler that never returns would hold it up). Idempotent; the destructor calls it.
  void stop();
  bool isRunning() const;

  int port() const { return port_; }
  // How long a connection waits for the client's next bytes (its next request included) before it
  // closes: 30 s unless set before start(). A test that shows a client never waits for the
  // server's close keeps its connections open longer than the test's own hang guard.
  void setReadGuard(double seconds) { readGuardSeconds_ = seconds; }
  bool isTLS() const { return scheme_ == Scheme::HTTPS; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"; with a host, that host instead
  // ("https://localhost:PORT" to check the name rather than the address).
  std::string baseURL(const std::string& host = "127.0.0.1") const;
  // baseURL() + pathAndQuery ("/api?x=1").
  std::string url(const std::string& pathAndQuery) const;
  // The certificate the server presents (invalid for plain HTTP).
  const TestCertificate& identity() const { return identity_; }

  // Answers requests whose method equals `method` ("*" for any; HEAD is answered by GET
  // routes without the body) and whose decoded path equals `pathPattern`, or starts with it
  // when the pattern ends in "*". The most recently added matching route answers; a request
  // nothing matches gets 404. Routes may be added while the server runs.
  void on(const std::string& method, const std::string& pathPattern, Handler handler);
  void clearRoutes();

  // Ready-made handlers.
  static Handler text(std::string body, std::string contentType = "text/plain; charset=utf-8", int status = 200);
  static Handler json(ns::Value value, int status = 200);
  static Handler jsonText(std::string jsonText, int status = 200);
  static Handler status(int status);

  // Faults apply before routes, first match first; each is used up after fault.times requests.
  void injectFault(const LoopbackFault& fault, const std::string& method = "*", const std::string& pathPattern = "*");
  void clearFaults();

  // The request log, in arrival order. Requests are logged when they arrive, before any
  // delay, so a test can wait for a request that is still being answered.
  std::vector<LoopbackRequest> requests() const;
  std::size_t requestCount() const;
  // The most recent request (an empty one when none arrived).
  LoopbackRequest lastRequest() const;
  // Requests for one decoded path, in order.
  std::vector<LoopbackRequest> requestsFor(const std::string& path) const;
  // Waits (in real time, at most `realTimeout` seconds, whatever the platform clock) until at
  // least `count` requests have been logged. True when they have.
  bool waitForRequests(std::size_t count, double realTimeout = kHangGuard) const;
  void clearLog();

  // TCP connections accepted since construction (every start). Zero proves that no request
  // reached the server; fewer connections than requests shows keep-alive at work.
  std::size_t connectionCount() const { return connections_.load(); }

 private:
  struct Route {
    std::string method;
    std::string pattern;
    Handler handler;
  };
  struct FaultEntry {
    std::string method;
    std::string pattern;
    LoopbackFault fault;
  };
  class Engine;
  class ConnectionStream;
  struct Connection;
  struct Exchange;

  void acceptConnections();
  void runConnection(Connection& connection);
  void serve(Exchange& exchange);
  // Sends the connection's answer held for pieces (LoopbackResponse::wirePieces,
  // LoopbackFault::fieldByField); false when the client went.
  static bool sendInPieces(Connection& connection);
  void record(const LoopbackRequest& request);
  bool takeFault(const LoopbackRequest& request, LoopbackFault& out);
  Handler findRoute(const LoopbackRequest& request) const;
  // Sleeps `seconds` of real time unless the server stops first; false when it stopped.
  bool pause(double seconds) const;
  bool isStopping() const;
  // Marks the connection serving this thread's request to be closed without an answer.
  static void hangUpCurrent();
  std::unique_ptr<Engine> makeEngine();

  // The connection the current thread serves (handlers run on their connection's thread).
  static thread_local Connection* current_;

  Scheme scheme_;
  TestCertificate identity_;
  std::vector<TestCertificate> chain_;
  int port_ = 0;
  double readGuardSeconds_ = 30;

  mutable std::mutex mutex_;  // routes_, faults_
  std::vector<Route> routes_;
  std::vector<FaultEntry> faults_;

  mutable core::Condition logCondition_;  // guards log_
  std::vector<LoopbackRequest> log_;

  mutable core::Condition stopCondition_;  // guards stopping_
  bool stopping_ = false;

  std::atomic<std::size_t> connections_{0};
  std::mutex connectionsMutex_;  // open_ and each connection's descriptor
  std::vector<std::shared_ptr<Connection>> open_;

  // Set while running.
  mutable std::mutex lifecycleMutex_;  // start/stop
  std::unique_ptr<Engine> engine_;
  std::shared_ptr<SSL_CTX> tls_;
  int listenFd_ = -1;
  std::thread acceptThread_;
};

}  // namespace testing
