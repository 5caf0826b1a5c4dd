// Where a test sends an https client's request down to plain http, to show the client never
// goes: a plain server on 127.0.0.1 that answers anything (a client that did follow would get a
// usable answer), counts what reaches it, and hands the https server the redirect to it.
#pragma once

#include <cstddef>
#include <string>

#include "support/platform/LoopbackServer.h"

namespace testing {

class PlainHttpLanding {
 public:
  // Starts the plain server; every request gets `answer`.
  explicit PlainHttpLanding(LoopbackServer::Handler answer = LoopbackServer::text("plain"));

  // Whether the plain server is listening (a test asserts it first).
  bool started() const { return started_; }
  // A route handler for the https server: each request is redirected to `path` on the plain
  // server (307 keeps the method and the body).
  LoopbackServer::Handler redirectHere(const std::string& path, int status = 307) const;
  // The plain server's address for `path`.
  std::string url(const std::string& path) const { return plain_.url(path); }
  // The requests that reached the plain server: none when the client refused to go down.
  std::size_t requestCount() const { return plain_.requestCount(); }

 private:
  LoopbackServer plain_;
  bool started_ = false;
};

}  // namespace testing
