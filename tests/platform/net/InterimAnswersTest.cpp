// A server that answers "100 Continue" again and again never gives the real answer: the load
// still times out when its time-out interval has passed, however many interim answers came.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "NetTestSupport.h"
#include "OneConnectionPeer.h"

using namespace nettest;

namespace {

// Takes one request on 127.0.0.1 and answers it with interim answers only, a few a millisecond
// apart, until stopped.
class EndlessContinuePeer : public OneConnectionPeer {
 public:
  EndlessContinuePeer() {
    begin([this](int fd) { serve(fd); });
  }
  ~EndlessContinuePeer() { finish(); }
  int interimAnswers() const { return written_.load(); }

 private:
  void serve(int fd) {
    readRequestHead(fd);
    static const char kInterim[] = "HTTP/1.1 100 Continue\r\n\r\n";
    while (!stopping()) {
      if (::send(fd, kInterim, sizeof kInterim - 1, MSG_NOSIGNAL) < 0) break;
      ++written_;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::atomic<int> written_{0};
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
