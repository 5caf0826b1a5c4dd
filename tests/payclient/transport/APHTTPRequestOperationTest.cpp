// Judging answers: accepted status codes and content types with the errors that say what was
// expected, the answer's text encoding, the JSON variant's raw-bytes value, callback queues,
// the "Accept" parser, which requests each class takes, and widening the accepted sets.
#include <gtest/gtest.h>

#include "OperationTestSupport.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/URLError.h"

using paytest::bytes;
using paytest::Outcome;
using paytest::text;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

namespace {

// Fixture that adds two routes to the base class's loopback server. /answer takes its status,
// content type, body and optional entity tag from the query. /latin always sends the same four
// bytes under whatever type the query names, and the last of those bytes is not valid UTF-8 on its
// own.
class HTTPOperationTest : public paytest::OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    // /answer?status=404&type=text/html&body=x answers as asked.
    server.on("GET", "/answer", [](const LoopbackRequest& req, LoopbackResponse& r) {
      // A query without a status answers 200, so callers that only care about the type or body can
      // leave the status out.
      r.status = std::stoi(req.queryValue("status").empty() ? "200" : req.queryValue("status"));
      std::string body = req.queryValue("body");
      r.body.assign(body.begin(), body.end());
      r.contentType = req.queryValue("type");
      // The ETag header is set only when the query asks for one, so other answers carry no entity
      // tag at all.
      if (req.queryValue("etag").size()) r.setHeader("ETag", req.queryValue("etag"));
    });
    server.on("GET", "/latin", [](const LoopbackRequest& req, LoopbackResponse& r) {
      // The bytes never change, so the type query alone, such as "text/plain;%20charset=utf-8",
      // decides how the answer's text must be read.
      r.setBody(ns::Bytes{'c', 'a', 'f', 0xE9}, req.queryValue("type"));
    });
  }
  // Nothing here escapes the values: type and body go into the query as written, so callers pass
  // them percent-encoded, for example %7B%7D for "{}".
  std::string answer(int status, const std::string& type, const std::string& body) {
    return "/answer?status=" + std::to_string(status) + "&type=" + type + "&body=" + body;
  }
};

}  // namespace

// Each case runs a plain HTTP operation against /answer. The codes 200, 204 and 299 lie inside the
// accepted 200-299 range and succeed. The codes 302, 404 and 500 fail with -1011 in
// APNetworkingErrorDomain.
TEST_F(HTTPOperationTest, StatusCodesOutsideTheAcceptedRangeFail) {
  struct Case {
    int status;
    std::string body;
    long code;  // 0: success
  };
  for (const auto& c : std::vector<Case>{{200, "ok", 0}, {204, "", 0}, {299, "x", 0}, {404, "missing", -1011},
                                         {500, "boom", -1011}, {302, "", -1011}}) {
    auto op = std::make_shared<APHTTPRequestOperation>(requestFor(answer(c.status, "text/plain", c.body)));
    auto outcome = run(op);
    if (c.code == 0) {
      EXPECT_TRUE(outcome->succeeded) << c.status;
      EXPECT_TRUE(op->hasAcceptableStatusCode());
      continue;
    }
    // A status failure's error carries three things: a description that names the accepted range
    // and the code received, the answer body as the recovery suggestion, and the failing URL,
    // request and response.
    ASSERT_TRUE(outcome->error) << c.status;
    EXPECT_FALSE(op->hasAcceptableStatusCode());
    const ns::ErrorRef& e = outcome->error;
    EXPECT_EQ(e->domain(), APNetworkingErrorDomain);
    EXPECT_EQ(e->code(), c.code);
    EXPECT_EQ(e->localizedDescription(), "Expected status code in (200-299), got " + std::to_string(c.status));
    // For example, status 404 with body "missing" gives "missing" here, and 302 with an empty body
    // gives an empty suggestion.
    EXPECT_EQ(e->userInfo()["NSLocalizedRecoverySuggestion"].str(), c.body);
    EXPECT_EQ(e->userInfo()[ns::NSURLErrorFailingURLErrorKey].as<ns::URL>()->absoluteString(), server.url(answer(c.status, "text/plain", c.body)));
    EXPECT_EQ(e->userInfo()[APNetworkingOperationFailingURLRequestErrorKey].as<ns::URLRequest>(), op->request());
    EXPECT_EQ(e->userInfo()[APNetworkingOperationFailingURLResponseErrorKey].as<ns::URLResponse>(), op->response());
    EXPECT_EQ(op->error(), e);  // made once
  }
}

// The JSON operation accepts six content types. On success, the value it hands back is the
// answer's raw bytes rather than a parsed object, and an empty body gives nil.
TEST_F(HTTPOperationTest, TheJSONVariantAcceptsItsTypesAndHandsBackTheBytes) {
  struct Case {
    std::string type;
    std::string body;
    bool succeeds;
  };
  // The octet-stream body decodes to "00002{}", which is not a JSON document, yet the case still
  // succeeds with those exact bytes. That shows nothing is parsed. The last case shows that an
  // empty body passes even under a type outside the accepted set.
  for (const auto& c : std::vector<Case>{{"application/json", "%7B%22a%22%3A1%7D", true},
                                         {"application/octet-stream", "00002%7B%7D", true},
                                         {"text/html", "x", true},
                                         {"text/plain", "x", true},
                                         {"text/javascript", "x", true},
                                         {"text/json", "x", true},
                                         {"image/png", "x", false},
                                         {"image/png", "", true}}) {
    auto op = std::make_shared<APJSONRequestOperation>(requestFor(answer(200, c.type, c.body)));
    auto outcome = run(op);
    // The server's log holds the body as decoded from the query, so the check compares against the
    // bytes actually sent, not their percent-encoded form.
    std::string body = server.lastRequest().queryValue("body");
    if (c.succeeds) {
      ASSERT_TRUE(outcome->succeeded) << c.type << " " << (outcome->error ? outcome->error->description() : "");
      if (body.empty()) {
        EXPECT_TRUE(outcome->JSON.isNil());
      } else {
        ASSERT_TRUE(outcome->JSON.isData()) << c.type;  // the bytes themselves, not parsed
        EXPECT_EQ(text(*outcome->JSON.bytes()), body);
      }
    } else {
      ASSERT_TRUE(outcome->error) << c.type;
      // -1016 marks a content type failure. The expected text lists the accepted set in sorted
      // order, with only the octet-stream entry quoted.
      EXPECT_EQ(outcome->error->code(), -1016);
      EXPECT_EQ(outcome->error->localizedDescription(),
                "Expected content type {(\n    application/json,\n    \"application/octet-stream\",\n    text/html,\n"
                "    text/javascript,\n    text/json,\n    text/plain\n)}, got image/png");
      EXPECT_FALSE(op->hasAcceptableContentType());
    }
  }
  // The plain HTTP operation takes any type.
  auto any = std::make_shared<APHTTPRequestOperation>(requestFor(answer(200, "image/png", "x")));
  // The HTTP class has no content type set at all (acceptableContentTypes is null, as the widening
  // test checks), so image/png passes.
  EXPECT_TRUE(run(any)->succeeded);
  EXPECT_TRUE(any->hasAcceptableContentType());
}

// Both the status (500) and the type (image/png) are unacceptable here, and the error reported is
// the status one, -1011, not the type one, -1016.
TEST_F(HTTPOperationTest, AStatusFailureWinsOverATypeFailure) {
  auto op = std::make_shared<APJSONRequestOperation>(requestFor(answer(500, "image/png", "x")));
  auto outcome = run(op);
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(outcome->error->code(), -1011);
}

// Runs a 200 and a 404 through the factory's two blocks. Whichever block runs must see the
// original request, the response with its status and the raw body bytes "{}". Only the 404 brings
// an error.
TEST_F(HTTPOperationTest, TheJSONRequestFactoryReportsRequestResponseAndValue) {
  struct Seen {
    bool done = false;
    ns::URLRequestRef request;
    ns::HTTPURLResponseRef response;
    ns::Value JSON;
    ns::ErrorRef error;
  };
  for (int status : {200, 404}) {
    // Seen lives on the heap and is captured by value, so the blocks keep it alive for as long as
    // the operation holds them.
    auto seen = std::make_shared<Seen>();
    auto request = requestFor(answer(status, "application/json", "%7B%7D"));
    auto op = APJSONRequestOperation::JSONRequestOperationWithRequest(
        request,
        [seen](const ns::URLRequestRef& req, const ns::HTTPURLResponseRef& res, const ns::Value& JSON) {
          seen->done = true;
          seen->request = req;
          seen->response = res;
          seen->JSON = JSON;
        },
        [seen](const ns::URLRequestRef& req, const ns::HTTPURLResponseRef& res, const ns::ErrorRef& error,
               const ns::Value& JSON) {
          seen->done = true;
          seen->request = req;
          seen->response = res;
          seen->error = error;
          seen->JSON = JSON;
        });
    op->start();
    ASSERT_TRUE(app.pumpUntil([&] { return seen->done; }));
    EXPECT_EQ(seen->request, request);
    ASSERT_TRUE(seen->response);
    EXPECT_EQ(seen->response->statusCode(), status);
    // The failure block also receives the body as its JSON value, here the raw "{}" of the 404
    // answer.
    EXPECT_EQ(text(*seen->JSON.bytes()), "{}");
    EXPECT_EQ(status == 200, seen->error == nullptr);
  }
  // Either block may be missing.
  auto quiet = APJSONRequestOperation::JSONRequestOperationWithRequest(requestFor(answer(404, "text/plain", "")), nullptr, nullptr);
  quiet->start();
  ASSERT_TRUE(app.pumpUntil([&] { return quiet->isFinished(); }));
  // The extra pump runs whatever the finish queued for the main thread, so the null blocks are
  // reached before the test ends.
  app.pump();
}

// Success and failure callbacks are sent to two separate serial queues. The shared variable
// records which queue each callback found itself on, with 3 meaning neither.
TEST_F(HTTPOperationTest, CallbacksRunOnTheChosenQueues) {
  auto successQueue = dispatch::createSerial("test.success");
  auto failureQueue = dispatch::createSerial("test.failure");
  for (int status : {200, 500}) {
    auto op = std::make_shared<APHTTPRequestOperation>(requestFor(answer(status, "text/plain", "x")));
    op->setSuccessCallbackQueue(successQueue);
    op->setFailureCallbackQueue(failureQueue);
    // It is atomic because the callback writes it on a dispatch queue while the main thread polls
    // it.
    std::atomic<int> where{0};  // 1 success queue, 2 failure queue, 3 elsewhere
    op->setCompletionBlockWithSuccess(
        [&](const std::shared_ptr<APHTTPRequestOperation>&, const std::optional<ns::Bytes>&) {
          where = dispatch::isCurrent(successQueue) ? 1 : 3;
        },
        [&](const std::shared_ptr<APHTTPRequestOperation>&, const ns::ErrorRef&) {
          where = dispatch::isCurrent(failureQueue) ? 2 : 3;
        });
    op->start();
    ASSERT_TRUE(app.pumpUntil([&] { return where.load() != 0; }));
    EXPECT_EQ(where.load(), status == 200 ? 1 : 2);
  }
}

// Reads /latin's bytes under four types. With no charset, or with iso-8859-1, the bytes decode as
// Latin 1 into the UTF-8 text "café". A utf-8 charset fails on the lone last byte, and
// octet-stream gives no string.
TEST_F(HTTPOperationTest, TextEncodingOfTheAnswer) {
  struct Case {
    std::string type;
    std::optional<std::string> text;
  };
  for (const auto& c : std::vector<Case>{{"text/plain", "caf\xC3\xA9"},             // Latin 1 for text without a charset
                                         {"text/plain;%20charset=iso-8859-1", "caf\xC3\xA9"},
                                         {"text/plain;%20charset=utf-8", std::nullopt},  // not valid UTF-8
                                         {"application/octet-stream", std::nullopt}}) {
    auto op = std::make_shared<APHTTPRequestOperation>(requestFor("/latin?type=" + c.type));
    run(op);
    EXPECT_EQ(op->responseString(), c.text) << c.type;
  }
  // A JSON answer without a charset is read as UTF-8: the three percent-encoded bytes come back as
  // one three-byte character.
  auto op = std::make_shared<APHTTPRequestOperation>(requestFor(answer(200, "application/json", "%E4%B8%AD")));
  run(op);
  EXPECT_EQ(op->responseStringEncoding(), ns::NSUTF8StringEncoding);
  EXPECT_EQ(op->responseString().value_or(""), "\xE4\xB8\xAD");
}

// APContentTypesFromHTTPHeader turns a missing header into null and an empty header into an empty
// set. For each comma-separated item it keeps only the media type, trimmed of spaces and line
// breaks. Parameters after ';' are dropped, and items left empty are skipped.
TEST(AcceptHeader, MediaTypesOfAnAcceptHeader) {
  struct Case {
    std::optional<std::string> header;
    std::optional<APContentTypeSet> types;
  };
  std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"", APContentTypeSet{}},
      {"application/json;q=0.9, text/html", APContentTypeSet{"application/json", "text/html"}},
      {" text/plain ;charset=utf-8 ,\r\n image/png,, ;q=1", APContentTypeSet{"text/plain", "image/png"}},
      {"*/*", APContentTypeSet{"*/*"}},
  };
  for (const auto& c : cases) EXPECT_EQ(APContentTypesFromHTTPHeader(c.header), c.types) << c.header.value_or("(none)");
}

// The JSON class takes a request whose URL ends in .json, or whose Accept header lists a type it
// accepts, even with a q parameter. The HTTP class takes every request in the list.
TEST(CanProcessRequest, EachClassTakesWhatItUnderstands) {
  auto request = [](const std::string& url, std::optional<std::string> accept) {
    auto r = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(url));
    if (accept) r->setValue(*accept, "Accept");
    return ns::URLRequestRef(r);
  };
  struct Case {
    std::string url;
    std::optional<std::string> accept;
    bool json;
  };
  for (const auto& c : std::vector<Case>{{"https://h/data.json", std::nullopt, true},
                                         {"https://h/mgw.htm", std::nullopt, false},
                                         {"https://h/x", "application/json;q=0.9, text/html", true},
                                         {"https://h/x", "application/octet-stream", true},
                                         {"https://h/x", "image/png", false}}) {
    EXPECT_EQ(APJSONRequestOperation::canProcessRequest(request(c.url, c.accept)), c.json) << c.url;
    EXPECT_TRUE(APHTTPRequestOperation::canProcessRequest(request(c.url, c.accept)));
  }
}

// describeStatusCodes joins consecutive codes into "a-b" runs separated by commas. For example,
// {200,204,205,300} gives 200, then 204-205, then 300, and an empty set gives an empty string.
TEST(StatusCodeText, CodesAreWrittenAsRuns) {
  EXPECT_EQ(APHTTPRequestOperation::describeStatusCodes({200, 201, 202}), "200-202");
  EXPECT_EQ(APHTTPRequestOperation::describeStatusCodes({200, 204, 205, 300}), "200,204-205,300");
  EXPECT_EQ(APHTTPRequestOperation::describeStatusCodes({}), "");
  // The default accepted codes form the single run 200-299.
  EXPECT_EQ(APHTTPRequestOperation::describeStatusCodes(*APHTTPRequestOperation::acceptableStatusCodes()), "200-299");
}

// Widening a class's sets lasts for the rest of the process, so it runs in a process of its own.
TEST(AcceptedSets, WideningAClassLastsAndStaysWithThatClass) {
  // The threadsafe style runs the death test in a freshly executed copy of the binary. The child
  // therefore starts from each class's defaults, whatever earlier tests changed in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each exit code from 10 to 18 names the check that failed inside the child; only 0 counts as a
  // pass.
  EXPECT_EXIT(
      {
        testing::AppHarness app;
        testing::LoopbackServer server(testing::LoopbackServer::Scheme::HTTPS);
        if (!server.start()) std::exit(10);
        server.on("GET", "/teapot", [](const LoopbackRequest&, LoopbackResponse& r) {
          // 418 with a type neither class accepts by default, so each widening can be seen on its
          // own.
          r.status = 418;
          r.setBody(bytes("short and stout"), "image/x-teapot");
        });
        auto runOnce = [&](std::shared_ptr<APHTTPRequestOperation> op) {
          // runOnce starts the operation, pumps the main loop until it finishes, and returns its
          // error, where null means success.
          op->start();
          app.pumpUntil([&] { return op->isFinished(); });
          return op->error();
        };
        auto request = [&] { return ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(server.url("/teapot"))); };

        // Widening the HTTP class reaches the JSON class, which has not widened its own codes.
        APHTTPRequestOperation::addAcceptableStatusCodes({418});
        if (APHTTPRequestOperation::describeStatusCodes(*APJSONRequestOperation::acceptableStatusCodes()) != "200-299,418")
          std::exit(11);
        if (runOnce(std::make_shared<APHTTPRequestOperation>(request()))) std::exit(12);
        auto json = runOnce(std::make_shared<APJSONRequestOperation>(request()));
        if (!json || json->code() != -1016) std::exit(13);

        // The JSON class widens its types; the HTTP class keeps accepting any type.
        APJSONRequestOperation::addAcceptableContentTypes({"image/x-teapot"});
        if (runOnce(std::make_shared<APJSONRequestOperation>(request()))) std::exit(14);
        if (APHTTPRequestOperation::acceptableContentTypes()) std::exit(15);

        // The JSON class widens its own codes: from now on the HTTP class's changes pass it by.
        APJSONRequestOperation::addAcceptableStatusCodes({419});
        APHTTPRequestOperation::addAcceptableStatusCodes({420});
        if (APHTTPRequestOperation::describeStatusCodes(*APJSONRequestOperation::acceptableStatusCodes()) !=
            "200-299,418-419")
          std::exit(16);
        if (APHTTPRequestOperation::describeStatusCodes(*APHTTPRequestOperation::acceptableStatusCodes()) !=
            "200-299,418,420")
          std::exit(17);
        APHTTPRequestOperation::addAcceptableContentTypes({"text/x-one"});
        if (*APHTTPRequestOperation::acceptableContentTypes() != APContentTypeSet{"text/x-one"}) std::exit(18);
        server.stop();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
