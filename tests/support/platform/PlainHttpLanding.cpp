/*
 * Starts a plain loopback server that answers every request, and builds redirect handlers aimed at
 * it from its URL.
 */
#include "support/platform/PlainHttpLanding.h"

#include <utility>

namespace testing {

PlainHttpLanding::PlainHttpLanding(LoopbackServer::Handler answer) {
  plain_.on("*", "*", std::move(answer));
  started_ = plain_.start();
}

LoopbackServer::Handler PlainHttpLanding::redirectHere(const std::string& path, int status) const {
  const std::string location = plain_.url(path);
  return [location, status](const LoopbackRequest&, LoopbackResponse& response) {
    response.redirect(location, status);
  };
}

}  // namespace testing
