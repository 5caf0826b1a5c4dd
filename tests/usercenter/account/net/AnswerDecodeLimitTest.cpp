// Answers small on the wire that would decode into far more than any client needs: every
// user-center client inflates no further than its cap and parses no more JSON values than the
// answer's kind allows, failing through its usual path with a log line; the sub-account list keeps
// a stated number of entries.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "usercenter/account/NeighbourDoubles.h"
#include "usercenter/account/UserCenterTestSupport.h"
#include "platform/core/Log.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/net/AnswerDecoding.h"
#include "platform/net/URLError.h"
#include "usercenter/account/net/CXRNetTool.h"
#include "usercenter/account/net/DecodeGzipBase64.h"
#include "usercenter/account/net/cxrLFCGzipUtillity.h"
#include "usercenter/account/net/CXRSdpNetTool.h"
#include "usercenter/account/net/NSObjectZQLoginAPI.h"
#include "usercenter/account/net/NetWorkManager.h"

using uctest::UserCenterAccount;
using uctest::UserCenterAnswer;
using uctest::UserCenterServer;

namespace {

// "[0,0,…]" of `values` JSON values (the array and values - 1 zeros).
std::string zeros(std::size_t values) {
  std::string text = "[";
  for (std::size_t i = 1; i < values; ++i) text += i == 1 ? "0" : ",0";
  return text + "]";
}

ns::Bytes bytesOf(const std::string& text) { return ns::Bytes(text.begin(), text.end()); }

// The coded answer of a JSON text, as the server writes it (base64 without line breaks).
ns::Bytes coded(const std::string& json) { return UserCenterServer::codedAnswerOfText(json, UserCenterServer::defaultKeyTable()); }

// A login answer of `values` JSON values (as jsonValueBound counts them): the account's fields and
// a padding array.
std::string loginAnswerWith(std::size_t values) {
  const std::string head =
      R"({"z":"1","b":"player01","c":"pw-001","d":"#player01-sign","e":"1767225600","x":"登录成功",)"
      R"("sid":"sid-1","rz":"0","ic":"0","isck":"0","frz":"0","nrz":"1","pad":)";
  const std::size_t headValues = ns::jsonValueBound(head + "[]}") - 1;
  std::string text = head + zeros(values - headValues + 1) + "}";
  EXPECT_EQ(ns::jsonValueBound(text), values);
  return text;
}

struct Outcome {
  int successes = 0;
  int failures = 0;
  ns::Value reply;
  ns::ErrorRef error;
  bool done() const { return successes + failures > 0; }
};

enum class Transport { Coded, Plain, Connection };

class AnswerDecodeLimitTest : public uctest::UserCenterTest {
 protected:
  std::shared_ptr<Outcome> send(Transport transport, const std::string& path) {
    auto outcome = std::make_shared<Outcome>();
    auto success = [outcome](const ns::Value& reply) {
      outcome->successes++;
      outcome->reply = reply;
    };
    auto failure = [outcome](const ns::ErrorRef& error) {
      outcome->failures++;
      outcome->error = error;
    };
    switch (transport) {
      case Transport::Coded: NetWorkManager::sharedInstance()->PostCouponURL(path, ns::Dictionary(), success, failure); break;
      case Transport::Plain: CXRSdpNetTool::sharedTool()->PostWithURLString(path, ns::Dictionary(), success, failure); break;
      case Transport::Connection:
        CXRNetTool::sharedInstance()->POST(server.apiBase() + path, ns::Dictionary(), success, failure);
        break;
    }
    return outcome;
  }
  bool finish(const std::shared_ptr<Outcome>& outcome) {
    bool done = waitFor([&] { return outcome->done(); });
    app.pump();
    return done;
  }
  void answer(const std::string& path, UserCenterAnswer a) {
    server.setScript(path, [a](const uctest::UserCenterExchange&) { return a; });
  }
};

}  // namespace

// Each client against an answer that passes its answer limit on the wire with room to spare.
TEST_F(AnswerDecodeLimitTest, EveryClientRefusesWhatDecodesPastItsBudget) {
  // Inflates to 10 MB of coded text (2 MB of JSON), and to 9 MB of JSON: past the 8 MB cap.
  const ns::Bytes codedBomb = coded(zeros(1 << 20));
  const ns::Bytes gzipBomb = UserCenterServer::gzip(bytesOf(zeros(9 << 19)));
  ASSERT_LT(codedBomb.size(), 256u << 10);
  ASSERT_LT(gzipBomb.size(), 64u << 10);
  const std::string tooManyForARecord = loginAnswerWith(ns::kRecordAnswerJSONValues + 1);
  const std::string tooManyForAList = zeros(ns::kListAnswerJSONValues + 1);
  const struct {
    const char* what;
    Transport transport;
    const char* path;
    ns::Bytes body;
    long error;        // 0: success with nil
    const char* line;  // in the log
  } rows[] = {
      {"coded answer inflating past the cap", Transport::Coded, "login/dologin", codedBomb,
       ns::NSURLErrorDataLengthExceedsMaximum, "NetWorkManager: "},
      {"gzip answer inflating past the cap", Transport::Connection, "login/iosxiaohao", gzipBomb,
       ns::NSURLErrorDataLengthExceedsMaximum, "失败信息: "},
      {"coded reply of too many values", Transport::Coded, "login/dologin", coded(tooManyForARecord), 0,
       "more than 65536 JSON values"},
      {"coded list within a list's budget", Transport::Coded, "home/getCoupons", coded(tooManyForARecord), 0, ""},
      {"gzip list of too many values", Transport::Connection, "login/iosxiaohao",
       UserCenterServer::gzip(bytesOf(tooManyForAList)), 0, "more than 262144 JSON values"},
      {"JSON list of too many values", Transport::Plain, "Sdkmsg/indexios", bytesOf(tooManyForAList),
       ns::NSJSONErrorCode, "more than 262144 JSON values"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    answer(row.path, UserCenterAnswer::raw(row.body, 200, "text/html"));
    ns::LogCapture log;
    const ns::AnswerDecodingCounts before = ns::answerDecodingCounts();
    auto outcome = send(row.transport, row.path);
    ASSERT_TRUE(finish(outcome));
    // Decoded by the one step on its own queue, off the main thread.
    const ns::AnswerDecodingCounts after = ns::answerDecodingCounts();
    EXPECT_GT(after.decoded, before.decoded);
    EXPECT_EQ(after.onMainThread, before.onMainThread);
    EXPECT_EQ(after.offDecodingQueue, before.offDecodingQueue);
    EXPECT_EQ(after.refusedTooLarge - before.refusedTooLarge,
              row.error == ns::NSURLErrorDataLengthExceedsMaximum ? 1u : 0u);
    if (row.error) {
      EXPECT_EQ(outcome->failures, 1);
      ASSERT_TRUE(outcome->error);
      EXPECT_EQ(outcome->error->code(), row.error);
      if (row.error == ns::NSJSONErrorCode) {
        EXPECT_TRUE(ns::isAnswerJSONBudgetError(outcome->error));
      }
    } else if (*row.line) {
      EXPECT_EQ(outcome->successes, 1);
      EXPECT_TRUE(outcome->reply.isNil());
    } else {
      EXPECT_EQ(outcome->successes, 1);
      EXPECT_TRUE(outcome->reply.isDictionary());
    }
    if (*row.line) {
      EXPECT_TRUE(log.contains(row.line)) << testing::PrintToString(log.lines());
    }
    if (row.error == ns::NSURLErrorDataLengthExceedsMaximum) {
      EXPECT_TRUE(log.contains("-1103")) << testing::PrintToString(log.lines());
    }
  }
}

// Each public decoding operation of the user-center codec refuses a gzip bomb through the one step,
// with the result its callers know (nil, or nullopt).
TEST(AnswerDecodeLimitCodecTest, EveryDecoderRefusesABombThroughTheOneStep) {
  const ns::Bytes codedBomb = coded(zeros(1 << 20));
  const ns::Bytes gzipBomb = UserCenterServer::gzip(bytesOf(zeros(9 << 19)));
  const auto table = UserCenterServer::defaultKeyTable();
  const struct {
    const char* what;
    std::function<bool()> refused;
  } rows[] = {
      {"cxr_decodingJSON", [&] { return DecodeGzipBase64::cxr_decodingJSON(gzipBomb).isNil(); }},
      {"uncompressZippedData", [&] { return !cxrLFCGzipUtillity::uncompressZippedData(gzipBomb); }},
      {"dataWithGzippedFrame", [&] { return !DecodeGzipBase64::dataWithGzippedFrame(codedBomb, table); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const ns::AnswerDecodingCounts before = ns::answerDecodingCounts();
    EXPECT_TRUE(row.refused());
    EXPECT_EQ(ns::answerDecodingCounts().refusedTooLarge, before.refusedTooLarge + 1);
  }
}

namespace {

class DecodedLoginTest : public AnswerDecodeLimitTest {
 protected:
  void SetUp() override {
    AnswerDecodeLimitTest::SetUp();
    server.addAccount(UserCenterAccount{.name = "player01", .password = "pw-001"});
  }
  uctest::NeighbourDoubles doubles;
  NSObjectZQLoginAPI api;
};

}  // namespace

// The login hears its usual failure ("无法连接服务器", 501) for an answer it refuses to decode, and
// the log says why.
TEST_F(DecodedLoginTest, ALoginAnswerPastItsBudgetFailsTheLogin) {
  const struct {
    const char* what;
    ns::Bytes body;
    const char* line;
  } rows[] = {
      {"inflating past the cap", coded(zeros(1 << 20)), "NSURLErrorDomain -1103"},
      {"too many values", coded(loginAnswerWith(ns::kRecordAnswerJSONValues + 1)), "more than 65536 JSON values"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    answer("login/dologin", UserCenterAnswer::raw(row.body));
    ns::LogCapture log;
    auto outcome = std::make_shared<Outcome>();
    ns::Value message, code;
    api.LonginWithUsername(
        "player01", "pw-001", [outcome](const auto&) { outcome->successes++; },
        [outcome, &message, &code](const ns::Value& m, const ns::Value& c) {
          outcome->failures++;
          message = m;
          code = c;
        });
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(outcome->failures, 1);
    EXPECT_TRUE(message.isEqual("无法连接服务器")) << message.description();
    EXPECT_TRUE(code.isEqual("501")) << code.description();
    EXPECT_TRUE(log.contains(row.line)) << testing::PrintToString(log.lines());
    EXPECT_TRUE(ShareVale::sharedInstance()->savedAccounts().empty());
  }
  // Within the budget the same answer logs in.
  answer("login/dologin", UserCenterAnswer::raw(coded(loginAnswerWith(ns::kRecordAnswerJSONValues))));
  auto outcome = std::make_shared<Outcome>();
  api.LonginWithUsername(
      "player01", "pw-001", [outcome](const auto&) { outcome->successes++; },
      [outcome](const ns::Value&, const ns::Value&) { outcome->failures++; });
  ASSERT_TRUE(finish(outcome));
  EXPECT_EQ(outcome->successes, 1);
}

TEST_F(DecodedLoginTest, ASubAccountListKeepsItsStatedNumberOfEntries) {
  UserCenterAccount account{.name = "player01", .password = "pw-001"};
  for (int i = 0; i < 3000; ++i) {
    std::string n = std::to_string(i);
    account.subAccounts.push_back(
        ns::Dictionary{{"nickname", "号" + n}, {"username", "player01_" + n}, {"sign", "#s" + n}, {"login_time", n}});
  }
  server.addAccount(account);
  auto outcome = std::make_shared<Outcome>();
  std::vector<std::shared_ptr<CXRSubNameModel>> list;
  api.getSubNameListWithUserName(
      "player01",
      [outcome, &list](const std::vector<std::shared_ptr<CXRSubNameModel>>& l) {
        outcome->successes++;
        list = l;
      },
      [outcome] { outcome->failures++; });
  ASSERT_TRUE(finish(outcome));
  ASSERT_EQ(list.size(), CXRSubNameModel::kMaxListEntries);
  EXPECT_EQ(CXRSubNameModel::kMaxListEntries, 200u);
  // The first ones, in the server's order.
  EXPECT_TRUE(list.front()->username().isEqual("player01_0"));
  EXPECT_TRUE(list.back()->username().isEqual("player01_199"));
}
