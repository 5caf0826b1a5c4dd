// The kernel's routing view of this machine, read over rtnetlink: where a packet to one address
// would go, whether a default route exists, and a watcher thread that tells observers whenever
// links, addresses or routes (IPv4 and IPv6) change. Sockets belong to the network namespace of
// the thread that opens them; the watcher is started by the first observer and ends at the
// process's exit.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/BoundedThread.h"

#include <sys/socket.h>

namespace sys {

enum class KernelRoute {
  None,    // no route: the network is unreachable from here
  Local,   // an address of this machine (loopback included)
  Remote,  // a route through a link that is up
};

class KernelRoutes {
 public:
  static KernelRoutes& shared();

  // The route the kernel would take to the address (IPv4 or IPv6).
  KernelRoute routeTo(const struct sockaddr* address) const;
  // Whether the main table holds a usable default route of that family (AF_INET, AF_INET6).
  bool hasDefaultRoute(int family) const;

  // Called on the watcher thread once per batch of changes; returns a token. False from
  // `watching` when the kernel refused the watcher's socket.
  int addObserver(std::function<void()> observer);
  void removeObserver(int token);
  bool watching() const;

 private:
  KernelRoutes() = default;
  void startLocked();
  void watch(int fd);
  // The process's exit ends the watcher (core/ExitProducers.h).
  void stop();

  mutable std::mutex mutex_;
  std::map<int, std::function<void()>> observers_;
  int nextToken_ = 1;
  bool started_ = false;
  bool watching_ = false;
  int stopFd_ = -1;  // an eventfd the exit writes to, ending the watcher
  std::unique_ptr<core::BoundedThread> watcher_;
};

}  // namespace sys
