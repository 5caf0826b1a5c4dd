// Pictures give way to the app's own requests: however many slow pictures a server names on the
// app's own host, they hold only part of its connection slots, so the SDK's request to that host
// goes on the wire at once.
#include <atomic>
#include <thread>

#include "WebImageFixture.h"
#include "platform/core/Clock.h"
#include "platform/net/TransferSlots.h"
#include "platform/net/URLConnection.h"
#include "support/platform/DrippingAnswer.h"

namespace {

using webtest::Recorder;
using webtest::waitUntil;

class WebImageSlotsTest : public webtest::WebImageTest {};

TEST_F(WebImageSlotsTest, SlowPicturesOnTheAppsHostLeaveItsRequestsASlot) {
  // Twice as many pictures as the host has slots, each a byte every few milliseconds for as long
  // as it is read.
  testing::DrippingAnswer slow("image/png");
  server.on("GET", "/slow/*", slow.handler());
  server.on("GET", "/api", testing::LoopbackServer::text("{\"code\":0}", "application/json"));
  constexpr int kPictures = 2 * ns::TransferSlots::kPerHost;
  std::vector<Recorder> pictures(kPictures);
  for (int n = 0; n < kPictures; ++n) request(pictures[static_cast<std::size_t>(n)], "/slow/" + std::to_string(n));
  ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= static_cast<std::size_t>(ns::TransferSlots::kPicturePerHost); }));
  waitUntil([] { return false; }, 0.2);
  EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(ns::TransferSlots::kPicturePerHost));

  // The SDK's request to the same host, on the manual clock, which does not move meanwhile.
  const double askedAt = core::Clock::current().now();
  std::atomic<bool> done{false};
  long code = 0;
  std::thread sdk([&] {
    ns::ErrorRef error;
    ns::URLConnection::sendSynchronousRequest(
        ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(server.url("/api"))), nullptr, &error);
    code = error ? error->code() : 0;
    done = true;
  });
  const bool answered = waitUntil([&] { return done.load(); });
  queue->cancelAllOperations();  // lets a request that waited behind the pictures go
  sdk.join();
  EXPECT_TRUE(answered) << "the SDK's request waited behind the pictures";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(core::Clock::current().now(), askedAt);
}

}  // namespace
