/*
 * Runs a loopback server that answers every method and path with one handler and keeps what
 * reached it; redirectHere() gives another server a handler that points here, and
 * credentialsHeard() reports which hand-set credential fields arrived.
 */
#include "support/platform/OtherOriginLanding.h"

namespace testing {

std::string credentialsHeard(const LoopbackRequest& request) {
  std::string heard;
  for (const auto& [name, value] : handSetCredentials())
    if (request.hasHeader(name)) heard += (heard.empty() ? "" : " | ") + name + ": " + request.header(name);
  return heard;
}

OtherOriginLanding::OtherOriginLanding(LoopbackServer::Scheme scheme, LoopbackServer::Handler answer)
    : server_(scheme) {
  server_.on("*", "*", std::move(answer));
  // Tests check started() before anything else, because a failed start still leaves a constructed
  // object.
  started_ = server_.start();
}

LoopbackServer::Handler OtherOriginLanding::redirectHere(const std::string& path, int status,
                                                         const std::string& host) const {
  const std::string location = url(path, host);
  // The URL is worked out once, when the handler is made, and the handler keeps its own copy.
  return [location, status](const LoopbackRequest&, LoopbackResponse& response) {
    response.redirect(location, status);
  };
}

}  // namespace testing
