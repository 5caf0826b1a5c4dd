// URL session uploads and downloads against loopback servers: bodies from data, files and
// streams (with and without a length), a stream sent again after a redirect, download files and
// their removal, completion-handler downloads, and resuming a cancelled download.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "URLSessionTestSupport.h"
#include "platform/core/Uuid.h"
#include "platform/foundation/PropertyList.h"

using namespace nettest;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

namespace {

// A stream that can be copied, as a body the loading system may need twice.
class CopyableStream : public ns::InputStream {
 public:
  // data_ is declared before inner_, so it is already filled when inner_ is built over it here;
  // swapping the two declarations would build the inner stream from an empty buffer.
  explicit CopyableStream(ns::Bytes data) : data_(std::move(data)), inner_(ns::InputStream::inputStreamWithData(data_)) {}
  void open() override { inner_->open(); }
  void close() override { inner_->close(); }
  ns::StreamStatus streamStatus() const override { return inner_->streamStatus(); }
  ns::ErrorRef streamError() const override { return inner_->streamError(); }
  long read(std::uint8_t* buffer, std::size_t length) override { return inner_->read(buffer, length); }
  bool hasBytesAvailable() const override { return inner_->hasBytesAvailable(); }
  // Each copy reads the same bytes from the start, however far this stream has been read, so a
  // body resent after a redirect is complete again.
  ns::InputStreamRef copyStream() const override { return std::make_shared<CopyableStream>(data_); }

 private:
  ns::Bytes data_;
  ns::InputStreamRef inner_;
};

// Each test gets a started loopback server whose /echo route returns the request body and reports
// the request's Transfer-Encoding and Content-Length back as X- headers, plus a session whose
// delegate is a fresh recorder; TearDown cancels whatever is still running.
class URLSessionTransfer : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_TRUE(server.start());
    server.on("*", "/echo", [](const LoopbackRequest& req, LoopbackResponse& r) {
      r.setHeader("X-Transfer-Encoding", req.header("Transfer-Encoding"));
      r.setHeader("X-Content-Length", req.header("Content-Length"));
      r.setBody(req.body, "application/octet-stream");
    });
    recorder = std::make_shared<SessionRecorder>();
    session = ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration(),
                                                       recorder, nullptr);
  }
  void TearDown() override {
    session->invalidateAndCancel();
    NetTest::TearDown();
  }
  // Resumes the task and pumps until the recorder has heard its completion; the assertion turns a
  // hang into a failure.
  void run(const ns::URLSessionTaskRef& task) {
    task->resume();
    ASSERT_TRUE(pumpUntil([&] { return recorder->completed(task->taskIdentifier()); }));
  }
  // Returns "" when there is no HTTP response or no such header, which is what the data, file and
  // sized cases expect for X-Transfer-Encoding.
  std::string header(const ns::URLSessionTaskRef& task, const char* name) {
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(task->response());
    return http ? http->valueForHTTPHeaderField(name).value_or("") : "";
  }
  // Byte i is i*7 + i/251 taken mod 256: i=1 gives 7, and i=251 gives 1757+1=1758, which is 222.
  // The i/251 term keeps a block moved by 256 bytes from reading back the same.
  static ns::Bytes pattern(std::size_t n) {
    ns::Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
  }

  LoopbackServer server;
  std::shared_ptr<SessionRecorder> recorder;
  ns::URLSessionRef session;
};

}  // namespace

// Sends one 200000-byte body four ways to /echo and checks the echoed bytes, the framing headers
// and the byte counts for each.
TEST_F(URLSessionTransfer, UploadsFromDataFilesAndStreams) {
  ns::Bytes body = pattern(200000);
  // A fresh UUID in the name keeps runs from sharing the upload file.
  std::string path =
      (std::filesystem::temp_directory_path() / ("gamehost-upload-" + ns::makeUUIDString() + ".bin")).string();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  }
  // Both streamed requests share the /echo URL; only the sized one declares a Content-Length, so
  // only the other should go out chunked.
  auto sized = requestFor(server.url("/echo"), "POST");
  sized->setHTTPBodyStream(ns::InputStream::inputStreamWithData(body));
  sized->setValue(std::to_string(body.size()), "Content-Length");
  auto unsized = requestFor(server.url("/echo"), "PUT");
  unsized->setHTTPBodyStream(ns::InputStream::inputStreamWithData(body));

  struct Case {
    const char* name;
    ns::URLSessionTaskRef task;
    std::int64_t expected;  // what the task expects to send
    const char* transferEncoding;
  };
  std::vector<Case> cases = {
      {"data", session->uploadTaskWithRequest(requestFor(server.url("/echo"), "POST"), body), 200000, ""},
      {"file", session->uploadTaskWithRequest(requestFor(server.url("/echo"), "PUT"), ns::URL::fileURLWithPath(path)),
       200000, ""},
      {"stream with length", session->uploadTaskWithStreamedRequest(sized), 200000, ""},
      {"stream without length", session->uploadTaskWithStreamedRequest(unsized), ns::NSURLSessionTransferSizeUnknown,
       "chunked"},
  };
  for (auto& c : cases) {
    // The expected size is known before the task runs: the length of data, file or declared
    // header, or the unknown marker for the stream with none.
    EXPECT_EQ(c.task->countOfBytesExpectedToSend(), c.expected) << c.name;
    run(c.task);
    EXPECT_FALSE(recorder->errorOf(c.task->taskIdentifier())) << c.name;
    EXPECT_TRUE(recorder->dataOf(c.task->taskIdentifier()) == std::string(body.begin(), body.end())) << c.name;
    EXPECT_EQ(header(c.task, "X-Transfer-Encoding"), c.transferEncoding) << c.name;
    // Only cases with a positive expected size should have sent a Content-Length header.
    if (c.expected > 0) { EXPECT_EQ(header(c.task, "X-Content-Length"), "200000") << c.name; }
    EXPECT_EQ(c.task->countOfBytesSent(), 200000) << c.name;
    // The recorder's maps are filled from delegate callbacks, so sent is read under its mutex; the
    // guard holds until the end of this iteration.
    std::lock_guard lock(recorder->mutex_);
    // The recorder keeps the pair of bytes sent and bytes expected that the task last reported.
    EXPECT_EQ(recorder->sent[c.task->taskIdentifier()], std::make_pair(std::int64_t(200000), c.expected)) << c.name;
  }
  std::filesystem::remove(path);
}

TEST_F(URLSessionTransfer, AStreamedBodyIsAskedForAgainAfterARedirectThatKeepsIt) {
  // A 307 redirect keeps the method and body, so the loading system needs the streamed body a
  // second time.
  server.on("*", "/keep", [](const LoopbackRequest&, LoopbackResponse& r) { r.redirect("/echo", 307); });
  ns::Bytes body = pattern(50000);

  // The delegate hands out a fresh stream.
  recorder->onNeedStream = [&](ns::URLSessionDelegate::BodyStreamCompletion completion) {
    // Each call gets a new stream over the same bytes, since the first has been read out by the
    // redirected request.
    completion(ns::InputStream::inputStreamWithData(body));
  };
  auto request = requestFor(server.url("/keep"), "POST");
  request->setHTTPBodyStream(ns::InputStream::inputStreamWithData(body));
  request->setValue("50000", "Content-Length");
  auto task = session->uploadTaskWithStreamedRequest(request);
  run(task);
  // Task identifiers count from 1 in this session, so 1 is the first task and 2 the second.
  EXPECT_FALSE(recorder->errorOf(1));
  EXPECT_EQ(recorder->eventsOf(1).at(0), "redirect 307");
  EXPECT_TRUE(recorder->heard("need stream"));
  EXPECT_TRUE(recorder->dataOf(1) == std::string(body.begin(), body.end()));
  // The redirect target received the whole body from the fresh stream.
  EXPECT_EQ(server.requestsFor("/echo").at(0).body.size(), 50000u);

  // No stream: the task fails.
  recorder->onNeedStream = nullptr;
  // A copy with its own stream, since the first request's stream has already been read.
  auto again = request->mutableCopy();
  again->setHTTPBodyStream(ns::InputStream::inputStreamWithData(body));
  auto refused = session->uploadTaskWithStreamedRequest(again);
  run(refused);
  ASSERT_TRUE(recorder->errorOf(2));
  // With no handler the delegate does not complete with a stream, and the task ends with the
  // stream-exhausted error rather than sending a partial body.
  EXPECT_EQ(recorder->errorOf(2)->code(), ns::NSURLErrorRequestBodyStreamExhausted);

  // Without the delegate operation a copyable stream is copied; a plain one cannot be.
  auto quiet = std::make_shared<SessionRecorder>();
  // Marking the delegate operation unimplemented makes the session fall back to copying the
  // request's stream itself.
  quiet->unimplemented.insert(std::string(ns::URLSessionSelector::TaskNeedNewBodyStream));
  auto other = ns::URLSession::sessionWithConfiguration(nullptr, quiet, nullptr);
  auto copyable = request->mutableCopy();
  copyable->setHTTPBodyStream(std::make_shared<CopyableStream>(body));
  auto copied = other->uploadTaskWithStreamedRequest(copyable);
  copied->resume();
  // The other session numbers its tasks from 1 again.
  ASSERT_TRUE(pumpUntil([&] { return quiet->completed(1); }));
  EXPECT_FALSE(quiet->errorOf(1));
  EXPECT_TRUE(quiet->dataOf(1) == std::string(body.begin(), body.end()));
  other->invalidateAndCancel();
}

TEST_F(URLSessionTransfer, DownloadsToATemporaryFileThatIsRemovedAfterwards) {
  ns::Bytes body = pattern(300000);
  server.on("GET", "/file", [body](const LoopbackRequest&, LoopbackResponse& r) { r.setBody(body, "application/zip"); });
  auto task = session->downloadTaskWithRequest(requestFor(server.url("/file")));
  // A download task reports the download task class name, not the generic task one.
  EXPECT_EQ(task->className(), "NSURLSessionDownloadTask");
  run(task);
  // The recorder hears the finished file before the completion and nothing in between that it
  // records as an event.
  EXPECT_EQ(recorder->eventsOf(1), (std::vector<std::string>{"downloaded", "complete"}));
  EXPECT_TRUE(recorder->dataOf(1) == std::string(body.begin(), body.end()));
  ASSERT_EQ(recorder->downloadedPaths.size(), 1u);
  // The recorder noted the temporary file's path while it existed; it is gone once the delegate
  // call returned.
  EXPECT_FALSE(std::filesystem::exists(recorder->downloadedPaths[0]));
  {
    std::lock_guard lock(recorder->mutex_);
    // Bytes written and total expected both end at 300000, since the server sent a known length.
    EXPECT_EQ(recorder->written[1], std::make_pair(std::int64_t(300000), std::int64_t(300000)));
  }

  // The completion-handler form hears the file in the same call.
  std::atomic<bool> done{false};
  std::string contents, location;
  auto handled = session->downloadTaskWithRequest(
      requestFor(server.url("/file")), [&](const ns::URLRef& url, const ns::URLResponseRef&, const ns::ErrorRef& error) {
        EXPECT_FALSE(error);
        // The file must be read inside the handler, because it is removed after the handler
        // returns.
        location = url->path();
        auto bytes = ns::FileManager::defaultManager()->contentsAtPath(location);
        contents = bytes ? std::string(bytes->begin(), bytes->end()) : "";
        done = true;
      });
  handled->resume();
  ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
  EXPECT_TRUE(contents == std::string(body.begin(), body.end()));
  // The file goes once the handler has returned.
  EXPECT_TRUE(pumpUntil([&] { return !std::filesystem::exists(location); }));
  // The completion-handler form sends this task's events to the handler, so the delegate recorder
  // hears none for task 2.
  EXPECT_TRUE(recorder->eventsOf(2).empty());
}

TEST_F(URLSessionTransfer, ACancelledDownloadResumesWhereItStopped) {
  // The body is 22 bytes; the first chunk "first part|" is 11 of them.
  std::string body = "first part|second part";
  server.on("GET", "/big", [body](const LoopbackRequest& req, LoopbackResponse& r) {
    r.setHeader("ETag", "\"v1\"");
    if (!req.header("Range").empty()) {
      // The server library cuts the part asked for out of the whole body.
      r.status = 206;
      r.setText(body, "application/octet-stream");
      return;
    }
    // The rest comes long after the first part; the test cancels in between.
    r.setChunks({body.substr(0, 11), body.substr(11)}, 30);
  });
  auto task = session->downloadTaskWithRequest(requestFor(server.url("/big")));
  task->resume();
  // Waiting for exactly 11 bytes cancels after the first chunk and before the second.
  ASSERT_TRUE(pumpUntil([&] { return task->countOfBytesReceived() == 11; }));
  std::atomic<bool> produced{false};
  std::optional<ns::Bytes> resumeData;
  std::static_pointer_cast<ns::URLSessionDownloadTask>(task)->cancelByProducingResumeData(
      [&](const std::optional<ns::Bytes>& data) {
        resumeData = data;
        produced = true;
      });
  // Both the resume-data callback and the task's completion have to arrive before the data is
  // checked.
  ASSERT_TRUE(pumpUntil([&] { return produced.load() && recorder->completed(1); }));
  ASSERT_TRUE(resumeData);
  EXPECT_EQ(recorder->errorOf(1)->code(), ns::NSURLErrorCancelled);
  // The cancel error also carries the resume data in its userInfo.
  EXPECT_TRUE(recorder->errorOf(1)->userInfo()[ns::NSURLSessionDownloadTaskResumeData].isData());
  ns::Value info = ns::PropertyListSerialization::propertyListWithData(*resumeData);
  EXPECT_EQ(info["NSURLSessionResumeBytesReceived"].number()->longLongValue(), 11);

  auto resumed = session->downloadTaskWithResumeData(*resumeData);
  run(resumed);
  EXPECT_FALSE(recorder->errorOf(2));
  // The resumed task reports its offset 11 out of the 22 total before the usual download events.
  EXPECT_EQ(recorder->eventsOf(2), (std::vector<std::string>{"resumed at 11 of 22", "downloaded", "complete"}));
  EXPECT_EQ(recorder->dataOf(2), body);
  auto last = server.requestsFor("/big").back();
  // The resumed request asks only for the missing bytes, and If-Range with the first ETag lets the
  // server send the whole body again if it changed.
  EXPECT_EQ(last.header("Range"), "bytes=11-");
  EXPECT_EQ(last.header("If-Range"), "\"v1\"");

  // Resume data naming a file that is not a download of ours starts from the beginning.
  ns::Dictionary forged{{"NSURLSessionDownloadURL", server.url("/big")},
                        {"NSURLSessionResumeBytesReceived", 11},
                        {"NSURLSessionResumeInfoTempFileName", "/etc/passwd"}};
  auto fresh = session->downloadTaskWithResumeData(
      ns::PropertyListSerialization::dataWithPropertyList(forged, ns::NSPropertyListBinaryFormat_v1_0));
  // No Range header means the task starts over rather than appending to the named file.
  EXPECT_FALSE(fresh->currentRequest()->valueForHTTPHeaderField("Range"));
  // Cancelled at once; the test only checks the request that was built.
  fresh->cancel();
}
