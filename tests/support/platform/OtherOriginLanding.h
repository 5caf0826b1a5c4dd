// Where a test sends a client's request on to another origin, to show what the client takes
// along: a server on a port of its own (so another origin than every other server's) that answers
// anything and keeps what reached it, the handler that redirects there, and the credential fields
// a client may set by hand with the values a test gives them.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/platform/LoopbackServer.h"

namespace testing {

// The fields that speak for a client, each with a value a test sets by hand.
inline const std::vector<std::pair<std::string, std::string>>& handSetCredentials() {
  static const std::vector<std::pair<std::string, std::string>> fields = {
      {"Cookie", "gwsession=s3cr3t"},
      {"Authorization", "Bearer t0ken"},
      {"Proxy-Authorization", "Basic cHJveHk6cHc="},
  };
  return fields;
}

// The redirects a client's request is sent on with: one that turns a POST into a GET, and the
// two that keep the method and the body.
inline constexpr int kRedirectStatuses[] = {302, 307, 308};

// The credential fields of handSetCredentials() that reached a server with the request, as
// "Name: value" lines ("" when none did).
std::string credentialsHeard(const LoopbackRequest& request);

class OtherOriginLanding {
 public:
  explicit OtherOriginLanding(LoopbackServer::Scheme scheme = LoopbackServer::Scheme::HTTP,
                              LoopbackServer::Handler answer = LoopbackServer::text("landed"));

  // Whether the server is listening (a test asserts it first).
  bool started() const { return started_; }
  // The address of `path` here, reached under `host`.
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return server_.baseURL(host) + path;
  }
  // A route handler for another server: each request is redirected with `status` to `path` here.
  LoopbackServer::Handler redirectHere(const std::string& path, int status, const std::string& host = "127.0.0.1") const;
  // What reached this server, in order.
  std::vector<LoopbackRequest> requests() const { return server_.requests(); }
  std::size_t requestCount() const { return server_.requestCount(); }
  void clearLog() { server_.clearLog(); }

 private:
  LoopbackServer server_;
  bool started_ = false;
};

}  // namespace testing
