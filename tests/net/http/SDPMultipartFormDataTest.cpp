// Multipart bodies: the exact layout and length for data, file and stream parts whatever the read
// size, form parameters as parts, file-part errors, throttling on the platform clock, copies,
// writing a body to a file, and an upload whose parts are read on the loading system's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "HTTPTestSupport.h"
#include "net/http/SDPHTTPSessionManager.h"
#include "net/http/SDPMultipartFormData.h"
#include "platform/core/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"

using namespace httptest;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

namespace {

// Opens the stream, reads at most `room` bytes at a time and appends each chunk until read returns
// zero or less, then closes it. A small `room` makes a multipart body cross its part and delimiter
// edges over many reads. Because a negative result also ends the loop, a failing stream yields
// whatever was read before the failure rather than failing the test here.
std::string readAll(ns::InputStream& stream, std::size_t room) {
  std::string out;
  std::vector<std::uint8_t> buffer(room);
  stream.open();
  for (;;) {
    long n = stream.read(buffer.data(), buffer.size());
    if (n <= 0) break;
    out.append(buffer.begin(), buffer.begin() + n);
  }
  stream.close();
  return out;
}

// A stream that notes where it is opened and read.
class WatchedStream : public ns::InputStream {
 public:
  // Wraps a stream over a copy of `text` and forwards every call to it, adding only the
  // bookkeeping in open and read.
  explicit WatchedStream(std::string text)
      : inner_(ns::InputStream::inputStreamWithData(ns::Bytes(text.begin(), text.end()))) {}
  void open() override {
    // The flag is only ever set, never cleared, so one open or read on the main thread marks the
    // stream for good.
    if (ns::RunLoop::isMainThread()) onMain = true;
    inner_->open();
  }
  void close() override { inner_->close(); }
  ns::StreamStatus streamStatus() const override { return inner_->streamStatus(); }
  ns::ErrorRef streamError() const override { return nullptr; }
  // Counts every read and notes a main-thread caller before forwarding. Both fields are atomic
  // because the loading system reads on its own thread while the test checks them on the main
  // thread.
  long read(std::uint8_t* b, std::size_t n) override {
    if (ns::RunLoop::isMainThread()) onMain = true;
    ++reads;
    return inner_->read(b, n);
  }
  bool hasBytesAvailable() const override { return inner_->hasBytesAvailable(); }
  std::atomic<bool> onMain{false};
  std::atomic<int> reads{0};

 private:
  ns::InputStreamRef inner_;
};

class MultipartFormData : public AppTest {
 protected:
  // Each call builds a new form over a fresh POST request, so two calls give two independent
  // forms, each with its own boundary.
  std::shared_ptr<SDPStreamingMultipartFormData> form() {
    auto request = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString("http://h/upload"));
    request->setHTTPMethod("POST");
    return std::make_shared<SDPStreamingMultipartFormData>(request, ns::NSUTF8StringEncoding);
  }
  // Writes the file into the sandbox's temporary directory and returns its full path for
  // fileURLWithPath.
  std::string writeFile(const std::string& name, const std::string& contents) {
    std::string path = ns::Sandbox::temporaryDirectory() + "/" + name;
    ns::FileManager::defaultManager()->createFileAtPath(path, bytes(contents));
    return path;
  }
};

}  // namespace

TEST_F(MultipartFormData, OnePartCarriesBothBoundaries) {
  auto f = form();
  f->appendPartWithFormData(bytes("ann"), "user");
  auto request = f->requestByFinalizingMultipartFormData();
  const std::string& b = f->boundary();
  // The boundary is the nine characters "Boundary+" followed by sixteen more, 25 in all.
  EXPECT_EQ(b.size(), 9u + 16u);
  EXPECT_EQ(b.rfind("Boundary+", 0), 0u);
  // Layout: opening delimiter, disposition header, blank line, data, CRLF, then the closing
  // delimiter with a trailing "--". With a 25-character boundary this is 29 + 43 + 4 + 5 + 31 =
  // 112 bytes, which must match Content-Length.
  std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nann\r\n--" + b + "--\r\n";
  EXPECT_EQ(readAll(*request->HTTPBodyStream(), 4096), expected);
  EXPECT_EQ(request->valueForHTTPHeaderField("Content-Length").value_or(""), std::to_string(expected.size()));
  EXPECT_EQ(request->valueForHTTPHeaderField("Content-Type").value_or(""), "multipart/form-data; boundary=" + b);
  // A second form must not reuse this boundary.
  EXPECT_NE(form()->boundary(), b);
}

TEST_F(MultipartFormData, TheLengthIsExactForEveryKindOfPartAndReadSize) {
  std::string fileText(5000, 'f');
  std::string path = writeFile("photo.jpg", fileText);
  std::string unknownPath = writeFile("blob.zzz", "zz");
  // Read sizes 1 and 7 split every header, body and delimiter across reads. Even 4096 is smaller
  // than the 5000-byte file, so every size splits that part. Content-Length has to match the bytes
  // read in every case.
  for (std::size_t room : {1u, 7u, 100u, 4096u}) {
    auto f = form();
    f->appendPartWithFormData(bytes("v"), "field");
    ns::ErrorRef error;
    ASSERT_TRUE(f->appendPartWithFileURL(ns::URL::fileURLWithPath(path), "photo", &error));
    // The unknown extension is expected to fall back to application/octet-stream, as checked
    // below.
    ASSERT_TRUE(f->appendPartWithFileURL(ns::URL::fileURLWithPath(unknownPath), "blob", &error));
    // The declared length 9 equals the byte count of "streamed!". Content-Length relies on this
    // declared length rather than on reading the stream.
    f->appendPartWithInputStream(ns::InputStream::inputStreamWithData(bytes("streamed!")), "s", "s.txt", 9, "text/plain");
    f->appendPartWithFileData(bytes("PNG"), "icon", "i.png", "image/png");
    // An empty body after a raw header gives the header, a blank line, no bytes, then the CRLF
    // before the next delimiter.
    f->appendPartWithHeaders(ns::Dictionary{{"X-Part", "raw"}}, bytes(""));
    auto request = f->requestByFinalizingMultipartFormData();
    std::string all = readAll(*request->HTTPBodyStream(), room);
    EXPECT_EQ(request->valueForHTTPHeaderField("Content-Length").value_or(""), std::to_string(all.size())) << room;
    EXPECT_NE(all.find("name=\"photo\"; filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + fileText),
              std::string::npos);
    EXPECT_NE(all.find("filename=\"blob.zzz\"\r\nContent-Type: application/octet-stream"), std::string::npos);
    EXPECT_NE(all.find("streamed!"), std::string::npos);
    EXPECT_NE(all.find("X-Part: raw\r\n\r\n\r\n--"), std::string::npos);
    // The closing delimiter is the boundary plus six bytes: "--" before it and "--\r\n" after it.
    EXPECT_EQ(all.substr(all.size() - f->boundary().size() - 6), "--" + f->boundary() + "--\r\n");
  }
  // A copy yields the same bytes again (parts over data and files; a stream part shares its
  // stream, which the first reading used up).
  auto f = form();
  // Only data and file parts are used, so the copy can replay bytes the first reading already used
  // up. A stream part would share its exhausted stream.
  f->appendPartWithFormData(bytes("v"), "field");
  ASSERT_TRUE(f->appendPartWithFileURL(ns::URL::fileURLWithPath(path), "photo", nullptr));
  auto stream = f->requestByFinalizingMultipartFormData()->HTTPBodyStream();
  std::string first = readAll(*stream, 4096);
  auto copy = stream->copyStream();
  ASSERT_TRUE(copy);
  // A different read size on the copy also checks that the replay does not depend on how the bytes
  // are chunked.
  EXPECT_EQ(readAll(*copy, 333), first);
}

TEST_F(MultipartFormData, FormParametersBecomeParts) {
  auto s = SDPHTTPRequestSerializer::serializer();
  auto request = s->multipartFormRequestWithMethod(
      "POST", "http://h/upload",
      ns::Dictionary{{"z", ns::Value::null()}, {"raw", ns::Value::data(bytes("\x01\x02"))}, {"m", ns::Dictionary{{"b", 1}, {"a", 2}}}},
      nullptr, nullptr);
  std::string all = readAll(*request->HTTPBodyStream(), 64);
  std::vector<std::string> names;
  // Takes the text after each `name="` up to the closing quote. This works here because no part
  // has a filename attribute, which would also contain `name="`.
  for (std::size_t at = all.find("name=\""); at != std::string::npos; at = all.find("name=\"", at + 1))
    names.push_back(all.substr(at + 6, all.find('"', at + 6) - at - 6));
  EXPECT_EQ(names, (std::vector<std::string>{"m[a]", "m[b]", "raw", "z"}));
  EXPECT_NE(all.find("name=\"raw\"\r\n\r\n\x01\x02\r\n"), std::string::npos);
  // A null parameter becomes a part with an empty body.
  EXPECT_NE(all.find("name=\"z\"\r\n\r\n\r\n"), std::string::npos);

  // No parts: the request stays a plain one.
  auto plain = s->multipartFormRequestWithMethod("POST", "http://h/upload", ns::Value(), nullptr, nullptr);
  EXPECT_FALSE(plain->HTTPBodyStream());
  EXPECT_EQ(plain->valueForHTTPHeaderField("Content-Type").value_or(""), "application/x-www-form-urlencoded");
}

TEST_F(MultipartFormData, FilePartsThatCannotBeReadAddNothing) {
  struct Case {
    ns::URLRef url;
    std::string reason;
  };
  // The first case is a URL that is not a file URL, the second a file URL whose file does not
  // exist. Each case expects its own failure-reason text.
  const Case cases[] = {{ns::URL::URLWithString("http://h/file.png"), "地址应为文件地址"},
                        {ns::URL::fileURLWithPath(ns::Sandbox::temporaryDirectory() + "/missing.png"), "无法访问文件地址。"}};
  for (const auto& c : cases) {
    auto f = form();
    ns::ErrorRef error;
    EXPECT_FALSE(f->appendPartWithFileURL(c.url, "file", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), SDPURLRequestSerializationErrorDomain);
    EXPECT_EQ(error->code(), -1000);
    EXPECT_EQ(error->userInfo()[ns::NSLocalizedFailureReasonErrorKey].str(), c.reason);
    // A failed append must leave the body without any part.
    EXPECT_TRUE(f->bodyStream()->isEmpty());
  }
}

TEST_F(MultipartFormData, ThrottlingLimitsEveryReadAndPausesOnThePlatformClock) {
  auto f = form();
  f->appendPartWithFormData(bytes(std::string(100, 'x')), "a");
  f->appendPartWithFormData(bytes("y"), "b");
  // With a packet size of 16 and no delay, every read returns at most 16 bytes, even into a
  // 4096-byte buffer.
  f->throttleBandwidthWithPacketSize(16, 0);
  auto stream = f->requestByFinalizingMultipartFormData()->HTTPBodyStream();
  stream->open();
  std::uint8_t buffer[4096];
  long n;
  std::size_t total = 0;
  while ((n = stream->read(buffer, sizeof buffer)) > 0) {
    EXPECT_LE(n, 16);
    total += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(total, f->bodyStream()->contentLength());

  // With a delay, each part read waits that long on the platform clock.
  auto slow = form();
  slow->appendPartWithFormData(bytes("abc"), "a");
  // A delay of 0.2 seconds is measured on the platform clock, which the test advances by hand.
  slow->throttleBandwidthWithPacketSize(4096, 0.2);
  auto body = slow->requestByFinalizingMultipartFormData()->HTTPBodyStream();
  body->open();
  std::atomic<bool> done{false};
  double waited = 0;
  // The read runs on its own thread because it waits on the hand-driven clock. Reading on this
  // thread would block the loop below that advances the clock.
  std::thread reader([&] {
    double start = core::Clock::current().now();
    std::uint8_t b[4096];
    body->read(b, sizeof b);
    waited = core::Clock::current().now() - start;
    done = true;
  });
  while (!done) {
    // Each round advances the clock by 0.05, so at least four rounds pass before a 0.2 wait can
    // end. The 1e-9 tolerance below absorbs floating-point error from summing these steps.
    app->clock()->advance(0.05);
    pumpUntil([&] { return done.load(); }, 0.01);
  }
  reader.join();
  EXPECT_GE(waited, 0.2 - 1e-9);
}

TEST_F(MultipartFormData, OpeningAgainChangesNothingAndAClosedStreamIsEmpty) {
  auto f = form();
  f->appendPartWithFormData(bytes("0123456789"), "a");
  auto stream = f->requestByFinalizingMultipartFormData()->HTTPBodyStream();
  stream->open();
  std::uint8_t buffer[8];
  EXPECT_EQ(stream->read(buffer, sizeof buffer), 8);
  // Opening an already open stream must not rewind it. The rest plus the 8 bytes already read must
  // equal the content length.
  stream->open();
  std::string rest;
  long n;
  while ((n = stream->read(buffer, sizeof buffer)) > 0) rest.append(buffer, buffer + n);
  EXPECT_EQ(rest.size() + 8, f->bodyStream()->contentLength());
  stream->close();
  // After close, read reports no bytes and the status is closed.
  EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);
  EXPECT_EQ(stream->streamStatus(), ns::NSStreamStatusClosed);
}

TEST_F(MultipartFormData, ABodyIsWrittenToAFileInTheBackground) {
  auto s = SDPHTTPRequestSerializer::serializer();
  auto request = s->multipartFormRequestWithMethod(
      "POST", "http://h/upload", ns::Dictionary{{"a", std::string(3000, 'a')}},
      [](SDPMultipartFormData& form) { form.appendPartWithFileData(bytes("data"), "f", "f.bin", "application/zip"); },
      nullptr);
  // Reads a copy, so the request's own body stream is left unread for the write to the file.
  std::string expected = readAll(*request->HTTPBodyStream()->copyStream(), 4096);
  std::string path = ns::Sandbox::temporaryDirectory() + "/body.multipart";
  std::atomic<bool> done{false};
  bool onMain = false;
  // Starts as a non-null error so that the check below proves the completion set it to null.
  ns::ErrorRef failure = ns::Error::make("x", 1);
  auto copy = s->requestWithMultipartFormRequest(request, ns::URL::fileURLWithPath(path), [&](const ns::ErrorRef& e) {
    failure = e;
    onMain = ns::RunLoop::isMainThread();
    done = true;
  });
  // The returned request carries no body stream. The body is written to `path` in the background,
  // and the completion runs on the main thread.
  EXPECT_FALSE(copy->HTTPBodyStream());
  ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(failure);
  EXPECT_EQ(text(*ns::FileManager::defaultManager()->contentsAtPath(path)), expected);
}

TEST_F(MultipartFormData, PartsAreReadOnTheLoadingSystemsThreadNeverOnMain) {
  LoopbackServer server;
  ASSERT_TRUE(server.start());
  server.on("POST", "/upload", [](const LoopbackRequest& req, LoopbackResponse& r) {
    ns::Array names;
    // The server echoes each received part as name=text, in order.
    for (const auto& p : req.parts) names.addObject(p.name + "=" + p.text());
    r.setJSON(ns::Dictionary{{"parts", names}});
  });
  auto manager = SDPHTTPSessionManager::manager();
  // Invalidates the session after the test, canceling any tasks still running.
  cleanups.push_back([manager] { manager->invalidateSessionCancelingTasks(true); });
  // 70000 bytes is more than the 8192-byte packet size set below, so the part cannot arrive in a
  // single read.
  auto watched = std::make_shared<WatchedStream>(std::string(70000, 'w'));
  ns::Value answer;
  bool done = false;
  manager->POST(
      server.url("/upload"), ns::Dictionary{{"k", "v"}},
      [&](SDPMultipartFormData& form) {
        form.appendPartWithInputStream(watched, "big", "big.bin", 70000, "application/octet-stream");
        form.throttleBandwidthWithPacketSize(8192, 0);
      },
      [&](const ns::URLSessionDataTaskRef&, const ns::Value& object) {
        answer = object;
        done = true;
      },
      [&](const ns::URLSessionDataTaskRef&, const ns::ErrorRef& error) {
        ADD_FAILURE() << error->description();
        done = true;
      });
  // Pumps the main run loop until either the success or the failure block has run.
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_EQ(answer["parts"].at(0).str(), "k=v");
  EXPECT_EQ(answer["parts"].at(1).str(), "big=" + std::string(70000, 'w'));
  EXPECT_GT(watched->reads.load(), 1);
  // No open or read on the wrapped stream may have happened on the main thread.
  EXPECT_FALSE(watched->onMain.load());
  server.stop();
}
