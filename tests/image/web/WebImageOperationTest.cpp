// Downloads from a loopback HTTPS image server through the manager: what each kind of image and
// each kind of failure reports, where the result is cached and found again, partial images while
// the bytes arrive, trust, cancellation, and the requests the server sees.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <fstream>

#include "PacedAnswer.h"
#include "WebImageFixture.h"
#include "image/codec/UIImageZQImageCoder.h"
#include "platform/core/Log.h"
#include "platform/net/HTTPCookie.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/URLError.h"
#include "platform/ui/Application.h"
#include "support/platform/DrippingAnswer.h"
#include "support/platform/HostileAnswers.h"
#include "support/platform/OtherOriginLanding.h"

namespace {

using webtest::Call;
using webtest::Recorder;
using webtest::waitUntil;

// Gives these tests their own suite name over the shared fixture, so each test gets a fresh
// server, cache, queue and manager from its set-up.
class WebImageOperationTest : public webtest::WebImageTest {};

// A bare TCP listener on loopback, for answers that a scripted server cannot shape byte by byte.
struct BareListener {
  // Made as the object is built; a failed socket leaves -1 here, which the constructor and
  // destructor both check.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  // Binds to loopback with port 0 in the address, so the kernel picks a free port, which
  // getsockname then reads back into the same address.
  BareListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Any failing step leaves port at 0, so listening() is false and the test can stop before it
    // waits on a socket that takes no connections; the backlog of 1 is enough for the one client a
    // test makes.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port = ntohs(address.sin_port);
  }
  ~BareListener() {
    // Closes only a socket that was actually created.
    if (fd >= 0) ::close(fd);
  }
  // A port of 0 is never one the kernel hands out here, so it marks failure.
  bool listening() const { return port != 0; }
};

struct ImageCase {
  const char* name;
  const char* path;
  std::function<ns::Bytes()> bytes;
  // Frames the decoded image must report; checked only when above 1, since single-frame kinds are
  // only checked to come back as an animated image type at all.
  std::size_t frames;
};

// Each kind is loaded three times on its own path: first from the server, then from memory, then
// from disk once memory is emptied, and the server must have seen exactly one request over all
// three.
TEST_F(WebImageOperationTest, EachImageKindComesFromTheNetworkThenMemoryThenDisk) {
  const ImageCase cases[] = {
      {"PNG", "/i.png", [] { return webtest::pngBytes(); }, 1},
      {"JPEG", "/i.jpg", [] { return webtest::jpegBytes(); }, 1},
      {"GIF", "/i.gif", [] { return webtest::gifBytes(); }, 2},
      {"APNG", "/i.apng", [] { return webtest::apngBytes(3); }, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own path, so its cache key is distinct from the other cases' and the
    // memory and disk checks see only this kind.
    serve(c.path, c.bytes());

    Recorder first;
    request(first, c.path);
    // One call only: without the progressive options no partial images come, so the first call is
    // also the final one.
    ASSERT_TRUE(first.waitForFinal());
    auto calls = first.calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].image);
    EXPECT_EQ(calls[0].source, ZQImageSourceNetwork);
    EXPECT_EQ(calls[0].stage, ZQImageLoadStageFinished);
    EXPECT_FALSE(calls[0].error);
    EXPECT_EQ(calls[0].url, server.url(c.path));
    EXPECT_TRUE(calls[0].onNetworkThread);
    // Every kind, single frame or not, must come back as a ZQAnimatedImage; the frame count is
    // what tells GIF and APNG apart.
    auto animated = std::dynamic_pointer_cast<ZQAnimatedImage>(calls[0].image);
    ASSERT_TRUE(animated);
    if (c.frames > 1) { EXPECT_EQ(animated->animatedImageFrameCount(), c.frames); }

    // Stores run asynchronously after the completion, so both levels are waited for; asking again
    // too early could reach the server a second time and break the final request count.
    ASSERT_TRUE(cached(c.path, ZQImageCacheTypeMemory));
    ASSERT_TRUE(cached(c.path, ZQImageCacheTypeDisk));
    Recorder again;
    request(again, c.path);
    ASSERT_TRUE(again.waitForFinal());
    EXPECT_EQ(again.calls()[0].source, ZQImageSourceMemory);
    // A memory hit is still delivered on the network thread, like a download.
    EXPECT_TRUE(again.calls()[0].onNetworkThread);

    // Emptying only the memory level forces the third request to read the disk.
    cache->memoryCache()->removeAllObjects();
    Recorder fromDisk;
    request(fromDisk, c.path);
    ASSERT_TRUE(fromDisk.waitForFinal());
    ASSERT_TRUE(fromDisk.calls()[0].image);
    EXPECT_EQ(fromDisk.calls()[0].source, ZQImageSourceDisk);
    auto diskAnimated = std::dynamic_pointer_cast<ZQAnimatedImage>(fromDisk.calls()[0].image);
    ASSERT_TRUE(diskAnimated);
    if (c.frames > 1) { EXPECT_EQ(diskAnimated->animatedImageFrameCount(), c.frames); }
    // The disk hit is in memory again.
    EXPECT_TRUE(cached(c.path, ZQImageCacheTypeMemory));
    // One request across the three loads shows the memory and disk hits never opened a connection.
    EXPECT_EQ(server.requestsFor(c.path).size(), 1u);
  }
}

TEST_F(WebImageOperationTest, RequestsCarryTheManagersDefaultsAndTheOptionsCookieAndCacheChoices) {
  serve("/r.png", webtest::pngBytes());
  // Put into the shared cookie storage so the only difference between the cases is whether the
  // request is allowed to send it.
  auto cookie = ns::HTTPCookie::cookieWithProperties(ns::Dictionary{
      {ns::NSHTTPCookieName, "session"}, {ns::NSHTTPCookieValue, "abc"}, {ns::NSHTTPCookieDomain, "127.0.0.1"},
      {ns::NSHTTPCookiePath, "/"}});
  ASSERT_TRUE(cookie);
  ns::HTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(cookie);

  struct OptionCase {
    ZQImageLoadOptions options;
    bool cookies;
    ns::URLRequestCachePolicy policy;
  };
  // Without the URL cache option the request ignores local cache data; with it the protocol's own
  // policy applies; only the cookies option lets the stored cookie go out.
  const OptionCase cases[] = {
      {0, false, ns::NSURLRequestReloadIgnoringLocalCacheData},
      {ZQImageLoadOptionCookies, true, ns::NSURLRequestReloadIgnoringLocalCacheData},
      {ZQImageLoadOptionURLCache, false, ns::NSURLRequestUseProtocolCachePolicy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // Clears the log, so the request count below counts only this case's request.
    server.clearLog();
    Recorder recorder;
    // Reload: the own caches are skipped, so every case reaches the server.
    auto op = request(recorder, "/r.png", c.options | ZQImageLoadOptionReload);
    ASSERT_TRUE(op);
    // The manager's request timeout is 15 seconds; the slow-server test relies on the same
    // deadline.
    EXPECT_EQ(op->request()->timeoutInterval(), 15.0);
    EXPECT_EQ(op->request()->cachePolicy(), c.policy);
    EXPECT_EQ(op->request()->HTTPShouldHandleCookies(), c.cookies);
    ASSERT_TRUE(recorder.waitForFinal());
    ASSERT_EQ(server.requestCount(), 1u);
    auto sent = server.lastRequest();
    EXPECT_EQ(sent.header("Accept"), "image/*;q=0.8");
    // The cookie header is matched by substring, since the storage may add other cookies to the
    // same header.
    EXPECT_EQ(sent.header("Cookie").find("session=abc") != std::string::npos, c.cookies);
  }
  // Shared storage outlives the test, so the cookie is removed to keep it out of later tests.
  ns::HTTPCookieStorage::sharedHTTPCookieStorage()->deleteCookie(cookie);
}

TEST_F(WebImageOperationTest, FiltersChooseHeadersAndKeysAndACredentialNeedsUserAndPassword) {
  serve("/f.png", webtest::pngBytes());
  // The filter copies the headers and adds one field, which must reach the server on the wire.
  manager->headersFilter = [](const ns::URLRef&, const ns::Dictionary& headers) {
    ns::Dictionary out = headers.mutableCopy();
    out.setObject("yes", "X-Filtered");
    return out;
  };
  // Maps a URL to "key:" plus its path, so "/f.png" is cached under "key:/f.png" rather than its
  // full address.
  manager->cacheKeyFilter = [](const ns::URLRef& url) { return "key:" + url->path(); };
  // A nil URL gets neither headers nor a key, whatever filters are set.
  EXPECT_FALSE(manager->headersForURL(nullptr));
  EXPECT_FALSE(manager->cacheKeyForURL(nullptr));

  manager->username = "user";
  Recorder recorder;
  auto op = request(recorder, "/f.png");
  ASSERT_TRUE(op);
  EXPECT_FALSE(op->credential());  // a user alone gives none
  EXPECT_EQ(op->cacheKey(), "key:/f.png");
  ASSERT_TRUE(recorder.waitForFinal());
  EXPECT_EQ(server.lastRequest().header("X-Filtered"), "yes");
  EXPECT_TRUE(waitUntil([&] { return cache->containsImageForKey("key:/f.png", ZQImageCacheTypeMemory); }));

  // With both user and password set, the next request carries a session-only credential; Reload
  // lets it go past the image already cached by the first request.
  manager->password = "secret";
  Recorder second;
  auto withCredential = request(second, "/f.png", ZQImageLoadOptionReload);
  ASSERT_TRUE(withCredential->credential());
  EXPECT_EQ(withCredential->credential()->user(), "user");
  EXPECT_EQ(withCredential->credential()->persistence(), ns::NSURLCredentialPersistenceForSession);
  ASSERT_TRUE(second.waitForFinal());
}

TEST_F(WebImageOperationTest, OptionsChooseTheCacheLevelsAndTheDecoding) {
  serve("/o.gif", webtest::gifBytes(), "image/gif");
  // No key filter is set on this fixture's manager, so the cache key is the full address.
  const std::string key = server.url("/o.gif");
  // A different, already decoded image placed in memory beforehand, so a result equal to it would
  // mean the own memory cache was read.
  auto stale = ZQ_imageByDecoded(ui::Image::imageWithCGImage(webtest::pattern(4, 4, 8)));
  struct Case {
    const char* name;
    ZQImageLoadOptions options;
    bool prefilled;          // memory holds another image for the URL beforehand
    ZQImageSource source;    // where the result came from
    bool onDisk;             // the result went to disk
    bool animated;           // the result plays
    bool decoded;            // the result is decoded for display
  };
  // The URL cache option skips the own caches even when memory holds an image; static-only gives a
  // single playing frame; the no-display-decode option leaves the result undecoded; the last three
  // use Reload so each reaches the server.
  const Case cases[] = {
      {"own caches skipped with the URL cache", ZQImageLoadOptionURLCache, true, ZQImageSourceNetwork, true, true, true},
      {"memory only", ZQImageLoadOptionMemoryOnly | ZQImageLoadOptionReload, false, ZQImageSourceNetwork, false, true,
       true},
      {"first frame only", ZQImageLoadOptionStaticOnly | ZQImageLoadOptionReload, false, ZQImageSourceNetwork, true,
       false, true},
      {"no display decode", ZQImageLoadOptionNoDisplayDecode | ZQImageLoadOptionStaticOnly | ZQImageLoadOptionReload,
       false, ZQImageSourceNetwork, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removal is asynchronous, so each case waits until no level holds the key before it starts.
    cache->removeImageForKey(key);
    ASSERT_TRUE(waitUntil([&] { return !cache->containsImageForKey(key); }));
    if (c.prefilled) cache->setImage(stale, nullptr, key, ZQImageCacheTypeMemory);
    server.clearLog();
    Recorder recorder;
    request(recorder, "/o.gif", c.options);
    ASSERT_TRUE(recorder.waitForFinal());
    auto call = recorder.calls().back();
    ASSERT_TRUE(call.image);
    EXPECT_NE(call.image, stale);
    EXPECT_EQ(call.source, c.source);
    // Each case reaches the server exactly once, including the one whose memory was prefilled.
    EXPECT_EQ(server.requestsFor("/o.gif").size(), 1u);
    auto animated = std::dynamic_pointer_cast<ZQAnimatedImage>(call.image);
    // Playing means a ZQAnimatedImage with more than one frame.
    EXPECT_EQ(animated && animated->animatedImageFrameCount() > 1, c.animated);
    EXPECT_EQ(ZQ_isDecodedForDisplay(call.image), c.decoded);
    // The result replaces what memory held; the disk has it only when asked to.
    EXPECT_TRUE(waitUntil([&] { return cache->getImageForKey(key, ZQImageCacheTypeMemory) != stale &&
                                       cache->containsImageForKey(key, ZQImageCacheTypeMemory); }));
    if (c.onDisk) {
      EXPECT_TRUE(waitUntil([&] { return cache->containsImageForKey(key, ZQImageCacheTypeDisk); }));
    } else {
      // Stores on the image queues are done once the memory level has the image; let the global
      // queues settle too before looking at the disk.
      EXPECT_TRUE(dispatch::sync(dispatch::global(dispatch::Priority::Default), [] {}));
      EXPECT_TRUE(dispatch::sync(dispatch::global(dispatch::Priority::Background), [] {}));
      // Checked only after both global queues have run a block, so a late disk write would already
      // have landed.
      EXPECT_FALSE(cache->containsImageForKey(key, ZQImageCacheTypeDisk));
    }
  }
}

// With no queue the manager starts the operation inside the call, so by the time it returns the
// operation is running or already done.
TEST_F(WebImageOperationTest, WithoutAQueueTheOperationStartsInsideTheCall) {
  serve("/q.png", webtest::pngBytes());
  auto direct = ZQWebImageManager::initWithCache(cache, nullptr);
  Recorder recorder;
  auto op = direct->requestImageWithURL(url("/q.png"), 0, nullptr, nullptr, recorder.completion());
  ASSERT_TRUE(op);
  EXPECT_TRUE(op->isExecuting() || op->isFinished());
  ASSERT_TRUE(recorder.waitForFinal());
  EXPECT_TRUE(recorder.calls()[0].image);
}

// Both plain initialisers throw instead of building an object, with the exact name and reason
// checked here.
TEST_F(WebImageOperationTest, ManagersAndOperationsAreMadeOnlyThroughTheirInitialisers) {
  try {
    ZQWebImageManager::init();
    FAIL();
  } catch (const objc::Exception& e) {
    EXPECT_EQ(e.name(), "ZQWebImageManager init error");
    EXPECT_EQ(e.reason(), "Use the designated initializer to init.");
  }
  try {
    ZQWebImageOperation::init();
    FAIL();
  } catch (const objc::Exception& e) {
    EXPECT_EQ(e.name(), "ZQWebImageOperation init error");
    EXPECT_EQ(e.reason(),
              "ZQWebImageOperation must be initialized with a request. Use the designated initializer to init.");
  }
  // A null request gives no operation at all.
  EXPECT_FALSE(ZQWebImageOperation::initWithRequest(nullptr, 0, cache, "k", nullptr, nullptr, nullptr));
  // No cache and no key are allowed; without a key the operation takes the request URL's full
  // address.
  auto op = ZQWebImageOperation::initWithRequest(ns::URLRequest::requestWithURL(url("/x.png")), 0, nullptr,
                                                 std::nullopt, nullptr, nullptr, nullptr);
  EXPECT_EQ(op->cacheKey(), server.url("/x.png"));
}

struct FailureCase {
  const char* name;
  std::function<void(testing::LoopbackResponse&)> answer;
  std::string domain;
  long code;
  // Empty means the error's user info must have no entries, as for HTTP status failures.
  std::string description;  // "" when the user info is to be empty
  // HTTP failures name no source; a decode failure names the network, because the bytes did
  // arrive.
  ZQImageSource source;
};

TEST_F(WebImageOperationTest, FailuresReportTheirErrorAndCacheNothing) {
  const FailureCase cases[] = {
      {"404", [](testing::LoopbackResponse& r) { r.status = 404; }, ns::NSURLErrorDomain, 404, "", ZQImageSourceNone},
      {"304", [](testing::LoopbackResponse& r) { r.status = 304; }, ns::NSURLErrorDomain, 304, "", ZQImageSourceNone},
      {"500", [](testing::LoopbackResponse& r) { r.status = 500; }, ns::NSURLErrorDomain, 500, "", ZQImageSourceNone},
      {"corrupt",
       [](testing::LoopbackResponse& r) {
         // Keeps the first 40 bytes of a real PNG and pads to 400 with a fixed byte, so the start
         // looks like a PNG but decoding fails.
         ns::Bytes bytes = webtest::pngBytes();
         bytes.resize(40);
         bytes.resize(400, 0x5A);
         r.setBody(bytes, "image/png");
       },
       ZQImageErrorDomain, -1, "Web image decode fail.", ZQImageSourceNetwork},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = std::string("/fail-") + c.name;
    auto answer = c.answer;
    // The handler holds its own copy of the answer, so it can be called after this loop iteration
    // has ended.
    server.on("GET", path, [answer](const testing::LoopbackRequest&, testing::LoopbackResponse& r) { answer(r); });
    Recorder recorder;
    request(recorder, path);
    ASSERT_TRUE(recorder.waitForFinal());
    auto calls = recorder.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].image);
    EXPECT_EQ(calls[0].stage, ZQImageLoadStageFinished);
    EXPECT_EQ(calls[0].source, c.source);
    ASSERT_TRUE(calls[0].error);
    EXPECT_EQ(calls[0].error->domain(), c.domain);
    EXPECT_EQ(calls[0].error->code(), c.code);
    if (c.description.empty()) {
      EXPECT_EQ(calls[0].error->userInfo().count(), 0u);
    } else {
      EXPECT_EQ(calls[0].error->localizedDescription(), c.description);
    }
    // Nothing is cached at any level for a failure without Reload.
    EXPECT_FALSE(cache->containsImageForKey(server.url(path)));
  }
}

// With Reload, bytes that fail to decode are still written to disk, exactly as they came.
TEST_F(WebImageOperationTest, ACorruptDownloadIsStoredAnywayWithReload) {
  ns::Bytes corrupt = webtest::pngBytes();
  corrupt.resize(40);
  corrupt.resize(300, 0x11);
  serve("/corrupt.png", corrupt);
  Recorder recorder;
  request(recorder, "/corrupt.png", ZQImageLoadOptionReload);
  ASSERT_TRUE(recorder.waitForFinal());
  ASSERT_TRUE(recorder.calls()[0].error);
  EXPECT_EQ(recorder.calls()[0].error->code(), -1);
  // The decode error is reported first; the disk write happens afterwards, so it is waited for.
  ASSERT_TRUE(cached("/corrupt.png", ZQImageCacheTypeDisk));
  auto stored = cache->getImageDataForKey(server.url("/corrupt.png"));
  ASSERT_TRUE(stored);
  // Compares raw stored data, not an image, since these bytes decode to none.
  EXPECT_EQ(*stored, corrupt);
}

// With the skip option a 404 puts the URL in the failed set; the next request with the option
// fails at once, without a request or even a new connection.
TEST_F(WebImageOperationTest, AFailedURLIsSkippedNextTimeWithoutAConnection) {
  server.on("GET", "/gone.png", testing::LoopbackServer::status(404));
  Recorder first;
  request(first, "/gone.png", ZQImageLoadOptionSkipFailedURLs);
  ASSERT_TRUE(first.waitForFinal());
  EXPECT_EQ(first.calls()[0].error->code(), 404);

  // Connection count before the second request; equality afterwards shows no new connection was
  // opened, not just no new request.
  const std::size_t connections = server.connectionCount();
  Recorder second;
  request(second, "/gone.png", ZQImageLoadOptionSkipFailedURLs);
  ASSERT_TRUE(second.waitForFinal());
  auto call = second.calls()[0];
  EXPECT_EQ(call.source, ZQImageSourceNone);
  ASSERT_TRUE(call.error);
  EXPECT_EQ(call.error->domain(), ns::NSURLErrorDomain);
  // -1100 with the "blacklisted" description is how a skipped URL reports.
  EXPECT_EQ(call.error->code(), -1100);
  EXPECT_EQ(call.error->localizedDescription(), "Failed to load URL, blacklisted.");
  EXPECT_EQ(server.requestsFor("/gone.png").size(), 1u);
  EXPECT_EQ(server.connectionCount(), connections);

  // Without the option the URL is tried again.
  Recorder third;
  // Without the option the failed set is not consulted, so the server sees a second request.
  request(third, "/gone.png");
  ASSERT_TRUE(third.waitForFinal());
  EXPECT_EQ(server.requestsFor("/gone.png").size(), 2u);
}

// Recording one URL more than the limit drops the oldest: for a limit of N, URLs 0 to N are
// recorded, 0 is gone, and 1 and N remain.
TEST_F(WebImageOperationTest, TheFailedURLSetKeepsTheNewestEntries) {
  auto urlFor = [](std::size_t i) { return ns::URL::URLWithString("https://failed.invalid/" + std::to_string(i)); };
  const std::size_t limit = ZQWebImageOperation::kFailedURLLimit;
  // recordFailedURL only records an address, so these URLs are never contacted.
  for (std::size_t i = 0; i <= limit; ++i) ZQWebImageOperation::recordFailedURL(urlFor(i));
  EXPECT_FALSE(ZQWebImageOperation::failedURLSetContains(urlFor(0)));
  EXPECT_TRUE(ZQWebImageOperation::failedURLSetContains(urlFor(1)));
  EXPECT_TRUE(ZQWebImageOperation::failedURLSetContains(urlFor(limit)));
  // A null URL is never in the set.
  EXPECT_FALSE(ZQWebImageOperation::failedURLSetContains(nullptr));
}

// The server holds its answer for 30 real seconds while the test moves the manual clock past the
// 15 s request timeout; a timeout is not a failure that goes into the failed set, even with the
// skip option.
TEST_F(WebImageOperationTest, ASlowServerTimesOutAndIsNotMarkedFailed) {
  server.on("GET", "/slow.png", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.delay = 30;  // real seconds, cut short when the server stops
    r.setBody(webtest::pngBytes(), "image/png");
  });
  Recorder recorder;
  request(recorder, "/slow.png", ZQImageLoadOptionSkipFailedURLs);
  // The clock is moved only once the request has reached the server, so the timeout is already
  // running.
  ASSERT_TRUE(server.waitForRequests(1));
  // At 14 s of manual time the 15 s timeout has not passed, so no final call yet.
  app.advance(14);
  EXPECT_TRUE(recorder.finals().empty());
  // Two more seconds take the clock to 16, past the timeout.
  app.advance(2);
  ASSERT_TRUE(recorder.waitForFinal());
  ASSERT_TRUE(recorder.calls()[0].error);
  EXPECT_EQ(recorder.calls()[0].error->code(), ns::NSURLErrorTimedOut);
  EXPECT_FALSE(ZQWebImageOperation::failedURLSetContains(url("/slow.png")));
}

// A server that keeps an image coming a byte at a time, each within the 15 s between bytes, holds
// the download no longer than the answer deadline every connection has.
TEST_F(WebImageOperationTest, ADrippingImageEndsAtTheAnswerDeadline) {
  testing::DrippingAnswer drip("image/png");
  server.on("GET", "/drip.png", drip.handler());
  Recorder recorder;
  request(recorder, "/drip.png", 0);
  // The first function moves the manual clock; the second waits in real time while pumping the
  // main run loop, as the rest of these tests do.
  testing::DripDriver driver{[this](double seconds) { app.advance(seconds); },
                             [](const std::function<bool()>& condition, double realSeconds) {
                               return webtest::waitUntil(condition, realSeconds);
                             }};
  // Asks about the manager's default answer deadline; the last function tells the drip when the
  // request has ended.
  auto ends = drip.endsAt(ns::URLRequest::kDefaultAnswerDeadline, 10, driver, [&] { return !recorder.finals().empty(); });
  EXPECT_TRUE(ends.openBefore);
  EXPECT_TRUE(ends.endedAfter);
  ASSERT_FALSE(recorder.finals().empty());
  ASSERT_TRUE(recorder.finals()[0].error);
  EXPECT_EQ(recorder.finals()[0].error->code(), ns::NSURLErrorTimedOut);
}

TEST_F(WebImageOperationTest, ARedirectedImageIsCachedUnderTheRequestedURL) {
  serve("/real.png", webtest::pngBytes());
  server.on("GET", "/moved.png", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.redirect("/real.png");
  });
  Recorder recorder;
  request(recorder, "/moved.png");
  ASSERT_TRUE(recorder.waitForFinal());
  EXPECT_TRUE(recorder.calls()[0].image);
  // The image is cached under the address asked for, not the one the redirect led to.
  EXPECT_TRUE(cached("/moved.png", ZQImageCacheTypeAll));
  EXPECT_FALSE(cache->containsImageForKey(server.url("/real.png")));
}

// The manager's fields (a caller's cookie or token among them) go with each picture's request and
// stay with their origin when its answer sends the picture's request to another one.
TEST_F(WebImageOperationTest, TheManagersFieldsStayWithTheirOriginOnARedirect) {
  const ns::Bytes png = webtest::pngBytes();
  // A second HTTPS server that answers every request with the PNG; requests are sent to it by a
  // redirect from the main server.
  testing::OtherOriginLanding landing(testing::LoopbackServer::Scheme::HTTPS,
                                      [png](const testing::LoopbackRequest&, testing::LoopbackResponse& response) {
                                        response.setBody(png, "image/png");
                                      });
  ASSERT_TRUE(landing.started());
  // The hand-set credential fields are put in the manager's headers, so every picture request
  // carries them.
  for (const auto& [name, value] : testing::handSetCredentials()) manager->headers.setObject(value, name);
  for (int status : testing::kRedirectStatuses) {
    SCOPED_TRACE(status);
    landing.clearLog();
    const std::string path = "/hop" + std::to_string(status) + ".png";
    // Each redirect status gets its own path, pointing at the landing server under the host name
    // "localhost" rather than the main server's address.
    server.on("GET", path, landing.redirectHere("/landed.png", status, "localhost"));
    Recorder recorder;
    request(recorder, path);
    ASSERT_TRUE(recorder.waitForFinal());
    EXPECT_TRUE(recorder.calls()[0].image);
    ASSERT_EQ(server.requestsFor(path).size(), 1u);
    // The first hop, on the manager's own origin, carries the token.
    EXPECT_EQ(server.requestsFor(path)[0].header("Authorization"), "Bearer t0ken");
    auto landed = landing.requests();
    ASSERT_EQ(landed.size(), 1u);
    // The landing server hears none of the credential fields, though the plain Accept header still
    // follows the redirect.
    EXPECT_EQ(testing::credentialsHeard(landed[0]), "");
    EXPECT_EQ(landed[0].header("Accept"), "image/*;q=0.8");
  }
}

TEST_F(WebImageOperationTest, AServerTheDeviceDoesNotTrustGivesNothingUnlessTrustIsExplicit) {
  auto stranger = testing::TestCertificates::makeAuthority("Stranger CA");
  struct TrustCase {
    const char* name;
    testing::TestCertificate identity;
    std::vector<testing::TestCertificate> chain;
  };
  // One server whose authority the device does not know, and one with a certificate from the known
  // test authority but for another host.
  const TrustCase cases[] = {
      {"unknown authority", stranger->leaf(), {stranger->ca()}},
      {"wrong host", testing::TestCertificates::shared()->issueForWrongHost(),
       {testing::TestCertificates::shared()->ca()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LoopbackServer other(c.identity, c.chain);
    other.on("GET", "/t.png", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.setBody(webtest::pngBytes(), "image/png");
    });
    // A fresh server per case, so each case's certificate is the only one in play.
    ASSERT_TRUE(other.start());
    auto address = ns::URL::URLWithString(other.url("/t.png"));
    Recorder refused;
    manager->requestImageWithURL(address, 0, nullptr, nullptr, refused.completion());
    ASSERT_TRUE(refused.waitForFinal());
    EXPECT_FALSE(refused.calls()[0].image);
    ASSERT_TRUE(refused.calls()[0].error);
    // A refused connection caches nothing.
    EXPECT_FALSE(cache->containsImageForKey(address->absoluteString()));

    Recorder trusted;
    // The same address loads once the trust-any-server option is given.
    manager->requestImageWithURL(address, ZQImageLoadOptionTrustAnyServer, nullptr, nullptr, trusted.completion());
    ASSERT_TRUE(trusted.waitForFinal());
    EXPECT_TRUE(trusted.calls()[0].image);
    // Stopped at the end of each case so the next case's server starts alone.
    other.stop();
  }
}

// A file URL reports the file's size as the expected total in its progress calls, and the network
// activity option leaves the activity count as it was.
TEST_F(WebImageOperationTest, AFileURLTakesItsSizeFromTheFileAndLeavesTheActivityCountAlone) {
  std::string path = ns::Sandbox::temporaryDirectory() + "/local.png";
  ns::Bytes bytes = webtest::pngBytes();
  // The temporary stream is flushed and closed at the end of this statement, before the request
  // reads the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Read before the request, so the count can be compared after it.
  const auto before = ZQWebImageManager::currentNetworkActivityCount();
  std::vector<std::int64_t> expected;
  std::mutex m;
  Recorder recorder;
  manager->requestImageWithURL(
      ns::URL::fileURLWithPath(path), ZQImageLoadOptionShowsNetworkActivity,
      [&](std::int64_t, std::int64_t total) {
        std::lock_guard guard(m);
        expected.push_back(total);
      },
      nullptr, recorder.completion());
  ASSERT_TRUE(recorder.waitForFinal());
  EXPECT_TRUE(recorder.calls()[0].image);
  // Moves the manual clock past any deferred activity update before reading the count.
  app.advance(1);
  EXPECT_EQ(ZQWebImageManager::currentNetworkActivityCount(), before);
  // Progress calls come on other threads, so the vector is read under the same mutex they write
  // under.
  std::lock_guard guard(m);
  ASSERT_FALSE(expected.empty());
  // The first expected total must equal the file's length.
  EXPECT_EQ(expected.front(), static_cast<std::int64_t>(bytes.size()));
}

TEST_F(WebImageOperationTest, ACancelBeforeStartReportsOnceAndACancelMidwayEndsEverything) {
  serve("/c.png", webtest::pngBytes());
  // A suspended queue keeps the operation from starting, so the cancel comes before start.
  queue->setSuspended(true);
  Recorder early;
  auto op = request(early, "/c.png");
  op->cancel();
  queue->setSuspended(false);
  ASSERT_TRUE(early.waitForFinal());
  app.advance(1);
  // Waits for the queue to empty, so a second call would already have been recorded.
  waitUntil([&] { return queue->operationCount() == 0; });
  auto calls = early.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].stage, ZQImageLoadStageCancelled);
  EXPECT_EQ(calls[0].source, ZQImageSourceNone);
  EXPECT_FALSE(calls[0].image);
  // An operation cancelled before it started never made a request.
  EXPECT_EQ(server.requestsFor("/c.png").size(), 0u);

  server.on("GET", "/late.png", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    // Four chunks with real pauses between them, so the download is still under way when the
    // cancel comes.
    r.chunks = webtest::split(webtest::pngBytes(), 4);
    r.chunkPause = 0.2;
  });
  Recorder midway;
  std::atomic<int> progress{0};
  auto running = request(midway, "/late.png", ZQImageLoadOptionProgressive, [&](std::int64_t, std::int64_t) { ++progress; });
  ASSERT_TRUE(server.waitForRequests(1));
  // Cancelled once the server has the request, while chunks are still coming.
  running->cancel();
  ASSERT_TRUE(midway.waitForFinal());
  EXPECT_TRUE(waitUntil([&] { return running->isFinished(); }));
  // Whatever the server still sends, nothing more reaches the caller: the cancel's step on the
  // network thread has run once a later step there has.
  auto fence = std::make_shared<std::atomic<bool>>(false);
  ZQWebImageOperation::networkThread()->runLoop()->perform([fence] { fence->store(true); }, {ns::NSDefaultRunLoopMode});
  ASSERT_TRUE(waitUntil([&] { return fence->load(); }));
  auto after = midway.calls();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back().stage, ZQImageLoadStageCancelled);
  // After the fence, there is exactly one final call and it is the cancel; no finished call came
  // after it.
  EXPECT_EQ(midway.finals().size(), 1u);
}

// The caller may let go of what the request was for inside the call that ends it (a view freed as
// its image arrives cancels its request): that cancel adds no second end, whichever way it ended.
TEST_F(WebImageOperationTest, ACancelFromInsideTheEndingCallAddsNoSecondEnd) {
  serve("/end.png", webtest::pngBytes());
  server.on("GET", "/missing.png", testing::LoopbackServer::status(404));
  struct Case {
    const char* name;
    const char* path;
    ZQImageLoadOptions options;
    bool image;
  };
  // The memory case depends on the downloaded case before it having put the image in memory, so
  // the order of these cases matters.
  const Case cases[] = {
      {"downloaded", "/end.png", ZQImageLoadOptionReload, true},
      {"from memory", "/end.png", 0, true},
      {"failed", "/missing.png", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Waits until the previous case's image is in memory, so the memory case really is a memory
    // hit.
    if (!(c.options & ZQImageLoadOptionReload) && c.image) { ASSERT_TRUE(cached(c.path, ZQImageCacheTypeMemory)); }
    Recorder recorder;
    auto record = recorder.completion();
    // The completion is built before the operation exists, so it reaches the operation through
    // this shared holder; the mutex is needed because the completion runs on another thread while
    // the test fills it in.
    auto holder = std::make_shared<ZQWebImageOperationRef>();
    auto holderLock = std::make_shared<std::mutex>();
    // Suspended until the holder is filled, so the request cannot end before its completion can
    // see the operation.
    queue->setSuspended(true);
    auto op = manager->requestImageWithURL(
        url(c.path), c.options, nullptr, nullptr,
        [record, holder, holderLock](const ui::ImageRef& image, const ns::URLRef& u, ZQImageSource source,
                                     ZQImageLoadStage stage, const ns::ErrorRef& error) {
          record(image, u, source, stage, error);
          std::lock_guard guard(*holderLock);
          // Cancels the operation from inside its own final call.
          if (stage != ZQImageLoadStageProgress && *holder) (*holder)->cancel();
        });
    ASSERT_TRUE(op);
    {
      std::lock_guard guard(*holderLock);
      *holder = op;
    }
    queue->setSuspended(false);
    ASSERT_TRUE(recorder.waitForFinal());
    ASSERT_TRUE(waitUntil([&] { return op->isFinished(); }));
    // Anything the cancel sent to the network thread runs before this.
    auto fence = std::make_shared<std::atomic<bool>>(false);
    ZQWebImageOperation::networkThread()->runLoop()->perform([fence] { fence->store(true); },
                                                             {ns::NSDefaultRunLoopMode});
    ASSERT_TRUE(waitUntil([&] { return fence->load(); }));
    // One final and it is Finished: the cancel from inside that call added no Cancelled call.
    auto finals = recorder.finals();
    EXPECT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals.front().stage, ZQImageLoadStageFinished);
    EXPECT_EQ(finals.front().image != nullptr, c.image);
    std::lock_guard guard(*holderLock);
    // Empties the holder, which the completion also holds, so the operation is not kept alive
    // through its own completion.
    holder->reset();
  }
}

TEST_F(WebImageOperationTest, PartialImagesComeAtMostEveryFifthOfASecond) {
  // Eight pieces, the last held back until a partial image has been shown, so at least one partial
  // must come before the end.
  webtest::PacedAnswer answer(webtest::split(webtest::pngBytes(160, 160), 8), {.partialBefore = webtest::Pacing::kLastPiece});
  server.on("GET", "/p.png", answer.handler());
  Recorder recorder;
  // Each piece moves the platform clock on by 0.1 s.
  manager->requestImageWithURL(url("/p.png"), ZQImageLoadOptionProgressive,
                               answer.progress([this](std::int64_t received, std::int64_t) {
                                 // The wrapper calls this before telling the answer, so the clock
                                 // has moved before the next piece goes out: each piece arrives
                                 // 0.1 s later on the platform clock.
                                 if (received > 0) app.clock()->advance(0.1);
                               }),
                               nullptr, answer.completion(recorder.completion()));
  ASSERT_TRUE(recorder.waitForFinal());
  auto partials = recorder.partials();
  ASSERT_FALSE(partials.empty());
  for (std::size_t i = 0; i < partials.size(); ++i) {
    EXPECT_TRUE(partials[i].image);
    EXPECT_EQ(partials[i].source, ZQImageSourceNetwork);
    if (i > 0) {
      // Partials at least 0.2 s apart on that clock, so at most every second piece gives one; the
      // 1e-9 allows for rounding when 0.1 is added up.
      EXPECT_GE(partials[i].clock - partials[i - 1].clock, 0.2 - 1e-9);
    }
  }
  EXPECT_EQ(recorder.finals().size(), 1u);
  // The last call is the finished one, so no partial comes after the end.
  EXPECT_EQ(recorder.calls().back().stage, ZQImageLoadStageFinished);
}

struct BlurCase {
  const char* name;
  std::function<ns::Bytes()> bytes;
  bool partials;
};

// Only progressive JPEG and Adam7 PNG give blurred partial images; baseline JPEG and plain PNG
// give none, though they go through the same three-piece answer.
TEST_F(WebImageOperationTest, BlurredPartialsOnlyForInterlacedPNGAndProgressiveJPEG) {
  const BlurCase cases[] = {
      {"progressive JPEG", [] { return webtest::jpegWithLibjpeg(96, 96, true); }, true},
      {"interlaced PNG", [] { return webtest::interlacedPNGBytes(96, 96); }, true},
      {"baseline JPEG", [] { return webtest::jpegWithLibjpeg(96, 96, false); }, false},
      {"plain PNG", [] { return webtest::pngBytes(96, 96); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns::Bytes bytes = c.bytes();
    // The path holds the kind and the byte count, so each case has its own route and cache key.
    std::string path = std::string("/blur-") + (c.partials ? "y" : "n") + std::to_string(bytes.size());
    // Three pieces: the headers and first scan, then the rest in two; the last once a partial
    // picture has been shown where one is awaited.
    webtest::PacedAnswer answer(webtest::split(bytes, 3), {.partialBefore = c.partials ? webtest::Pacing::kLastPiece : 0});
    server.on("GET", path, answer.handler());
    Recorder recorder;
    manager->requestImageWithURL(url(path), ZQImageLoadOptionProgressiveBlur,
                                 answer.progress([this](std::int64_t received, std::int64_t) {
                                   // Each arrival moves the platform clock on by 0.5 s, far enough
                                   // for the throttle to allow a partial.
                                   if (received > 0) app.clock()->advance(0.5);
                                 }),
                                 nullptr, answer.completion(recorder.completion()));
    ASSERT_TRUE(recorder.waitForFinal());
    auto partials = recorder.partials();
    // Without a partial image to wait for, the baseline cases get all three pieces without pause
    // and must show none.
    EXPECT_EQ(!partials.empty(), c.partials);
    for (std::size_t i = 1; i < partials.size(); ++i) EXPECT_GE(partials[i].clock - partials[i - 1].clock, 0.4 - 1e-9);
    // Every kind ends with a full image, whether partials came or not.
    EXPECT_TRUE(recorder.calls().back().image);
  }
}

TEST(WebImageBlurRadius, FallsWithTheShareReceivedOrTheCountWithoutALength) {
  struct Case {
    std::uint64_t count, received;
    std::int64_t expected;
    double radius;
  };
  // Without a length, expected -1 or 0, the radius is 32 divided by the count: 1 gives 32, 2 gives
  // 16, 3 gives 10.667. With a length of 1000 it falls as bytes arrive: 45.333 at 0, 7.238 at 500,
  // 0.889 at 1000.
  const Case cases[] = {
      {1, 100, -1, 32}, {2, 200, -1, 16}, {3, 300, 0, 10.667}, {1, 0, 1000, 45.333}, {1, 500, 1000, 7.238},
      {1, 1000, 1000, 0.889},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(ZQWebImageOperation::progressiveBlurRadius(c.count, c.received, c.expected), c.radius, 0.01);
}

// A plain-HTTP server on a bare socket announces a length of four exabytes, then sends only a
// small PNG and closes; the client must fail without reserving a buffer of the announced size.
TEST_F(WebImageOperationTest, AnAnnouncedLengthReservesOnlyABoundedBuffer) {
  // A bare server that announces four exabytes, sends a small image and hangs up.
  BareListener bare;
  ASSERT_TRUE(bare.listening());
  const int listener = bare.fd;
  // Serves exactly one connection: reads the request once, then writes the head and the image.
  std::thread liar([listener] {
    int client = ::accept(listener, nullptr, nullptr);
    // A failed accept ends the thread, so the join below still returns.
    if (client < 0) return;
    char buffer[4096];
    (void)::recv(client, buffer, sizeof buffer, 0);
    ns::Bytes png = webtest::pngBytes();
    // The announced length is far above any buffer that could be made, while the real body is a
    // few hundred bytes.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 4611686018427387904\r\n\r\n";
    (void)::send(client, head.data(), head.size(), MSG_NOSIGNAL);
    (void)::send(client, png.data(), png.size(), MSG_NOSIGNAL);
    ::close(client);
  });
  Recorder recorder;
  manager->requestImageWithURL(
      ns::URL::URLWithString("http://127.0.0.1:" + std::to_string(bare.port) + "/huge.png"), 0, nullptr,
      nullptr, recorder.completion());
  ASSERT_TRUE(recorder.waitForFinal());
  // Joined only once the final call has come, and always before the thread object is destroyed at
  // the end of the test.
  liar.join();
  EXPECT_FALSE(recorder.calls()[0].image);
  ASSERT_TRUE(recorder.calls()[0].error);
  // The failure is a URL-level error, not a decode error.
  EXPECT_EQ(recorder.calls()[0].error->domain(), ns::NSURLErrorDomain);
}

TEST_F(WebImageOperationTest, TheActivityIndicatorFollowsTheCountWithinAThirtiethOfASecond) {
  auto app_ = ui::Application::sharedApplication();
  // Starts hidden, so any change below comes from the count.
  app_->setNetworkActivityIndicatorVisible(false);
  const auto base = ZQWebImageManager::currentNetworkActivityCount();
  // A rise and fall within the same moment: after a little more than 1/30 s the indicator stays
  // hidden and the count is back where it began.
  ZQWebImageManager::incrementNetworkActivityCount();
  ZQWebImageManager::decrementNetworkActivityCount();
  app.advance(1.0 / 30 + 0.001);
  EXPECT_FALSE(app_->isNetworkActivityIndicatorVisible());
  EXPECT_EQ(ZQWebImageManager::currentNetworkActivityCount(), base);

  ZQWebImageManager::incrementNetworkActivityCount();
  // Visible only after the count has been raised for 1/30 s: hidden at 0.01 s, shown once another
  // 1/30 s has passed.
  app.advance(0.01);
  EXPECT_FALSE(app_->isNetworkActivityIndicatorVisible());
  app.advance(1.0 / 30);
  EXPECT_TRUE(app_->isNetworkActivityIndicatorVisible());

  ZQWebImageManager::decrementNetworkActivityCount();
  // Two falls from base plus one leave the count at base minus one; the count goes below its
  // starting value, and the indicator hides.
  ZQWebImageManager::decrementNetworkActivityCount();
  app.advance(0.05);
  EXPECT_EQ(ZQWebImageManager::currentNetworkActivityCount(), base - 1);
  EXPECT_FALSE(app_->isNetworkActivityIndicatorVisible());
  // One rise brings the count back to its starting value for later tests.
  ZQWebImageManager::incrementNetworkActivityCount();
  app.advance(0.05);
}

TEST_F(WebImageOperationTest, ADownloadWithTheOptionRaisesTheActivityCountWhileItRuns) {
  server.on("GET", "/a.png", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    // A short real delay, so the raised count can be seen while the download is still going.
    r.delay = 0.3;
    r.setBody(webtest::pngBytes(), "image/png");
  });
  const auto base = ZQWebImageManager::currentNetworkActivityCount();
  Recorder recorder;
  request(recorder, "/a.png", ZQImageLoadOptionShowsNetworkActivity);
  // Raised by exactly one while the download runs, then back to the start once it ends.
  ASSERT_TRUE(waitUntil([&] { return ZQWebImageManager::currentNetworkActivityCount() == base + 1; }));
  ASSERT_TRUE(recorder.waitForFinal());
  EXPECT_TRUE(waitUntil([&] { return ZQWebImageManager::currentNetworkActivityCount() == base; }));
}

TEST_F(WebImageOperationTest, ABackgroundTaskCoversTheDownloadAndItsExpiryCancels) {
  server.on("GET", "/bg.png", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    // The answer is held long enough for the task to be expired while the download is still under
    // way.
    r.delay = 30;
    r.setBody(webtest::pngBytes(), "image/png");
  });
  const auto tasks = ui::backgroundTaskCount();
  Recorder recorder;
  auto op = request(recorder, "/bg.png", ZQImageLoadOptionBackgroundTask);
  ASSERT_TRUE(waitUntil([&] { return ui::backgroundTaskCount() == tasks + 1; }));
  // Expiring the background task cancels the download, which reports a Cancelled final call and
  // ends the task.
  ui::expireBackgroundTasks();
  ASSERT_TRUE(recorder.waitForFinal());
  EXPECT_EQ(recorder.calls()[0].stage, ZQImageLoadStageCancelled);
  EXPECT_TRUE(op->isFinished());
  EXPECT_TRUE(waitUntil([&] { return ui::backgroundTaskCount() == tasks; }));
}

TEST_F(WebImageOperationTest, TransformsRunOffTheNetworkThreadAndTheirImageIsCached) {
  serve("/tr.png", webtest::pngBytes(64, 48));
  std::atomic<bool> onNetworkThread{true};
  // An 8 by 8 image that replaces the 64 by 48 download, so a width of 8 later shows the
  // transform's result was what got cached.
  ui::ImageRef replacement = ui::Image::imageWithCGImage(webtest::pattern(8, 8, 5));
  Recorder recorder;
  manager->requestImageWithURL(
      url("/tr.png"), 0, nullptr,
      [&](const ui::ImageRef& image, const ns::URLRef&) {
        // Set from the thread the transform runs on; the atomic lets the test thread read it.
        onNetworkThread = ns::RunLoop::current() == ZQWebImageOperation::networkThread()->runLoop();
        return replacement;
      },
      recorder.completion());
  ASSERT_TRUE(recorder.waitForFinal());
  EXPECT_FALSE(onNetworkThread);
  EXPECT_EQ(recorder.calls()[0].image, replacement);
  ASSERT_TRUE(cached("/tr.png", ZQImageCacheTypeDisk));
  // Memory is emptied so the read must decode what the cache wrote to disk.
  cache->memoryCache()->removeAllObjects();
  auto back = cache->getImageForKey(server.url("/tr.png"), ZQImageCacheTypeDisk);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->CGImage()->width(), 8u);  // the transformed image, encoded by the cache
}

}  // namespace

namespace {

// With memory-only, an image only on disk is not read, and a new download is not written to disk;
// only an image in memory counts as a hit.
TEST_F(WebImageOperationTest, MemoryOnlyNeitherReadsNorWritesTheDisk) {
  serve("/m.png", webtest::pngBytes());
  const std::string key = server.url("/m.png");
  struct Case {
    const char* name;
    ZQImageCacheType before;  // where the image is cached beforehand (0: nowhere)
    ZQImageSource source;
  };
  const Case cases[] = {
      {"nowhere", ZQImageCacheTypeNone, ZQImageSourceNetwork},
      {"on disk only", ZQImageCacheTypeDisk, ZQImageSourceNetwork},
      {"in memory", ZQImageCacheTypeMemory, ZQImageSourceMemory},
  };
  // An already decoded image, distinct from the download, used to prefill the chosen level.
  auto stored = ZQ_imageByDecoded(ui::Image::imageWithCGImage(webtest::pattern(4, 4, 3)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cache->removeImageForKey(key);
    ASSERT_TRUE(webtest::waitUntil([&] { return !cache->containsImageForKey(key); }));
    if (c.before != ZQImageCacheTypeNone) {
      // Stored and waited for, since stores are asynchronous.
      cache->setImage(stored, nullptr, key, c.before);
      ASSERT_TRUE(webtest::waitUntil([&] { return cache->containsImageForKey(key, c.before); }));
    }
    server.clearLog();
    Recorder recorder;
    request(recorder, "/m.png", ZQImageLoadOptionMemoryOnly);
    ASSERT_TRUE(recorder.waitForFinal());
    auto call = recorder.calls().back();
    ASSERT_TRUE(call.image);
    EXPECT_EQ(call.source, c.source);
    // The server is reached only when memory had nothing, including the disk-only case.
    EXPECT_EQ(server.requestsFor("/m.png").size(), c.source == ZQImageSourceNetwork ? 1u : 0u);
    // A memory hit ends the case: nothing was downloaded, so there is no store to check.
    if (c.source != ZQImageSourceNetwork) continue;
    EXPECT_NE(call.image, stored);
    EXPECT_TRUE(cached("/m.png", ZQImageCacheTypeMemory));
    // Stores run on the image queues and the cache's own queue: let them settle.
    EXPECT_TRUE(dispatch::sync(dispatch::global(dispatch::Priority::Default), [] {}));
    EXPECT_TRUE(dispatch::sync(dispatch::global(dispatch::Priority::Background), [] {}));
    // Checked only when nothing was stored beforehand; in the disk-only case the disk still holds
    // the prefilled image.
    if (c.before == ZQImageCacheTypeNone) { EXPECT_FALSE(cache->containsImageForKey(key, ZQImageCacheTypeDisk)); }
  }
}

TEST_F(WebImageOperationTest, NoPartialImageOnceNinetyNinePercentHaveArrived) {
  ns::Bytes png = webtest::pngBytes(160, 160);
  // Half, then up to the last 0.5 %, then the rest, each piece sent once the client has taken
  // the one before (the half once it has shown it too: partial pictures are made off the network
  // thread); every arrival moves the clock on by a second, far past the throttle.
  const std::size_t ends[] = {png.size() / 2, png.size() - png.size() / 200, png.size()};
  // The middle end must be at or above 99% and short of the full size, so the second arrival lands
  // in the band where no partial may come.
  ASSERT_GE(ends[1] * 100, png.size() * 99);
  ASSERT_LT(ends[1], png.size());
  std::vector<ns::Bytes> pieces;
  // The init-statement carries the start of each piece from one end to the next.
  for (std::size_t at = 0; std::size_t end : ends) {
    pieces.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at), png.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  // The half is held back until a partial has been shown, and the whole length is announced, so
  // the client knows how far it has got in percent.
  webtest::PacedAnswer answer(std::move(pieces), {.partialBefore = 1, .announceLength = true});
  server.on("GET", "/c.png", answer.handler());
  std::mutex mutex;
  std::int64_t received = 0;
  std::vector<std::int64_t> partialsAt;  // bytes received when each partial image came
  Recorder recorder;
  auto record = recorder.completion();
  manager->requestImageWithURL(url("/c.png"), ZQImageLoadOptionProgressive,
                               answer.progress([&](std::int64_t got, std::int64_t) {
                                 // Calls without bytes do not move the clock.
                                 if (got <= 0) return;
                                 // One second per arrival, far past the throttle, so only the
                                 // percentage rule can stop a partial.
                                 app.clock()->advance(1);
                                 std::lock_guard lock(mutex);
                                 received = got;
                               }),
                               nullptr,
                               answer.completion([&, record](const ui::ImageRef& image, const ns::URLRef& url,
                                                             ZQImageSource source, ZQImageLoadStage stage,
                                                             const ns::ErrorRef& error) {
                                 // Records the bytes received so far when each partial comes,
                                 // under the mutex the progress call writes with.
                                 if (stage == ZQImageLoadStageProgress) {
                                   std::lock_guard lock(mutex);
                                   partialsAt.push_back(received);
                                 }
                                 record(image, url, source, stage, error);
                               }));
  ASSERT_TRUE(recorder.waitForFinal());
  EXPECT_TRUE(recorder.calls().back().image);
  std::lock_guard lock(mutex);
  ASSERT_FALSE(partialsAt.empty());
  // Every partial came while less than 99% of the image had arrived.
  for (std::int64_t at : partialsAt) EXPECT_LT(at * 100, static_cast<std::int64_t>(png.size()) * 99) << at;
}

TEST_F(WebImageOperationTest, ANilAddressGetsAnOperationThatFailsWithItsError) {
  // Run with the queued manager and with one that starts the operation inside the call.
  for (bool queued : {true, false}) {
    SCOPED_TRACE(queued ? "queued" : "started in the call");
    auto chosen = queued ? manager : ZQWebImageManager::initWithCache(cache, nullptr);
    Recorder recorder;
    auto op = chosen->requestImageWithURL(nullptr, 0, nullptr, nullptr, recorder.completion());
    // A nil address still gives an operation, which ends with an unsupported-URL error instead of
    // returning nothing.
    ASSERT_TRUE(op);
    ASSERT_TRUE(recorder.waitForFinal());
    auto calls = recorder.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].image);
    EXPECT_EQ(calls[0].stage, ZQImageLoadStageFinished);
    ASSERT_TRUE(calls[0].error);
    EXPECT_EQ(calls[0].error->domain(), ns::NSURLErrorDomain);
    EXPECT_EQ(calls[0].error->code(), ns::NSURLErrorUnsupportedURL);
    // The operation itself reaches finished, not just its completion.
    EXPECT_TRUE(webtest::waitUntil([&] { return op->isFinished(); }));
  }
}

}  // namespace

TEST_F(WebImageOperationTest, AnImageLongerThanTheLimitFailsWithBoundedMemoryAndALogLine) {
  // Each hostile kind of answer is served on its own path and must end with the length-exceeded
  // error, stay within the memory budget and log one line.
  for (auto kind : testing::kHostileAnswers) {
    SCOPED_TRACE(testing::hostileAnswerName(kind));
    std::string path = "/hostile-" + std::to_string(static_cast<int>(kind)) + ".png";
    server.on("GET", path, testing::hostileAnswer(kind, "image/png"));
    // Capture and memory measurement begin before the request, so both cover the whole download.
    ns::LogCapture log;
    testing::PeakMemoryGrowth memory;
    // Skips the rest of the test, not just this case, when peak memory cannot be reset.
    if (!memory.available()) GTEST_SKIP() << "the kernel cannot reset the peak resident size (/proc/self/clear_refs)";
    Recorder recorder;
    request(recorder, path);
    ASSERT_TRUE(recorder.waitForFinal());
    auto finals = recorder.finals();
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_FALSE(finals[0].image);
    ASSERT_TRUE(finals[0].error);
    EXPECT_EQ(finals[0].error->code(), ns::NSURLErrorDataLengthExceedsMaximum);
    EXPECT_LT(memory.bytes(), testing::kHostileAnswerMemoryBudget);
    // Exactly one line naming the full address and the error.
    EXPECT_EQ(log.count("ZQWebImageOperation: " + url(path)->absoluteString() +
                        " failed (NSURLErrorDomain -1103: resource exceeds maximum size)"),
              1u)
        << testing::PrintToString(log.lines());
  }
  // A smaller limit is a setting of the manager.
  manager->maximumImageLength = 100;
  server.on("GET", "/small.png", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.setBody(webtest::pngBytes(), "image/png");
  });
  Recorder recorder;
  request(recorder, "/small.png");
  ASSERT_TRUE(recorder.waitForFinal());
  ASSERT_TRUE(recorder.finals()[0].error);
  EXPECT_EQ(recorder.finals()[0].error->code(), ns::NSURLErrorDataLengthExceedsMaximum);
}
