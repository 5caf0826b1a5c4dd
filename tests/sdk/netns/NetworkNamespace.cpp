/*
 * Moves the test process into a network namespace of its own and builds a route link inside it by
 * running the ip tool. enterOwnNetworkNamespace must run while the process has exactly one thread,
 * and it records why it failed in a reason that namespaceRefusal reports; an empty reason means
 * the namespace was entered. RouteLink then creates a link, gives it a default route when brought
 * up, removes that route's link when brought down, and deletes the link when destroyed.
 */
#include "NetworkNamespace.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/core/Log.h"

extern char** environ;

namespace nstest {

namespace {

std::string& refusal() {
  // Stays non-empty until a successful enterOwnNetworkNamespace clears it, so tests skip when
  // entry was never attempted.
  static std::string reason = "the namespace was not entered";
  return reason;
}

// Parses the number after the 8-character "Threads:" prefix; a missing line gives -1, which the
// caller treats as not single-threaded.
int threadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // Succeeds only if the file opened and the text flushed; a failed open leaves the stream bad, so
  // this returns false.
  return static_cast<bool>(out.flush());
}

// A new namespace's loopback starts down. This reads lo's flags, adds IFF_UP, and writes them
// back; the zeroed request keeps the name null-terminated.
bool bringLoopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  struct ifreq request {};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

void enterOwnNetworkNamespace() {
  if (threadCount() != 1) {
    refusal() = "threads were running before the namespace could be entered";
    return;
  }
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  // Tries a plain network namespace first, which needs the right to create one.
  if (::unshare(CLONE_NEWNET) != 0) {
    int first = errno;
    // Without the right to make one, a user namespace of our own gives it.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      refusal() = std::string("the kernel refused a network namespace: ") + std::strerror(first) + "; with a user namespace: " +
                  std::strerror(errno);
      return;
    }
    // Writing "deny" to setgroups lets an unprivileged process write its gid map; this write's
    // result is not checked.
    writeFile("/proc/self/setgroups", "deny");
    // Maps id 0 inside the namespace to the real uid and gid, one id each, so the process acts as
    // root there and can configure links.
    if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      refusal() = "the kernel refused the user namespace's id maps";
      return;
    }
  }
  if (!bringLoopbackUp()) {
    refusal() = std::string("the namespace's loopback would not come up: ") + std::strerror(errno);
    return;
  }
  refusal().clear();
}

const std::string& namespaceRefusal() { return refusal(); }

// Runs ip found on PATH with its output sent to /dev/null; the argv pointers point into `all`,
// which outlives the spawn. It is true only on a normal exit with status 0.
bool ip(const std::vector<std::string>& args) {
  std::vector<std::string> all{"ip"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ns::log(std::string("network namespace: cannot run ip: ") + std::strerror(rc));
    return false;
  }
  int status = 0;
  // Retries the wait when a signal interrupts it, so the exit status is always collected.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RouteLink::~RouteLink() {
  // Deletes the link only if create made one.
  if (!kind_.empty()) ip({"link", "del", kName});
}

bool RouteLink::create() {
  // Tries a dummy link first, then falls back to ifb when dummy is unavailable.
  for (const char* kind : {"dummy", "ifb"}) {
    if (ip({"link", "add", kName, "type", kind})) {
      kind_ = kind;
      break;
    }
  }
  if (kind_.empty()) return false;
  if (!ip({"addr", "add", std::string(kAddress) + "/24", "dev", kName})) return false;
  // IPv6 is optional. nodad makes the address usable at once, without duplicate-address detection.
  ipv6_ = ip({"-6", "addr", "add", std::string(kAddress6) + "/64", "dev", kName, "nodad"});
  return true;
}

bool RouteLink::up() {
  if (!ip({"link", "set", kName, "up"})) return false;
  // "replace" lets up run again after down without failing on a route that already exists.
  if (!ip({"route", "replace", "default", "via", "10.77.0.1", "dev", kName})) return false;
  // A failed IPv6 route turns IPv6 off for later checks instead of failing up.
  if (ipv6_ && !ip({"-6", "route", "replace", "default", "via", "fd77::1", "dev", kName})) ipv6_ = false;
  return true;
}

bool RouteLink::down() { return ip({"link", "set", kName, "down"}); }

}  // namespace nstest
