// The one-shot forms (synchronous and asynchronous) and file URLs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>

#include "NetTestSupport.h"
#include "platform/foundation/Operation.h"

using namespace nettest;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

namespace {
class URLConnectionOneShot : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // A failed start is fatal inside SetUp, so gtest skips the test body rather than sending
    // requests to a server that is not listening.
    ASSERT_TRUE(server.start());
    server.on("GET", "/json", LoopbackServer::jsonText("{\"ok\":1}"));
    server.on("GET", "/missing", LoopbackServer::status(404));
    // The redirect target is relative; the synchronous test expects the final response URL to be
    // the absolute /json URL.
    server.on("GET", "/redirect", [](const LoopbackRequest&, LoopbackResponse& r) { r.redirect("/json"); });
  }
  // The tests expect the device to trust this server, unlike the one built later from a separately
  // made authority.
  LoopbackServer server{LoopbackServer::Scheme::HTTPS};
};
}  // namespace

TEST_F(URLConnectionOneShot, SynchronousRequestsWaitWithoutTheRunLoop) {
  // The check that the queued block did not run only means something if the synchronous calls are
  // made from the main thread.
  ASSERT_TRUE(ns::RunLoop::isMainThread());
  // Something queued on the main run loop must not run while the synchronous call waits.
  bool mainLoopRan = false;
  // The block is queued on the main run loop; mainLoopRan stays false only if the synchronous call
  // waits without running that loop.
  ns::RunLoop::main()->perform([&] { mainLoopRan = true; });

  ns::URLResponseRef response;
  ns::ErrorRef error;
  auto data = ns::URLConnection::sendSynchronousRequest(requestFor(server.url("/redirect")), &response, &error);
  ASSERT_TRUE(data);
  EXPECT_FALSE(error);
  EXPECT_EQ(text(*data), "{\"ok\":1}");
  // response is the last response after following redirects, so its URL is the target and not the
  // /redirect URL that was asked for.
  EXPECT_EQ(response->URL()->absoluteString(), server.url("/json"));  // redirects are followed
  EXPECT_FALSE(mainLoopRan);

  data = ns::URLConnection::sendSynchronousRequest(requestFor(server.url("/missing")), &response, &error);
  ASSERT_TRUE(data);  // an HTTP error status is still an answer
  // The cast gives null for a non-HTTP response; here it must succeed for the 404 status to be
  // read.
  EXPECT_EQ(std::dynamic_pointer_cast<ns::HTTPURLResponse>(response)->statusCode(), 404);

  // Offline is process-wide state on the shared NetworkState; it is switched back before the
  // certificate case, which needs the network.
  sys::NetworkState::shared().setOffline(true);
  data = ns::URLConnection::sendSynchronousRequest(requestFor(server.url("/json")), &response, &error);
  EXPECT_FALSE(data);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ns::NSURLErrorNotConnectedToInternet);
  // response still held the 404 response from the previous call, so this also shows that a failed
  // call resets the out parameter to null.
  EXPECT_FALSE(response);

  // A server the device does not trust (another CA) is refused.
  sys::NetworkState::shared().setOffline(false);
  // The leaf comes from a freshly made authority, so no anchor the device trusts has signed it.
  LoopbackServer untrusted(testing::TestCertificates::makeAuthority("Untrusted CA")->leaf());
  ASSERT_TRUE(untrusted.start());
  // A null response pointer is accepted when only the data and the error are wanted.
  data = ns::URLConnection::sendSynchronousRequest(requestFor(untrusted.url("/json")), nullptr, &error);
  EXPECT_FALSE(data);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ns::NSURLErrorServerCertificateUntrusted);
  // Zero requests means the refusal came during the TLS handshake, before any HTTP request was
  // written.
  EXPECT_EQ(untrusted.requestCount(), 0u);
  // Pumping now lets the queued block run, which shows it was only deferred.
  pumpUntil([&] { return mainLoopRan; });
}

TEST_F(URLConnectionOneShot, AsynchronousRequestsAnswerOnTheQueue) {
  // Answer is shared between the handler and the test; the handler captures the shared_ptr by
  // value, so the record lives as long as the handler is held.
  struct Answer {
    bool done = false;
    bool onMain = false;
    ns::URLResponseRef response;
    std::optional<ns::Bytes> data;
    ns::ErrorRef error;
  };
  auto answer = std::make_shared<Answer>();
  // The first request answers on a dispatch main queue and the second on the main OperationQueue;
  // both forms are expected to call the handler on the main thread.
  ns::URLConnection::sendAsynchronousRequest(requestFor(server.url("/json")), dispatch::main(),
                                             [answer](const ns::URLResponseRef& r, const std::optional<ns::Bytes>& d,
                                                      const ns::ErrorRef& e) {
                                               answer->done = true;
                                               // Taken inside the handler, because the thread can
                                               // only be observed while the handler runs.
                                               answer->onMain = ns::RunLoop::isMainThread();
                                               answer->response = r;
                                               answer->data = d;
                                               answer->error = e;
                                             });
  // The handler is delivered through the main queue, so the main loop has to be pumped for it to
  // run at all.
  ASSERT_TRUE(pumpUntil([&] { return answer->done; }));
  EXPECT_TRUE(answer->onMain);
  ASSERT_TRUE(answer->data);
  EXPECT_EQ(text(*answer->data), "{\"ok\":1}");
  EXPECT_FALSE(answer->error);

  auto failed = std::make_shared<Answer>();
  ns::URLConnection::sendAsynchronousRequest(
      requestFor("http://127.0.0.1:1/nothing-listens"), ns::OperationQueue::mainQueue(),
      [failed](const ns::URLResponseRef& r, const std::optional<ns::Bytes>& d, const ns::ErrorRef& e) {
        failed->done = true;
        failed->data = d;
        failed->error = e;
      });
  ASSERT_TRUE(pumpUntil([&] { return failed->done; }));
  // A failed load hands the handler no data at all, not an empty buffer.
  EXPECT_FALSE(failed->data);
  ASSERT_TRUE(failed->error);
  EXPECT_EQ(failed->error->code(), ns::NSURLErrorCannotConnectToHost);
}

TEST_F(URLConnectionOneShot, FileURLsReadTheFile) {
  // The process id in the folder name keeps concurrent runs of this suite from sharing one folder.
  auto dir = std::filesystem::temp_directory_path() / ("net-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string content(300000, 'f');
  // The temporary ofstream is flushed and closed at the end of this statement, so the file is
  // complete before the request reads it.
  std::ofstream(dir / "page one.html") << content;

  // Offline does not matter for files.
  sys::NetworkState::shared().setOffline(true);
  auto recorder = std::make_shared<Recorder>();
  ns::URLConnection::connectionWithRequest(
      ns::URLRequest::requestWithURL(ns::URL::fileURLWithPath((dir / "page one.html").string())), recorder);
  ASSERT_TRUE(pumpUntil([&] { return recorder->done(); }));
  ASSERT_TRUE(recorder->finished);
  EXPECT_EQ(text(recorder->data), content);
  // A file answer is a plain URL response, so the HTTP cast must give null.
  EXPECT_FALSE(std::dynamic_pointer_cast<ns::HTTPURLResponse>(recorder->response));
  EXPECT_EQ(recorder->response->MIMEType().value_or(""), "text/html");
  // The expected length equals the 300000 characters written above.
  EXPECT_EQ(recorder->response->expectedContentLength(), 300000);
  EXPECT_EQ(recorder->response->suggestedFilename(), "page one.html");

  ns::ErrorRef error;
  auto missing = ns::URLConnection::sendSynchronousRequest(
      ns::URLRequest::requestWithURL(ns::URL::fileURLWithPath((dir / "nope.txt").string())), nullptr, &error);
  EXPECT_FALSE(missing);
  EXPECT_EQ(error->code(), ns::NSURLErrorFileDoesNotExist);
  std::filesystem::remove_all(dir);
}

TEST_F(URLConnectionOneShot, DataURLsCarryTheirBytes) {
  struct Case {
    const char* url;
    const char* body;
    const char* mime;
    const char* encoding;  // "" for none
  } cases[] = {
      {"data:,A%20brief%20note", "A brief note", "text/plain", "US-ASCII"},
      {"data:text/html;charset=utf-8,%3Cb%3Ehi%3C/b%3E", "<b>hi</b>", "text/html", "utf-8"},
      {"data:application/octet-stream;base64,SGVsbG8h", "Hello!", "application/octet-stream", ""},
      {"data:;base64,SGk=", "Hi", "text/plain", "US-ASCII"},
  };
  // Each case is one synchronous load of a data URL; no server or socket is involved.
  for (const auto& c : cases) {
    ns::URLResponseRef response;
    ns::ErrorRef error;
    auto data = ns::URLConnection::sendSynchronousRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(c.url)),
                                                          &response, &error);
    // On failure the message names the URL and, when there is one, the error's description, so the
    // failing case can be told apart.
    ASSERT_TRUE(data) << c.url << (error ? error->description() : "");
    EXPECT_EQ(text(*data), c.body) << c.url;
    EXPECT_EQ(response->MIMEType().value_or(""), c.mime) << c.url;
    // From the table: with no media type the defaults are text/plain and US-ASCII, even when only
    // ";base64" follows; a base64 URL that names its type gets no encoding name, which reads back
    // as "".
    EXPECT_EQ(response->textEncodingName().value_or(""), c.encoding) << c.url;
  }
  // Not whole padded groups, a character after the padding, one outside the alphabet.
  for (const char* url : {"data:;base64,abc", "data:;base64,SGk=SGk=", "data:;base64,SG=k", "data:;base64,SGk*"}) {
    ns::ErrorRef error;
    EXPECT_FALSE(ns::URLConnection::sendSynchronousRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)),
                                                           nullptr, &error))
        << url;
    ASSERT_TRUE(error) << url;
    // Each malformed base64 body gives the same decode error and no data.
    EXPECT_EQ(error->code(), ns::NSURLErrorCannotDecodeRawData) << url;
  }
}

TEST_F(URLConnectionOneShot, ASynchronousRequestTimesOutOnThePlatformClock) {
  server.on("GET", "/slow", [](const LoopbackRequest&, LoopbackResponse& r) {
    // This delay keeps the server from answering within the elapsed-time bound checked at the end.
    r.delay = 3;
    r.setText("late");
  });
  auto request = requestFor(server.url("/slow"));
  // With a 1-second time-out, moving the clock by 1.5 crosses it.
  request->setTimeoutInterval(1);
  // The main thread is blocked in the call; another thread moves the clock once the server has
  // the request.
  std::thread mover([&] {
    // Waiting until the server holds the request makes the clock move while the load is in flight,
    // not before it starts; if the wait fails, the clock never moves.
    if (server.waitForRequests(1)) manualClock()->advance(1.5);
  });
  auto started = std::chrono::steady_clock::now();
  ns::ErrorRef error;
  auto data = ns::URLConnection::sendSynchronousRequest(request, nullptr, &error);
  // Joined before the checks, so the thread, which captures locals by reference, ends before any
  // ASSERT can return from the test.
  mover.join();
  EXPECT_FALSE(data);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ns::NSURLErrorTimedOut);
  // Less than 2.9 real seconds shows the time-out came from the platform clock and not from
  // waiting out the server's delay.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900));
}
