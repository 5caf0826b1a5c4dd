// A cancelled upload reads no more of its body: bytes its stream offers after the cancel are
// never sent, even when the cancel reaches the loading thread only after the upload went on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "OneConnectionPeer.h"
#include "platform/net/URLTransfer.h"

namespace {

using nettest::NetTest;
using nettest::requestFor;

// Takes one connection on 127.0.0.1 and keeps everything it is sent until the client hangs up.
class RecordingPeer : public nettest::OneConnectionPeer {
 public:
  RecordingPeer() {
    begin([this](int fd) { serve(fd); });
  }
  ~RecordingPeer() { finish(); }
  bool hungUp() const { return hungUp_.load(); }
  // What came after the request's head (the body with its chunk framing).
  std::string body() const {
    std::lock_guard lock(mutex_);
    std::size_t end = received_.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : received_.substr(end + 4);
  }

 private:
  void serve(int fd) {
    char buffer[4096];
    while (readable(fd)) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    hungUp_ = true;
  }

  std::atomic<bool> hungUp_{false};
  mutable std::mutex mutex_;
  std::string received_;
};

// A body of unknown length whose reads the test lets go one by one: the first gives 'x's, the
// second (once let go) 'y's, and the third (once let go) ends it.
struct Gates {
  std::promise<void> second, end;
  std::shared_future<void> secondGo = second.get_future().share(), endGo = end.get_future().share();
  std::atomic<int> readsAsked{0};
  void releaseAll() {
    for (auto* gate : {&second, &end}) {
      try {
        gate->set_value();
      } catch (const std::future_error&) {
      }
    }
  }
};

class GatedStream : public ns::InputStream {
 public:
  explicit GatedStream(std::shared_ptr<Gates> gates) : gates_(std::move(gates)) {}
  void open() override { status_ = ns::NSStreamStatusOpen; }
  void close() override { status_ = ns::NSStreamStatusClosed; }
  ns::StreamStatus streamStatus() const override { return status_; }
  ns::ErrorRef streamError() const override { return nullptr; }
  bool hasBytesAvailable() const override { return true; }
  long read(std::uint8_t* buffer, std::size_t length) override {
    int read = ++gates_->readsAsked;
    if (read >= 3) {
      gates_->endGo.wait();
      return 0;
    }
    if (read == 2) gates_->secondGo.wait();
    std::size_t n = std::min<std::size_t>(length, 1000);
    std::memset(buffer, read == 1 ? 'x' : 'y', n);
    return static_cast<long>(n);
  }

 private:
  std::shared_ptr<Gates> gates_;
  std::atomic<ns::StreamStatus> status_{ns::NSStreamStatusNotOpen};
};

// Runs `onResponse` on the loading thread when the response comes; otherwise hears nothing.
class Hook : public ns::URLTransferClient {
 public:
  explicit Hook(std::function<void()> onResponse) : onResponse_(std::move(onResponse)) {}
  std::atomic<bool> done{false};
  void transferDidReceiveResponse(ns::URLTransfer&, const ns::URLResponseRef&) override {
    if (onResponse_) onResponse_();
  }
  void transferDidReceiveData(ns::URLTransfer&, ns::Bytes&&) override {}
  void transferDidFinish(ns::URLTransfer&) override { done = true; }
  void transferDidFail(ns::URLTransfer&, const ns::ErrorRef&) override { done = true; }

 private:
  std::function<void()> onResponse_;
};

class CancelledUpload : public NetTest {};

TEST_F(CancelledUpload, ReadsNoMoreOfItsBodyOnceCancelled) {
  // The upload waits for its stream's second read. In one pass of the loading thread, the news
  // that the stream has more arrives (the upload goes on), and then, before the wire is served,
  // a load served in that same pass cancels the upload: the cancel itself reaches the loading
  // thread only in the next pass, and the upload must not take the 'y's in between. Both news
  // are posted while a load on the loading thread holds it, so they come in one pass.
  RecordingPeer peer;
  ASSERT_NE(peer.port(), 0);
  auto gates = std::make_shared<Gates>();
  struct Release {
    std::shared_ptr<Gates> gates;
    ~Release() { gates->releaseAll(); }
  } release{gates};

  auto request = requestFor("http://127.0.0.1:" + std::to_string(peer.port()) + "/upload", "POST");
  request->setHTTPBodyStream(std::make_shared<GatedStream>(gates));
  auto upload = ns::URLTransfer::create(request, std::make_shared<Hook>(nullptr));
  upload->start();
  // The 'x's went out, and the upload paused for want of more.
  ASSERT_TRUE(pumpUntil([&] { return peer.body().find(std::string(1000, 'x')) != std::string::npos; }));

  auto canceller = ns::URLTransfer::create(requestFor("data:,cancel"), std::make_shared<Hook>([upload] { upload->cancel(); }));
  auto holder = ns::URLTransfer::create(requestFor("data:,hold"), std::make_shared<Hook>([gates, canceller] {
    gates->second.set_value();
    // The third read is asked only after the pump has told the engine of the second's bytes.
    while (gates->readsAsked.load() < 3) std::this_thread::yield();
    canceller->start();
  }));
  holder->start();

  ASSERT_TRUE(pumpUntil([&] { return peer.hungUp(); })) << "the cancelled upload kept its connection";
  EXPECT_EQ(peer.body().find('y'), std::string::npos) << "the cancelled upload sent what its stream gave after the cancel";
  EXPECT_EQ(gates->readsAsked.load(), 3);
  upload->cancel();
}

}  // namespace
