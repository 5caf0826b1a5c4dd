// A server that answers "100 Continue" again and again never gives the real answer: the load
// still times out when its time-out interval has passed, however many interim answers came.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "NetTestSupport.h"

using namespace nettest;

namespace {

// Takes one request on 127.0.0.1 and answers it with interim answers only, a few a millisecond
// apart, until stopped.
class EndlessContinuePeer {
 public:
  EndlessContinuePeer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listenFd_, 4) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EndlessContinuePeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
  }
  int port() const { return port_; }
  int interimAnswers() const { return written_.load(); }

 private:
  bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!stop_)
      if (::poll(&p, 1, 20) > 0) return true;
    return false;
  }
  void serve() {
    if (!readable(listenFd_)) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && readable(fd)) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    static const char kInterim[] = "HTTP/1.1 100 Continue\r\n\r\n";
    while (!stop_) {
      if (::send(fd, kInterim, sizeof kInterim - 1, MSG_NOSIGNAL) < 0) break;
      ++written_;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
  }

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> written_{0};
  std::thread thread_;
};

class InterimAnswers : public NetTest {};

TEST_F(InterimAnswers, DoNotHoldALoadOpenPastItsTimeOut) {
  EndlessContinuePeer peer;
  ASSERT_GT(peer.port(), 0);
  auto request = requestFor("http://127.0.0.1:" + std::to_string(peer.port()) + "/stats", "POST");
  request->setHTTPBody(bytes("level=2"));
  request->setTimeoutInterval(10);
  auto recorder = std::make_shared<Recorder>();
  auto connection = ns::URLConnection::connectionWithRequest(request, recorder);
  // Interim answers keep coming while the platform clock passes the time-out in steps.
  for (int step = 0; step < 6 && !recorder->done(); ++step) {
    int before = peer.interimAnswers();
    ASSERT_TRUE(pumpUntil([&] { return peer.interimAnswers() >= before + 20; }));
    manualClock()->advance(6);
    pumpUntil([&] { return recorder->done(); }, 0.1);
  }
  ASSERT_TRUE(pumpUntil([&] { return recorder->done(); }, 5));
  ASSERT_TRUE(recorder->failed);
  EXPECT_EQ(recorder->error->code(), ns::NSURLErrorTimedOut);
  connection->cancel();
}

}  // namespace
