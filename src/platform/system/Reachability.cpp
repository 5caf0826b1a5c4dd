/*
 * Decides whether a host name or socket address is reachable and reports the answer as flags built
 * from the shared NetworkState and, when routes come from the kernel, from KernelRoutes. Each
 * Reachability owns an Impl through a shared_ptr; lookup threads and queued deliveries hold only
 * weak references, so they drop out once the Impl is gone. A name that is not a literal resolves
 * on a thread joined at exit. Scheduling on run loops or on one dispatch queue (never both)
 * registers observers of both sources. Each change recomputes the flags and delivers the callback
 * only when they differ from the last report.
 */
#include "platform/system/Reachability.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/ExitThreadSet.h"
#include "platform/core/Format.h"
#include "platform/core/NoDestructor.h"
#include "platform/system/KernelRoutes.h"
#include "platform/system/NetworkState.h"

namespace sc {

namespace {

// Guards gResolver. resolves copies the resolver under this lock and calls it after releasing it,
// so a slow resolver does not hold up setNameResolver.
std::mutex gResolverMutex;
core::NoDestructor<Reachability::NameResolver> gResolver;  // read by resolver threads

// True only when getaddrinfo succeeds; the result list is freed whenever one was returned.
bool systemResolves(const std::string& host) {
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* result = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (result) ::freeaddrinfo(result);
  return rc == 0;
}

using Addresses = std::vector<struct sockaddr_storage>;

// The name's IPv4 and IPv6 addresses from the system resolver; empty when it has none.
Addresses systemAddresses(const std::string& host) {
  Addresses out;
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* result = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0) return out;
  for (auto* a = result; a; a = a->ai_next) {
    // Keeps only IPv4 and IPv6 entries that fit in a sockaddr_storage.
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(struct sockaddr_storage)) continue;
    struct sockaddr_storage copy {};
    std::memcpy(&copy, a->ai_addr, a->ai_addrlen);
    out.push_back(copy);
  }
  ::freeaddrinfo(result);
  return out;
}

// The name lookups run on threads the exit joins, after the work that may wait for them.
core::ExitThreadSet& lookups() {
  static auto* set = new core::ExitThreadSet("Reachability", core::ExitStage::Services);
  return *set;
}

// Read on every call, so switching the route source takes effect at the next check.
bool kernelRoutes() { return sys::NetworkState::shared().routeSource() == sys::RouteSource::Kernel; }

bool isZeroAddress(const struct sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return reinterpret_cast<const struct sockaddr_in&>(a).sin_addr.s_addr == 0;
  if (a.ss_family == AF_INET6) return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const struct sockaddr_in6&>(a).sin6_addr);
  return false;
}

// Copies as many bytes as the family's structure holds; any family other than AF_INET is copied at
// sockaddr_in6 size. Callers pass only IPv4 or IPv6 addresses.
struct sockaddr_storage storageOf(const struct sockaddr* address) {
  struct sockaddr_storage copy {};
  std::memcpy(&copy, address, address->sa_family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6));
  return copy;
}

// The literal's address (IPv4, IPv6, or both loopbacks for "localhost").
Addresses literalAddresses(const std::string& text) {
  Addresses out;
  struct sockaddr_in v4 {};
  v4.sin_family = AF_INET;
  struct sockaddr_in6 v6 {};
  v6.sin6_family = AF_INET6;
  if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    out.push_back(storageOf(reinterpret_cast<struct sockaddr*>(&v4)));
  } else if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    out.push_back(storageOf(reinterpret_cast<struct sockaddr*>(&v6)));
  } else {
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v6.sin6_addr = in6addr_loopback;
    out.push_back(storageOf(reinterpret_cast<struct sockaddr*>(&v4)));
    out.push_back(storageOf(reinterpret_cast<struct sockaddr*>(&v6)));
  }
  return out;
}

// The best route the kernel knows to any of the addresses; the zero address asks for the
// default route of its family.
sys::KernelRoute bestRoute(const Addresses& addresses) {
  auto& routes = sys::KernelRoutes::shared();
  sys::KernelRoute best = sys::KernelRoute::None;
  for (const auto& a : addresses) {
    sys::KernelRoute r = isZeroAddress(a) ? (routes.hasDefaultRoute(a.ss_family) ? sys::KernelRoute::Remote
                                                                                  : sys::KernelRoute::None)
                                          : routes.routeTo(reinterpret_cast<const struct sockaddr*>(&a));
    if (r == sys::KernelRoute::Local) return r;
    if (r == sys::KernelRoute::Remote) best = r;
  }
  return best;
}

bool resolves(const std::string& host) {
  Reachability::NameResolver r;
  {
    std::lock_guard lock(gResolverMutex);
    r = *gResolver;
  }
  return r ? r(host) : systemResolves(host);
}

std::string lowerHost(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// isLiteral means the text needs no lookup. loopback is what the flags rely on under emulated
// routes.
struct Literal {
  bool isLiteral = false;
  bool loopback = false;
};

Literal classify(const std::string& text) {
  Literal l;
  struct in_addr v4;
  struct in6_addr v6;
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    l.isLiteral = true;
    l.loopback = (ntohl(v4.s_addr) >> 24) == 127;
  } else if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    l.isLiteral = true;
    l.loopback = IN6_IS_ADDR_LOOPBACK(&v6);
  } else if (lowerHost(text) == "localhost") {
    l.isLiteral = true;
    l.loopback = true;
  }
  return l;
}

}  // namespace

// Shared state of one Reachability. Everything after cond is read and written only while cond's
// mutex is held.
struct Reachability::Impl : std::enable_shared_from_this<Reachability::Impl> {
  // Address targets and literal names stay NotNeeded. Other names go from NotStarted to Pending,
  // and then to Resolved or Failed.
  enum class Resolution { NotNeeded, NotStarted, Pending, Resolved, Failed };

  bool isName = false;
  std::string target;
  bool loopback = false;
  Addresses addresses;  // the address target, a literal's, or what the name resolved to

  core::Condition cond;  // guards everything below; signalled when a resolution ends
  Resolution resolution = Resolution::NotNeeded;
  // Cleared by the destructor, so lookups that finish and deliveries still queued do nothing
  // afterwards.
  bool alive = true;
  Callback callback;
  struct LoopSchedule {
    std::weak_ptr<ns::RunLoop> loop;
    // The raw pointer identifies a loop's entry even after the weak reference has expired.
    const ns::RunLoop* key;
    std::vector<ns::RunLoopMode> modes;
  };
  std::vector<LoopSchedule> loops;
  dispatch::QueueRef queue;
  // 0 means no observer is registered with that source; both sources hand out tokens starting at
  // 1.
  int networkToken = 0;
  int routesToken = 0;
  // lastReported is valid only when baselineSet is true. initialReportDue forces one delivery for
  // a name even if the flags have not changed.
  bool baselineSet = false;
  ReachabilityFlags lastReported = 0;
  bool initialReportDue = false;

  // Scheduled means at least one run loop or a queue is set.
  bool scheduledLocked() const { return !loops.empty() || queue; }

  // Flags from the network state and what is known of the name. With the lock held.
  ReachabilityFlags flagsLocked() const {
    auto& net = sys::NetworkState::shared();
    if (net.isOffline()) return 0;
    if (net.isHostUnreachable(target)) return 0;
    if (resolution == Resolution::Failed) return 0;
    if (net.routeSource() == sys::RouteSource::Kernel) {
      // A name still resolving is judged by the default route until its addresses are known.
      sys::KernelRoute route = resolution == Resolution::Pending || resolution == Resolution::NotStarted
                                   ? bestRoute(literalAddresses("0.0.0.0"))
                                   : bestRoute(addresses);
      if (route == sys::KernelRoute::None) return 0;
      if (route == sys::KernelRoute::Local)
        return kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress |
               kSCNetworkReachabilityFlagsIsDirect;
    } else if (loopback)
      return kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress |
             kSCNetworkReachabilityFlagsIsDirect;
    if (net.radio() == sys::RadioKind::Cellular)
      return kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsTransientConnection |
             kSCNetworkReachabilityFlagsIsWWAN;
    return kSCNetworkReachabilityFlagsReachable;
  }

  // Acts only from NotStarted, so calls for literals, addresses and names already in flight do
  // nothing. The route source is captured now. With kernel routes the found addresses are kept for
  // bestRoute; otherwise only success counts, and addresses becomes empty.
  void startResolutionLocked() {
    if (resolution != Resolution::NotStarted) return;
    resolution = Resolution::Pending;
    std::weak_ptr<Impl> weak = shared_from_this();
    std::string host = target;
    bool kernel = kernelRoutes();
    // The job holds a weak reference only. If the Reachability is gone by the time the lookup
    // ends, the result is dropped.
    bool started = lookups().start([weak, host, kernel] {
      Addresses found;
      bool ok = kernel ? !(found = systemAddresses(host)).empty() : resolves(host);
      auto self = weak.lock();
      if (!self) return;
      {
        std::unique_lock lock(self->cond.mutex());
        self->resolution = ok ? Resolution::Resolved : Resolution::Failed;
        self->addresses = std::move(found);
        self->cond.notifyAll();
      }
      // Called after the lock is released because report takes the same lock itself.
      self->report(false);
    }, nullptr);  // a lookup in the system resolver cannot be interrupted: the exit's join is bounded
    // When the exit set refuses new threads, the name counts as unresolved, so its flags read 0.
    if (!started) resolution = Resolution::Failed;  // the process is ending
  }

  // The network changed: a name that did not resolve may now, so it is asked again.
  void networkChanged() {
    {
      std::unique_lock lock(cond.mutex());
      if (isName && resolution == Resolution::Failed && kernelRoutes()) {
        resolution = Resolution::NotStarted;
        startResolutionLocked();
        return;  // the resolution reports when it ends
      }
    }
    report(false);
  }

  // Reports the current flags to the schedule when they changed since the last report (or when
  // the first report after scheduling a host name is due and its name is known).
  void report(bool force) {
    std::vector<LoopSchedule> loopsCopy;
    dispatch::QueueRef queueCopy;
    ReachabilityFlags flags;
    {
      std::unique_lock lock(cond.mutex());
      if (!alive || !scheduledLocked()) return;
      if (resolution == Resolution::Pending || resolution == Resolution::NotStarted) return;
      flags = flagsLocked();
      bool initial = initialReportDue;
      // Reachable last time and Reachable now gives no delivery; Reachable then 0 is delivered.
      if (!force && !initial && baselineSet && flags == lastReported) return;
      initialReportDue = false;
      baselineSet = true;
      lastReported = flags;
      loopsCopy = loops;
      queueCopy = queue;
    }
    // deliver checks alive and scheduled again and reads the callback when it runs. Unscheduling
    // or destroying before the loop or queue gets to it therefore drops the call. The callback
    // runs outside the lock, so it may call getFlags.
    std::weak_ptr<Impl> weak = shared_from_this();
    auto deliver = [weak, flags] {
      auto self = weak.lock();
      if (!self) return;
      Callback cb;
      {
        std::unique_lock lock(self->cond.mutex());
        if (!self->alive || !self->scheduledLocked()) return;
        cb = self->callback;
      }
      if (cb) cb(flags);
    };
    for (auto& s : loopsCopy)
      if (auto loop = s.loop.lock()) loop->perform(deliver, s.modes);
    if (queueCopy) dispatch::async(queueCopy, deliver);
  }

  // First schedule: watch the network state and take the present flags as the baseline.
  void becameScheduledLocked() {
    if (!networkToken) {
      std::weak_ptr<Impl> weak = shared_from_this();
      networkToken = sys::NetworkState::shared().addObserver([weak] {
        if (auto self = weak.lock()) self->networkChanged();
      });
    }
    if (!routesToken) {
      std::weak_ptr<Impl> weak = shared_from_this();
      routesToken = sys::KernelRoutes::shared().addObserver([weak] {
        // Kernel route changes are ignored while routes are emulated.
        if (!kernelRoutes()) return;
        if (auto self = weak.lock()) self->networkChanged();
      });
    }
    if (isName) {
      initialReportDue = true;
      startResolutionLocked();
    } else {
      baselineSet = true;
      lastReported = flagsLocked();
    }
  }

  // Clearing the baseline makes the next schedule start afresh. The lookup state and the callback
  // are kept.
  void becameUnscheduledLocked() {
    if (networkToken) sys::NetworkState::shared().removeObserver(networkToken);
    networkToken = 0;
    if (routesToken) sys::KernelRoutes::shared().removeObserver(routesToken);
    routesToken = 0;
    baselineSet = false;
    initialReportDue = false;
  }
};

Reachability::Reachability(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Everything is torn down under the lock. A thread that still holds the Impl sees alive cleared
// and does nothing.
Reachability::~Reachability() {
  std::unique_lock lock(impl_->cond.mutex());
  impl_->alive = false;
  impl_->loops.clear();
  impl_->queue.reset();
  impl_->callback = nullptr;
  impl_->becameUnscheduledLocked();
}

// An empty name gives nullptr. The target is lowercased before use. Literals get their addresses
// at once; any other name starts its lookup here, before anything is scheduled.
std::shared_ptr<Reachability> Reachability::createWithName(const std::string& nodename) {
  if (nodename.empty()) return nullptr;
  auto impl = std::make_shared<Impl>();
  impl->isName = true;
  impl->target = lowerHost(nodename);
  Literal lit = classify(nodename);
  impl->loopback = lit.loopback;
  impl->resolution = lit.isLiteral ? Impl::Resolution::NotNeeded : Impl::Resolution::NotStarted;
  if (lit.isLiteral) impl->addresses = literalAddresses(impl->target);
  {
    std::unique_lock lock(impl->cond.mutex());
    impl->startResolutionLocked();
  }
  return std::make_shared<Reachability>(impl);
}

std::shared_ptr<Reachability> Reachability::createWithAddress(const struct sockaddr* address) {
  if (!address) return nullptr;
  char buf[INET6_ADDRSTRLEN] = {0};
  auto impl = std::make_shared<Impl>();
  if (address->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const struct sockaddr_in*>(address);
    ::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
    impl->loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  } else if (address->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(address);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
    impl->loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  } else {
    return nullptr;
  }
  impl->target = buf;
  impl->addresses.push_back(storageOf(address));
  return std::make_shared<Reachability>(impl);
}

// Returns false only for a null output. Off the main thread it waits on cond until a pending
// lookup ends. On the main thread it does not block: a pending name is judged by the IPv4 default
// route.
bool Reachability::getFlags(ReachabilityFlags* flags) const {
  if (!flags) return false;
  std::unique_lock lock(impl_->cond.mutex());
  impl_->startResolutionLocked();
  if (impl_->resolution == Impl::Resolution::Pending && !ns::RunLoop::isMainThread()) {
    while (impl_->resolution == Impl::Resolution::Pending) impl_->cond.wait(lock);
  }
  *flags = impl_->flagsLocked();
  return true;
}

bool Reachability::setCallback(Callback callback) {
  std::unique_lock lock(impl_->cond.mutex());
  impl_->callback = std::move(callback);
  return true;
}

// Refused for a null loop, an empty mode, or while a queue is set. Scheduling the same loop and
// mode twice adds nothing. Only the first schedule registers observers; the report after it runs
// outside the lock.
bool Reachability::scheduleWithRunLoop(const std::shared_ptr<ns::RunLoop>& runLoop, const ns::RunLoopMode& mode) {
  if (!runLoop || mode.empty()) return false;
  {
    std::unique_lock lock(impl_->cond.mutex());
    if (impl_->queue) return false;
    bool wasScheduled = impl_->scheduledLocked();
    auto it = std::find_if(impl_->loops.begin(), impl_->loops.end(),
                           [&](const Impl::LoopSchedule& s) { return s.key == runLoop.get(); });
    if (it == impl_->loops.end()) {
      impl_->loops.push_back({runLoop, runLoop.get(), {mode}});
    } else if (std::find(it->modes.begin(), it->modes.end(), mode) == it->modes.end()) {
      it->modes.push_back(mode);
    }
    if (!wasScheduled) impl_->becameScheduledLocked();
  }
  impl_->report(false);
  return true;
}

// False when that loop or mode was not scheduled. The last mode removes the loop, and the last
// loop removes the observers. No report follows.
bool Reachability::unscheduleFromRunLoop(const std::shared_ptr<ns::RunLoop>& runLoop, const ns::RunLoopMode& mode) {
  if (!runLoop) return false;
  std::unique_lock lock(impl_->cond.mutex());
  auto it = std::find_if(impl_->loops.begin(), impl_->loops.end(),
                         [&](const Impl::LoopSchedule& s) { return s.key == runLoop.get(); });
  if (it == impl_->loops.end()) return false;
  auto m = std::find(it->modes.begin(), it->modes.end(), mode);
  if (m == it->modes.end()) return false;
  it->modes.erase(m);
  if (it->modes.empty()) impl_->loops.erase(it);
  if (!impl_->scheduledLocked()) impl_->becameUnscheduledLocked();
  return true;
}

// Refused while any run loop is scheduled. A null queue unschedules. Replacing one queue with
// another keeps the observers and the baseline and sends no report.
bool Reachability::setDispatchQueue(dispatch::QueueRef queue) {
  {
    std::unique_lock lock(impl_->cond.mutex());
    if (!impl_->loops.empty()) return false;
    bool was = impl_->queue != nullptr;
    impl_->queue = std::move(queue);
    if (!impl_->queue) {
      if (was) impl_->becameUnscheduledLocked();
      return true;
    }
    if (was) return true;
    impl_->becameScheduledLocked();
  }
  impl_->report(false);
  return true;
}

const std::string& Reachability::target() const { return impl_->target; }

// The resolver is used only while routes are emulated, read at the moment each lookup runs; an
// empty one falls back to getaddrinfo.
void Reachability::setNameResolver(NameResolver resolver) {
  std::lock_guard lock(gResolverMutex);
  *gResolver = std::move(resolver);
}

Reachability::NameResolver Reachability::nameResolver() {
  std::lock_guard lock(gResolverMutex);
  return *gResolver;
}

// Prints the object's address, whether it was made from a name or an address, and the target.
std::string Reachability::description() const {
  return ns::format("<SCNetworkReachability %p> %@ {%@}", static_cast<const void*>(this),
                    impl_->isName ? std::string("name") : std::string("address"), impl_->target);
}

}  // namespace sc
