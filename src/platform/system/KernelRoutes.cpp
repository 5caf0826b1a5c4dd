#include "platform/system/KernelRoutes.h"

#include <pthread.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/core/ExitProducers.h"
#include "platform/core/Log.h"

namespace sys {

namespace {

constexpr std::size_t kBufferSize = 32 * 1024;

// A socket of the calling thread's network namespace; -1 when the kernel refuses one.
int openRouteSocket(unsigned groups) {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return -1;
  struct sockaddr_nl local {};
  local.nl_family = AF_NETLINK;
  local.nl_groups = groups;
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  // A kernel that never answers must not hold a caller for good.
  struct timeval limit {2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// NLMSG_OK, without comparing the header's unsigned length with the signed count left.
bool messageFits(const struct nlmsghdr* h, int length) {
  return length >= static_cast<int>(sizeof(struct nlmsghdr)) && h->nlmsg_len >= sizeof(struct nlmsghdr) &&
         h->nlmsg_len <= static_cast<unsigned>(length);
}

// Sends one request and hands every answer message to `onMessage`. Returns 0, or the negative
// error number the kernel (or the socket) reported.
int exchange(const struct nlmsghdr* request, const std::function<void(const struct nlmsghdr*)>& onMessage) {
  int fd = openRouteSocket(0);
  if (fd < 0) return -errno;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct sockaddr_nl kernel {};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, request, request->nlmsg_len, 0, reinterpret_cast<struct sockaddr*>(&kernel), sizeof kernel) < 0)
    return -errno;
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) return -EIO;
    int length = static_cast<int>(n);
    for (auto* h = reinterpret_cast<struct nlmsghdr*>(buffer.data()); messageFits(h, length); h = NLMSG_NEXT(h, length)) {
      if (h->nlmsg_seq != request->nlmsg_seq) continue;
      if (h->nlmsg_type == NLMSG_DONE) return 0;
      if (h->nlmsg_type == NLMSG_ERROR) {
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(struct nlmsgerr))) return -EIO;
        return static_cast<const struct nlmsgerr*>(NLMSG_DATA(h))->error;
      }
      onMessage(h);
      if (!(h->nlmsg_flags & NLM_F_MULTI)) return 0;
    }
  }
}

unsigned nextSequence() {
  static std::atomic<unsigned> sequence{1};
  return sequence++;
}

bool usable(const struct rtmsg* route) { return !(route->rtm_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)); }

// The route's table: the attribute when present (tables above 255), else the header's.
unsigned tableOf(const struct nlmsghdr* h) {
  const auto* route = static_cast<const struct rtmsg*>(NLMSG_DATA(h));
  int length = static_cast<int>(RTM_PAYLOAD(h));
  for (const struct rtattr* a = RTM_RTA(route); RTA_OK(a, length); a = RTA_NEXT(a, length))
    if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= sizeof(std::uint32_t))
      return *static_cast<const std::uint32_t*>(RTA_DATA(a));
  return route->rtm_table;
}

}  // namespace

KernelRoutes& KernelRoutes::shared() {
  static KernelRoutes* routes = new KernelRoutes;
  return *routes;
}

KernelRoute KernelRoutes::routeTo(const struct sockaddr* address) const {
  if (!address) return KernelRoute::None;
  const void* bytes = nullptr;
  std::size_t size = 0;
  if (address->sa_family == AF_INET) {
    bytes = &reinterpret_cast<const struct sockaddr_in*>(address)->sin_addr;
    size = 4;
  } else if (address->sa_family == AF_INET6) {
    bytes = &reinterpret_cast<const struct sockaddr_in6*>(address)->sin6_addr;
    size = 16;
  } else {
    return KernelRoute::None;
  }
  struct {
    struct nlmsghdr header;
    struct rtmsg route;
    char attributes[64];
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(struct rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = nextSequence();
  request.route.rtm_family = static_cast<unsigned char>(address->sa_family);
  request.route.rtm_dst_len = static_cast<unsigned char>(size * 8);
  auto* destination = reinterpret_cast<struct rtattr*>(reinterpret_cast<char*>(&request) +
                                                        NLMSG_ALIGN(request.header.nlmsg_len));
  destination->rta_type = RTA_DST;
  destination->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  std::memcpy(RTA_DATA(destination), bytes, size);
  request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(destination->rta_len);

  KernelRoute found = KernelRoute::None;
  int rc = exchange(&request.header, [&](const struct nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(struct rtmsg))) return;
    const auto* route = static_cast<const struct rtmsg*>(NLMSG_DATA(h));
    switch (route->rtm_type) {
      case RTN_LOCAL:
        found = KernelRoute::Local;
        break;
      case RTN_UNICAST:
      case RTN_BROADCAST:
      case RTN_MULTICAST:
        found = usable(route) ? KernelRoute::Remote : KernelRoute::None;
        break;
      default:  // unreachable, blackhole, prohibit
        found = KernelRoute::None;
    }
  });
  return rc == 0 ? found : KernelRoute::None;
}

bool KernelRoutes::hasDefaultRoute(int family) const {
  struct {
    struct nlmsghdr header;
    struct rtmsg route;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(struct rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = nextSequence();
  request.route.rtm_family = static_cast<unsigned char>(family);
  bool found = false;
  int rc = exchange(&request.header, [&](const struct nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(struct rtmsg))) return;
    const auto* route = static_cast<const struct rtmsg*>(NLMSG_DATA(h));
    if (route->rtm_family == family && route->rtm_dst_len == 0 && route->rtm_type == RTN_UNICAST &&
        tableOf(h) == RT_TABLE_MAIN && usable(route))
      found = true;
  });
  return rc == 0 && found;
}

int KernelRoutes::addObserver(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  int token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  if (!started_) startLocked();
  return token;
}

void KernelRoutes::removeObserver(int token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
}

bool KernelRoutes::watching() const {
  std::lock_guard lock(mutex_);
  return watching_;
}

void KernelRoutes::startLocked() {
  started_ = true;
  int fd = openRouteSocket(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                           RTMGRP_IPV6_ROUTE);
  if (fd < 0) {
    ns::log(std::string("KernelRoutes: no routing socket, network changes go unseen: ") + std::strerror(errno));
    return;
  }
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) {
    ::close(fd);
    ns::log(std::string("KernelRoutes: no event descriptor, network changes go unseen: ") + std::strerror(errno));
    return;
  }
  watching_ = true;
  // Lives as long as the process, like the kernel's table it mirrors.
  watcher_ = std::make_unique<core::BoundedThread>([this, fd] { watch(fd); });
  core::addJoinedExitProducer([this] { stop(); }, [this](double seconds) { return watcher_->joinFor(seconds); });
}

void KernelRoutes::stop() {
  const std::uint64_t one = 1;
  if (::write(stopFd_, &one, sizeof one) < 0) ns::log(std::string("KernelRoutes: cannot stop the watcher: ") + std::strerror(errno));
}

void KernelRoutes::watch(int fd) {
  pthread_setname_np(pthread_self(), "KernelRoutes");
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    struct pollfd waits[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ns::log(std::string("KernelRoutes: cannot wait for the routing socket: ") + std::strerror(errno));
      return;
    }
    if (waits[1].revents != 0) {
      ::close(fd);
      std::lock_guard lock(mutex_);
      watching_ = false;
      return;
    }
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0 && errno != ENOBUFS) {  // ENOBUFS: changes were dropped, still a change
      ns::log(std::string("KernelRoutes: routing socket failed, network changes go unseen: ") + std::strerror(errno));
      std::lock_guard lock(mutex_);
      watching_ = false;
      return;
    }
    // One report for everything already queued: a link going down brings several messages.
    while (::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
    }
    std::vector<std::function<void()>> observers;
    {
      std::lock_guard lock(mutex_);
      for (auto& [_, o] : observers_) observers.push_back(o);
    }
    for (auto& o : observers) o();
  }
}

}  // namespace sys
