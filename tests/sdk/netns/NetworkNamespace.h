// A network namespace of the test program's own, and a link in it that carries default routes
// but never traffic (nothing listens behind its gateway): bringing it down and up is the network
// going away and coming back, while every request of a test goes to 127.0.0.1.
#pragma once

#include <string>
#include <vector>

namespace nstest {

// Called by main before any thread starts. Brings the namespace's loopback up.
void enterOwnNetworkNamespace();
// Why the program has no namespace of its own ("" when it has one).
const std::string& namespaceRefusal();

// Runs the system's `ip` tool with the arguments (no shell); true on exit status 0.
bool ip(const std::vector<std::string>& args);

class RouteLink {
 public:
  static constexpr const char* kName = "gh0";
  static constexpr const char* kAddress = "10.77.0.2";
  static constexpr const char* kNeighbour = "10.77.0.9";  // on the link, nobody there
  static constexpr const char* kAddress6 = "fd77::2";

  RouteLink() = default;
  RouteLink(const RouteLink&) = delete;
  RouteLink& operator=(const RouteLink&) = delete;
  ~RouteLink();

  // Makes the link with its addresses, down. A dummy link where the kernel has that type, else
  // an ifb link (also without a peer); false when neither can be made.
  bool create();
  // Up, with default routes through the link (the kernel drops them whenever it goes down).
  bool up();
  bool down();
  const std::string& kind() const { return kind_; }
  // Whether the link has its IPv6 address and route (IPv6 may be off in the kernel).
  bool hasIPv6() const { return ipv6_; }

 private:
  std::string kind_;
  bool ipv6_ = false;
};

}  // namespace nstest
