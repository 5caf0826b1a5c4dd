// A process that ends while HTTPS loads are still under way on the URL-loading thread ends
// cleanly: the test runs itself again as a child that starts many loads against the parent's
// server and exits after a short while, at a different point of the handshakes each round; the
// child's exit status must be 0 every time (no crash in the TLS library's exit clean-up). The
// server stays in the parent: a server left running in the exiting child would itself read the
// HTTP library's statics while exit destroys them. So does a child that exits while a thread of
// its own is in the middle of a TLS handshake.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "OneConnectionPeer.h"
#include "platform/core/ExitProducers.h"
#include "platform/dispatch/Queue.h"
#include "support/platform/BoundedChild.h"
#include "support/platform/ChildProgram.h"


using namespace nettest;

namespace {

constexpr const char* kDelayVariable = "GAMEHOST_EXIT_DURING_LOADS_DELAY_MS";
constexpr const char* kURLVariable = "GAMEHOST_EXIT_DURING_LOADS_URL";  // the parent's server
constexpr const char* kCAVariable = "GAMEHOST_EXIT_DURING_LOADS_CA";    // its authority, PEM

class ExitDuringLoads : public NetTest {};

// Runs this test program again with only the child case `name`; `url` and `caPEM` name the
// parent's server for a child that loads from it.
int runChild(const std::string& name, int delayMs, const std::string& url = {},
             const std::string& caPEM = {}) {
  std::vector<std::string> env{std::string(kDelayVariable) + "=" + std::to_string(delayMs)};
  if (!url.empty()) env.push_back(std::string(kURLVariable) + "=" + url);
  if (!caPEM.empty()) env.push_back(std::string(kCAVariable) + "=" + caPEM);
  return testing::runThisProgramAgain("ExitDuringLoads." + name, env);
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
    EXPECT_EQ(runChild("ChildStartsLoadsAndExits", 1 + 2 * round, server.url("/x"), caPEM), 0)
        << "round " << round;
}

namespace {

std::atomic<int> gHandshakes{0};

// Both ends of TLS connections on this one thread, over a pair of memory buffers, one after
// another for as long as the process lives.
void handshakeUntilTheEnd() {
  const auto& leaf = testing::TestCertificates::shared()->leaf();
  SSL_CTX* server = SSL_CTX_new(TLS_server_method());
  SSL_CTX* client = SSL_CTX_new(TLS_client_method());
  if (!server || !client || SSL_CTX_use_certificate(server, leaf.x509.get()) != 1 ||
      SSL_CTX_use_PrivateKey(server, leaf.key.get()) != 1)
    std::_Exit(3);
  for (;;) {
    SSL* s = SSL_new(server);
    SSL* c = SSL_new(client);
    BIO* serverSide = nullptr;
    BIO* clientSide = nullptr;
    BIO_new_bio_pair(&serverSide, 0, &clientSide, 0);
    SSL_set_bio(s, serverSide, serverSide);
    SSL_set_bio(c, clientSide, clientSide);
    SSL_set_accept_state(s);
    SSL_set_connect_state(c);
    for (int step = 0; step < 16 && !(SSL_is_init_finished(s) && SSL_is_init_finished(c)); ++step) {
      SSL_do_handshake(c);
      SSL_do_handshake(s);
    }
    if (!SSL_is_init_finished(s) || !SSL_is_init_finished(c)) std::_Exit(4);
    SSL_free(c);
    SSL_free(s);
    gHandshakes.fetch_add(1);
  }
}

}  // namespace

TEST_F(ExitDuringLoads, ChildHandshakesOnAThreadAndExits) {
  const char* delay = std::getenv(kDelayVariable);
  if (!delay) GTEST_SKIP() << "runs as the child of AThreadInAHandshakeDoesNotSpoilTheExit";
  std::thread(handshakeUntilTheEnd).detach();
  // The exit falls after a different number of handshakes each round, and so at a different
  // point of one.
  int after = std::atoi(delay);
  while (gHandshakes.load() < after) std::this_thread::yield();
  std::exit(0);
}

TEST_F(ExitDuringLoads, AThreadInAHandshakeDoesNotSpoilTheExit) {
  if (std::getenv(kDelayVariable)) GTEST_SKIP();
  for (int round = 0; round < 30; ++round)
    EXPECT_EQ(runChild("ChildHandshakesOnAThreadAndExits", 1 + round % 5), 0) << "round " << round;
}

namespace {

// The names of this process's threads other than the calling one.
std::vector<std::string> otherThreadNames() {
  std::vector<std::string> names;
  const std::string self = std::to_string(::gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    names.push_back(name);
  }
  return names;
}

}  // namespace

TEST_F(ExitDuringLoads, ChildEndsItsThreadsWhileLoadsStream) {
  const char* delay = std::getenv(kDelayVariable);
  const char* url = std::getenv(kURLVariable);
  const char* ca = std::getenv(kCAVariable);
  if (!delay || !url || !ca) GTEST_SKIP() << "runs as the child of TheLoadingThreadAndThePoolEndBeforeTheExitHooks";
  sec::Trust::setExtraAnchors(sec::Certificate::createWithPEM(ca));
  for (int i = 0; i < 8; ++i)
    ns::URLConnection::connectionWithRequest(requestFor(std::string(url) + "?n=" + std::to_string(i)), nullptr);
  dispatch::after(60, dispatch::global(dispatch::Priority::Default), [] {});
  pumpUntil([] { return false; }, std::atoi(delay) / 1000.0);
  const bool ended = core::endExitProducers(20);
  for (const auto& name : otherThreadNames())
    if (name == "URLLoading" || name == "URLLoadTimeouts" || name == "Worker" || name == "DispatchTimers") {
      std::fprintf(stderr, "still running: %s\n", name.c_str());
      std::_Exit(1);
    }
  std::_Exit(ended ? 0 : 2);
}

// The exit stops the loading thread and its watchdog, the worker pool and the timer thread, and
// joins them, while loads still stream: none of them runs when the exit hooks start.
TEST_F(ExitDuringLoads, TheLoadingThreadAndThePoolEndBeforeTheExitHooks) {
  if (std::getenv(kDelayVariable)) GTEST_SKIP();
  testing::LoopbackServer server(testing::LoopbackServer::Scheme::HTTPS);
  ASSERT_TRUE(server.start());
  testing::LoopbackFault slow;
  slow.chunks = std::vector<std::string>(200, std::string(1024, 'x'));
  slow.chunkPause = 0.05;
  server.injectFault(slow, "GET", "/stream");
  std::string caPEM = testing::TestCertificates::shared()->ca().certificatePEM;
  for (int round = 0; round < 3; ++round)
    EXPECT_EQ(runChild("ChildEndsItsThreadsWhileLoadsStream", 50 + 100 * round, server.url("/stream"), caPEM), 0)
        << "round " << round;
}

namespace {

std::atomic<long> gBodyBytesRead{0};

// An upload body without end: every read gives a full buffer.
class EndlessBody : public ns::InputStream {
 public:
  void open() override { status_ = ns::NSStreamStatusOpen; }
  void close() override { status_ = ns::NSStreamStatusClosed; }
  ns::StreamStatus streamStatus() const override { return status_; }
  ns::ErrorRef streamError() const override { return nullptr; }
  bool hasBytesAvailable() const override { return true; }
  long read(std::uint8_t* buffer, std::size_t length) override {
    std::memset(buffer, 'x', length);
    gBodyBytesRead += static_cast<long>(length);
    return static_cast<long>(length);
  }

 private:
  std::atomic<ns::StreamStatus> status_{ns::NSStreamStatusNotOpen};
};

// Takes one connection and reads what it is sent a kilobyte at a time, slowly, until the client
// hangs up: an upload to it stays under way.
class SlowReader : public OneConnectionPeer {
 public:
  SlowReader() {
    begin([this](int fd) {
      char buffer[1024];
      while (readable(fd) && ::read(fd, buffer, sizeof buffer) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
  }
  ~SlowReader() { finish(); }
};

}  // namespace

TEST_F(ExitDuringLoads, ChildEndsWhileItUploadsAStreamedBody) {
  const char* url = std::getenv(kURLVariable);
  if (!std::getenv(kDelayVariable) || !url) GTEST_SKIP() << "runs as the child of TheBodyReaderEndsBeforeTheExitHooks";
  auto request = requestFor(url, "POST");
  request->setHTTPBodyStream(std::make_shared<EndlessBody>());
  ns::URLConnection::connectionWithRequest(request, nullptr);
  // Under way: more has been read of the body than its reader holds at once.
  if (!pumpUntil([] { return gBodyBytesRead.load() > 4 * 64 * 1024; })) std::_Exit(3);
  const bool ended = core::endExitProducers(20);
  for (const auto& name : otherThreadNames())
    if (name == "URLBodyStream" || name == "URLLoading") {
      std::fprintf(stderr, "still running: %s\n", name.c_str());
      std::_Exit(1);
    }
  std::_Exit(ended ? 0 : 2);
}

// The exit stops and joins the thread that reads an upload's streamed body, while the server
// still takes the body.
TEST_F(ExitDuringLoads, TheBodyReaderEndsBeforeTheExitHooks) {
  if (std::getenv(kDelayVariable)) GTEST_SKIP();
  SlowReader server;
  ASSERT_NE(server.port(), 0);
  EXPECT_EQ(runChild("ChildEndsWhileItUploadsAStreamedBody", 0,
                     "http://127.0.0.1:" + std::to_string(server.port()) + "/upload"),
            0);
}

namespace {

// A listening socket on 127.0.0.1 that takes connections and never answers: a load to it stays
// under way until something ends it.
struct SilentListener {
  int fd = -1;
  int port = 0;
  SilentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port = ntohs(address.sin_port);
  }
  // Whether a connection comes within `seconds` of real time; it is taken and kept open.
  bool takeConnection(double seconds) {
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, static_cast<int>(seconds * 1000)) <= 0) return false;
    return ::accept(fd, nullptr, nullptr) >= 0;
  }
};

long failureCode(const ns::ErrorRef& error) { return error ? error->code() : 0; }

// A synchronous load under way when the exit stops the loading thread is let go with -999, and
// one asked for afterwards fails so at once, without connecting.
int synchronousLoadsAtTheExit() {
  SilentListener server;
  if (!server.port) return 10;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/held";
  auto underWay = std::async(std::launch::async, [&] {
    ns::ErrorRef error;
    auto body = ns::URLConnection::sendSynchronousRequest(requestFor(url), nullptr, &error);
    return body ? 0L : failureCode(error);
  });
  if (!server.takeConnection(testing::kHangGuard)) return 11;
  core::endExitProducers(0.6);
  if (underWay.wait_for(std::chrono::duration<double>(testing::kHangGuard)) != std::future_status::ready) return 12;
  if (underWay.get() != ns::NSURLErrorCancelled) return 13;
  auto late = std::async(std::launch::async, [&] {
    ns::ErrorRef error;
    auto body = ns::URLConnection::sendSynchronousRequest(requestFor(url), nullptr, &error);
    return body ? 0L : failureCode(error);
  });
  if (late.wait_for(std::chrono::duration<double>(testing::kHangGuard)) != std::future_status::ready) return 14;
  if (late.get() != ns::NSURLErrorCancelled) return 15;
  return server.takeConnection(0) ? 16 : 0;
}

}  // namespace

TEST_F(ExitDuringLoads, ASynchronousLoadTheExitStopsIsLetGo) {
  if (testing::childCase() == "synchronous loads") std::_Exit(synchronousLoadsAtTheExit());
  EXPECT_EQ(testing::runCaseInChild("ExitDuringLoads.ASynchronousLoadTheExitStopsIsLetGo", "synchronous loads"), 0);
}
