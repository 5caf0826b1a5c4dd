// A process that ends while HTTPS loads are still under way on the URL-loading thread ends
// cleanly: the test runs itself again as a child that starts many loads against the parent's
// server and exits after a short while, at a different point of the handshakes each round; the
// child's exit status must be 0 every time (no crash in the TLS library's exit clean-up). The
// server stays in the parent: a server left running in the exiting child would itself read the
// HTTP library's statics while exit destroys them.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "NetTestSupport.h"

extern char** environ;

using namespace nettest;

namespace {

constexpr const char* kDelayVariable = "GAMEHOST_EXIT_DURING_LOADS_DELAY_MS";
constexpr const char* kURLVariable = "GAMEHOST_EXIT_DURING_LOADS_URL";  // the parent's server
constexpr const char* kCAVariable = "GAMEHOST_EXIT_DURING_LOADS_CA";    // its authority, PEM

class ExitDuringLoads : public NetTest {};

// Runs this test program again with only the child case.
int runChild(int delayMs, const std::string& url, const std::string& caPEM) {
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=ExitDuringLoads.ChildStartsLoadsAndExits";
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kDelayVariable) + "=" + std::to_string(delayMs));
  env.push_back(std::string(kURLVariable) + "=" + url);
  env.push_back(std::string(kCAVariable) + "=" + caPEM);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST_F(ExitDuringLoads, ChildStartsLoadsAndExits) {
  const char* delay = std::getenv(kDelayVariable);
  const char* url = std::getenv(kURLVariable);
  const char* ca = std::getenv(kCAVariable);
  if (!delay || !url || !ca) GTEST_SKIP() << "runs as the child of EveryExitIsClean";
  sec::Trust::setExtraAnchors(sec::Certificate::createWithPEM(ca));
  for (int i = 0; i < 24; ++i)
    ns::URLConnection::connectionWithRequest(requestFor(std::string(url) + "?n=" + std::to_string(i)), nullptr);
  // Where this round's exit falls among the handshakes: the main run loop serves the loads for a
  // few milliseconds of real time.
  pumpUntil([] { return false; }, std::atoi(delay) / 1000.0);
  std::exit(0);
}

TEST_F(ExitDuringLoads, EveryExitIsClean) {
  if (std::getenv(kDelayVariable)) GTEST_SKIP();
  testing::LoopbackServer server(testing::LoopbackServer::Scheme::HTTPS);
  ASSERT_TRUE(server.start());
  server.on("GET", "/x", testing::LoopbackServer::text("x"));
  std::string caPEM = testing::TestCertificates::shared()->ca().certificatePEM;
  for (int round = 0; round < 20; ++round)
    EXPECT_EQ(runChild(1 + 2 * round, server.url("/x"), caPEM), 0) << "round " << round;
}
