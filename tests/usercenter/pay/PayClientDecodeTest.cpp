// The pay client reads its answers within the same decoding budgets as the other user-center
// clients: a coded answer that inflates past the cap is no answer (the answer-limit error).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/Log.h"
#include "platform/net/AnswerDecoding.h"
#include "platform/net/URLError.h"
#include "usercenter/account/UserCenterTestSupport.h"
#include "usercenter/pay/net/ZQPayClient.h"

namespace uctest {
namespace {

// "[0,0,…]" of `values` JSON values.
std::string zeros(std::size_t values) {
  std::string text = "[";
  for (std::size_t i = 1; i < values; ++i) text += i == 1 ? "0" : ",0";
  return text + "]";
}

// A coded answer of 2 MB of JSON: its coded text (10 MB) inflates past the cap.
ns::Bytes codedBomb() { return UserCenterServer::codedAnswerOfText(zeros(1 << 20), UserCenterServer::defaultKeyTable()); }

class PayClientDecodeTest : public UserCenterTest {};

}  // namespace

TEST_F(PayClientDecodeTest, AnswersPastTheDecodingBudgetsAreNoAnswers) {
  const struct {
    const char* what;
    ZQPayClient::Body body;
    ns::Bytes answer;
    bool reached;
    const char* line;
  } rows[] = {
      {"coded answer inflating past the cap", ZQPayClient::Body::Coded, codedBomb(),
       false, "NSURLErrorDomain -1103"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    server.setScript("Ttbpay/getTTB", [a = UserCenterAnswer::raw(row.answer)](const UserCenterExchange&) { return a; });
    ns::LogCapture log;
    auto answer = std::make_shared<std::optional<ZQPayClient::Answer>>();
    ZQPayClient::shared()->post("Ttbpay/getTTB", ns::Dictionary{{"u", "player01"}}, row.body,
                                [answer](const ZQPayClient::Answer& a) { *answer = a; });
    ASSERT_TRUE(waitFor([&] { return answer->has_value(); }));
    EXPECT_EQ((*answer)->reached, row.reached);
    EXPECT_FALSE((*answer)->readable());
    if (!row.reached) {
      ASSERT_TRUE((*answer)->error);
      EXPECT_EQ((*answer)->error->code(), ns::NSURLErrorDataLengthExceedsMaximum);
    }
    EXPECT_TRUE(log.contains(row.line)) << testing::PrintToString(log.lines());
  }
}

}  // namespace uctest
