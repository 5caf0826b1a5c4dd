// The endpoint table under each server configuration, the answer success tests and redaction,
// the response models and sub-account models, and the readable collection descriptions.
#include <gtest/gtest.h>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/LogText.h"
#include "platform/foundation/PropertyList.h"
#include "support/platform/AppHarness.h"
#include "support/text/AnswerCodeTexts.h"
#include "usercenter/account/net/CXRSubNameModel.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/net/UserCenterReply.h"
#include "usercenter/account/net/ZQBaseResponse.h"
#include "usercenter/account/session/NSDictionaryLog.h"
#include "usercenter/account/session/ShareVale.h"

namespace {

class EndpointsTest : public ::testing::Test {
 protected:
  // Dropping the ShareVale instance before and after each test means no instance built under
  // another test's bundle file is still in place when the endpoint values are read.
  void SetUp() override { ShareVale::distroyInstance(); }
  void TearDown() override { ShareVale::distroyInstance(); }

  // The bundle file holds ZENQOR_SERVER only when a server is given, so std::nullopt tests the
  // case where the key is absent. The instance is dropped after writing, so each call within one
  // test, as in the ServerConfiguration loop, starts from a fresh instance.
  void configure(const std::optional<std::string>& server) {
    ns::Dictionary plist;
    if (server) plist.setObject(*server, "ZENQOR_SERVER");
    app.addBundleFile("ZQ.plist", ns::PropertyListSerialization::dataWithPropertyList(plist, ns::NSPropertyListXMLFormat_v1_0));
    ShareVale::distroyInstance();
  }

  testing::AppHarness app;
};

TEST_F(EndpointsTest, TableEntries) {
  configure("https://uc.example.test:8443");
  const char* expected[UserCenterEndpoints::kCount] = {
      "https://uc.example.test:8443/sdkapicoupon/", "kavoBox://", "fanliURL", "tradeDetail_", "tradeMode",
      "goldStoreURL", "scoreMissionURL", "activityURL", "uc.example.test:8443://",
      "https://uc.example.test:8443/cdcloud/welcome/box", "login/dologin", "login/register", "login/phoneRegister",
      "login/yzm", "login/idcheck", "Sdkmsg/indexios", "User/setRole", "login/iosxiaohao", "login/iosaddxiaohao",
      "login/logout", "login/setTime", "Home/number", "Home/index", "News/lists", "Server/lists", "Transaction/lists",
      "Card/lists", "Card/receive", "home/getCoupons", "home/getCouponsLog", "Servicesdk/feedback", "pay/getcoupons",
      "pay/getPayWayios", "Ttbpay/getDJQ", "Ttbpaynew/djqpay", "Ttbpaynew/ttbnew", "Ttbpay/getTTB", "Service/getkefu",
      "pay/payRecords", "H5pay/pay", "wxh5/h5pay", "Wxh5other/h5pay", "APayapp/apppayios", "APayappother/apppayios",
      "Pay/getUserSuccess", "Agreement/xieyi", "https://uc.example.test:8443/appview/User/sdkuser",
      "https://uc.example.test:8443/appview/User/forgetpwd"};
  for (std::size_t i = 0; i < UserCenterEndpoints::kCount; ++i) EXPECT_EQ(UserCenterEndpoints::value(i), expected[i]) << i;
  EXPECT_EQ(UserCenterEndpoints::url(UserCenterEndpoint::Login), "https://uc.example.test:8443/sdkapicoupon/login/dologin");
  // An index one past the end gives an empty text.
  EXPECT_EQ(UserCenterEndpoints::value(UserCenterEndpoints::kCount), "");
}

TEST_F(EndpointsTest, ServerConfiguration) {
  struct Case {
    std::optional<std::string> setting;
    const char* origin;
    bool logged;
  } cases[] = {
      {std::nullopt, "https://uc.gamehost.example", false},
      {"uc.example.test", "https://uc.example.test", false},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", false},
      {"ftp://uc.example.test", "https://uc.gamehost.example", true},
      {"https://uc.example.test/path", "https://uc.gamehost.example", true},
      {"https://", "https://uc.gamehost.example", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.setting.value_or("<none>"));
    configure(c.setting);
    // The capture starts after configure, so only what resolving the origin logs is checked.
    ns::LogCapture log;
    EXPECT_EQ(UserCenterEndpoints::origin(), c.origin);
    EXPECT_EQ(log.contains("is not a server address"), c.logged);
  }
}

// Each reader looks only at its own key: "z", "code" or "a". The two code readers agree in every
// case. A text or integer 1 passes, and surrounding blanks are allowed. Boolean true, fractions,
// "1e0", "01" and "+1" fail. A nil reply and an array fail all four readers.
TEST(UserCenterReplyTest, SuccessTestsByGroup) {
  struct Case {
    ns::Value reply;
    bool z, code, codeInteger, a;
  } cases[] = {
      {ns::Dictionary{{"z", "1"}}, true, false, false, false},
      {ns::Dictionary{{"z", 1}}, true, false, false, false},
      {ns::Dictionary{{"z", "0"}}, false, false, false, false},
      {ns::Dictionary{{"code", "1"}}, false, true, true, false},
      // The sub-account list's "code" too: a number 1 is the same code as the text.
      {ns::Dictionary{{"code", 1}}, false, true, true, false},
      // Each code is read wholly: blanks around it are allowed, anything else in it is not.
      {ns::Dictionary{{"code", " 1"}}, false, true, true, false},
      {ns::Dictionary{{"code", "2"}}, false, false, false, false},
      {ns::Dictionary{{"code", 1.5}}, false, false, false, false},
      {ns::Dictionary{{"code", "1abc"}}, false, false, false, false},
      {ns::Dictionary{{"z", " 1 "}}, true, false, false, false},
      {ns::Dictionary{{"z", true}}, false, false, false, false},
      {ns::Dictionary{{"z", 1.9}}, false, false, false, false},
      {ns::Dictionary{{"z", "1e0"}}, false, false, false, false},
      {ns::Dictionary{{"z", "01"}}, false, false, false, false},
      {ns::Dictionary{{"z", "+1"}}, false, false, false, false},
      {ns::Dictionary{{"a", "1"}}, false, false, false, true},
      {ns::Dictionary{{"a", 1}}, false, false, false, true},
      {ns::Dictionary{{"a", true}}, false, false, false, false},
      {ns::Value(), false, false, false, false},
      {ns::Array{"1"}, false, false, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.reply.description());
    EXPECT_EQ(UserCenterReply::isZSuccess(c.reply), c.z);
    EXPECT_EQ(UserCenterReply::isCodeSuccess(c.reply), c.code);
    EXPECT_EQ(UserCenterReply::isCodeIntegerSuccess(c.reply), c.codeInteger);
    EXPECT_EQ(UserCenterReply::isASuccess(c.reply), c.a);
  }
  // Every success field reads each code text as the one code reader does.
  for (const auto& c : answertexts::codeTexts()) {
    SCOPED_TRACE(c.id);
    for (const char* key : {"z", "code", "a"}) {
      const ns::Dictionary reply{{key, c.value}};
      const bool one = c.code == 1;
      EXPECT_EQ(UserCenterReply::isZSuccess(reply) || UserCenterReply::isCodeSuccess(reply) || UserCenterReply::isASuccess(reply), one)
          << key;
    }
  }
}

TEST(UserCenterReplyTest, RedactionHidesSecretsByPath) {
  ns::Dictionary login{{"z", "player01"}, {"b", "pw-1"}, {"c", "3"}};
  // Redaction is chosen by the path alone: a full URL ending in "login/dologin" and the bare
  // relative path select the same rules. On that path, "b" becomes "***".
  ns::Value shown = UserCenterReply::redactedParameters("https://h/sdkapicoupon/login/dologin", login);
  EXPECT_TRUE(shown.isEqual(ns::Dictionary{{"z", "player01"}, {"b", "***"}, {"c", "3"}}));
  // "b" is no secret on other paths.
  ns::Dictionary logout{{"z", "player01"}, {"b", "3"}};
  EXPECT_TRUE(UserCenterReply::redactedParameters("login/logout", logout).isEqual(logout));
  // On the real-name path, "r" and "id" are masked while the account key "i" is kept.
  ns::Dictionary idcheck{{"r", "张三"}, {"i", "player01"}, {"id", "110101201001011234"}};
  EXPECT_TRUE(UserCenterReply::redactedParameters("login/idcheck", idcheck)
                  .isEqual(ns::Dictionary{{"r", "***"}, {"i", "player01"}, {"id", "***"}}));
  ns::Dictionary answer{{"z", "1"}, {"c", "pw-1"}, {"d", "#sign"}, {"sid", "sid-1"}, {"x", "ok"}};
  // The login answer has its own list of masked keys ("c", "d", "sid"), separate from the
  // request's.
  EXPECT_TRUE(UserCenterReply::redactedReply("login/dologin", answer)
                  .isEqual(ns::Dictionary{{"z", "1"}, {"c", "***"}, {"d", "***"}, {"sid", "***"}, {"x", "ok"}}));
  // Redaction reaches into the array under "data": each element's "sign" is masked, and "username"
  // is kept.
  ns::Dictionary list{{"code", "1"}, {"data", ns::Array{ns::Dictionary{{"username", "u_1"}, {"sign", "#s"}}}}};
  EXPECT_TRUE(UserCenterReply::redactedReply("login/iosxiaohao", list)
                  .isEqual(ns::Dictionary{{"code", "1"}, {"data", ns::Array{ns::Dictionary{{"username", "u_1"}, {"sign", "***"}}}}}));

  // The description keeps domain, code, localized description and failing URL. The user-info entry
  // holding the response bytes is left out.
  auto error = ns::Error::make("com.velmora.error.serialization.response", -1011,
                               ns::Dictionary{{ns::NSLocalizedDescriptionKey, "bad status"},
                                              {"com.velmora.serialization.response.error.data", ns::Value::data(ns::Bytes{'s', 'i', 'd'})},
                                              {ns::NSURLErrorFailingURLErrorKey, "https://h/x"}});
  std::string text = UserCenterReply::redactedErrorDescription(error);
  EXPECT_EQ(text, "Error Domain=com.velmora.error.serialization.response Code=-1011 \"bad status\" URL=https://h/x");
  EXPECT_EQ(UserCenterReply::redactedErrorDescription(nullptr), "(null)");
  auto withQuery = ns::Error::make(ns::NSURLErrorDomain, -1001,
                                   ns::Dictionary{{ns::NSLocalizedDescriptionKey, "timed out"},
                                                  {ns::NSURLErrorFailingURLStringErrorKey, "https://h/x?token=t-1&sid=s-1"}});
  EXPECT_EQ(UserCenterReply::redactedErrorDescription(withQuery),
            "Error Domain=NSURLErrorDomain Code=-1001 \"timed out\" URL=https://h/x");
}

// The login answer maps its short keys onto the model. "frz" alone becomes a bool (isMustRZ), and
// the other values are kept as received, whatever their type.
TEST(ResponseModelsTest, LoginResultReadsItsKeys) {
  ns::Dictionary reply{{"z", "1"}, {"b", "player01"}, {"c", "pw"}, {"d", "#sign"}, {"e", "1767225600"}, {"x", "ok"},
                       {"sid", "sid-1"}, {"rz", "1"}, {"ic", "0"}, {"isck", "2"}, {"frz", "1"}, {"nrz", "2"},
                       {"lmit", 1767229200000LL}};
  auto r = LoginResult::responseWithDic(reply);
  EXPECT_TRUE(r->code.isEqual("1"));
  EXPECT_TRUE(r->userName.isEqual("player01"));
  EXPECT_TRUE(r->urserPwd.isEqual("pw"));
  EXPECT_TRUE(r->sign.isEqual("#sign"));
  EXPECT_TRUE(r->sinceTime.isEqual("1767225600"));
  EXPECT_TRUE(r->mesage.isEqual("ok"));
  EXPECT_TRUE(r->sid.isEqual("sid-1"));
  EXPECT_TRUE(r->rz.isEqual("1"));
  EXPECT_TRUE(r->isCancel.isEqual("0"));
  EXPECT_TRUE(r->isck.isEqual("2"));
  EXPECT_TRUE(r->isMustRZ);
  EXPECT_TRUE(r->rzStatus.isEqual("2"));
  EXPECT_TRUE(r->lmitTime.isEqual(1767229200000LL));  // kept as received
  // The description must not contain the password value.
  EXPECT_EQ(r->description().find("pw"), std::string::npos);

  // A nil reply still yields a model (it is dereferenced here) with nil fields and a false flag.
  auto empty = LoginResult::responseWithDic(ns::Value());
  EXPECT_TRUE(empty->code.isNil());
  EXPECT_FALSE(empty->isMustRZ);
}

TEST(ResponseModelsTest, OtherModels) {
  // In the register answer, "d" is the message, and "e" is not read as sinceTime, so the same
  // short keys mean different fields per model.
  auto reg = RegisterResult::responseWithDic(ns::Dictionary{{"z", "1"}, {"b", "u"}, {"c", "p"}, {"d", "注册成功"}, {"e", "t"}});
  EXPECT_TRUE(reg->code.isEqual("1"));
  EXPECT_TRUE(reg->userName.isEqual("u"));
  EXPECT_TRUE(reg->userPwd.isEqual("p"));
  EXPECT_TRUE(reg->mesage.isEqual("注册成功"));
  EXPECT_TRUE(reg->sinceTime.isNil());
  EXPECT_TRUE(reg->sign.isNil());

  // The numeric "frz" 0 reads as no flag, and "lmit" is kept as the text it was sent as.
  auto rz = rzResult::responseWithDic(ns::Dictionary{{"z", "1"}, {"b", "认证成功"}, {"frz", 0}, {"nrz", "1"}, {"lmit", "9"}});
  EXPECT_TRUE(rz->mesage.isEqual("认证成功"));
  EXPECT_FALSE(rz->isMustRZ);
  EXPECT_TRUE(rz->rzStatus.isEqual("1"));
  EXPECT_TRUE(rz->lmitTime.isEqual("9"));

  auto out = LoginOut::responseWithDic(ns::Dictionary{{"z", "1"}, {"b", "bye"}});
  EXPECT_TRUE(out->mesage.isEqual("bye"));

  // The game fields come from the nested "data" dictionary. Its inner "z" is the icon, and the
  // top-level "z" is not copied into code.
  auto game = GameDetail::responseWithDic(ns::Dictionary{{"z", "1"}, {"data", ns::Dictionary{{"z", "icon"}, {"b", "d"}, {"e", "dl"}, {"f", "g"}}}});
  EXPECT_TRUE(game->iconURL.isEqual("icon"));
  EXPECT_TRUE(game->desc.isEqual("d"));
  EXPECT_TRUE(game->downLoadURL.isEqual("dl"));
  EXPECT_TRUE(game->gameName.isEqual("g"));
  EXPECT_TRUE(game->code.isNil());

  auto notice = GetNotice::responseWithDic(
      ns::Dictionary{{"code", "1"}, {"msg", "ok"}, {"data", ns::Dictionary{{"content", "公告"}, {"status", 1}, {"id", 7}}}});
  EXPECT_TRUE(notice->content.isEqual("公告"));
  EXPECT_TRUE(notice->status.isEqual("1"));
  EXPECT_TRUE(notice->noticeId.isEqual(7));
  EXPECT_TRUE(notice->mesage.isEqual("ok"));
  // A missing status becomes the text "(null)", not nil.
  EXPECT_TRUE(GetNotice::responseWithDic(ns::Dictionary{{"code", "1"}})->status.isEqual("(null)"));

  // The base model does not take "code" as its code; only the models tested above read their own
  // keys.
  EXPECT_TRUE(ZQBaseResponse::responseWithDic(ns::Dictionary{{"code", "1"}})->code.isNil());
}

// "frz" is a flag, read wholly in the login answer and the real-name answer alike: only 1, "1"
// or true is yes; " +01", "Y", "t" or 2.5 are no flag and read no.
TEST(ResponseModelsTest, TheMandatoryRealNameFlagIsReadWholly) {
  struct Case {
    ns::Value value;
    bool expected;
  } cases[] = {{"1", true},  {" +01", false}, {"Y", false}, {"t", false},  {"0", false}, {"no", false},
               {"", false},  {1, true},       {0, false},   {2.5, false},  {ns::Value(), false}, {true, true}};
  for (auto& c : cases) {
    // The nil case is sent as an empty dictionary, so an absent key must read no.
    const ns::Dictionary answer = c.value.isNil() ? ns::Dictionary{} : ns::Dictionary{{"frz", c.value}};
    EXPECT_EQ(LoginResult::responseWithDic(answer)->isMustRZ, c.expected) << c.value.description();
    EXPECT_EQ(rzResult::responseWithDic(answer)->isMustRZ, c.expected) << c.value.description();
  }
  for (const auto& c : answertexts::codeTexts()) {
    // Table entries without a flag value must read no.
    EXPECT_EQ(LoginResult::responseWithDic(ns::Dictionary{{"frz", c.value}})->isMustRZ, c.flag.value_or(false)) << c.id;
  }
}

TEST(SubNameModelTest, FromDictionary) {
  // Keys the model does not know, such as "extra", are ignored.
  auto m = CXRSubNameModel::initWithDictionary(
      ns::Dictionary{{"nickname", "小号1"}, {"username", "u_1"}, {"sign", "Xabc"}, {"login_time", "1767225600"}, {"extra", 1}});
  EXPECT_TRUE(m->nickname().isEqual("小号1"));
  EXPECT_TRUE(m->username().isEqual("u_1"));
  // The sign loses its first character: "Xabc" gives "abc".
  EXPECT_TRUE(m->sign().isEqual("abc"));
  EXPECT_TRUE(m->login_time().isEqual("1767225600"));
  struct Case {
    ns::Value sign;
    const char* expected;
  } signs[] = {{"", ""}, {"X", ""}, {"中文", "文"}, {ns::Value(), ""}, {1234, "234"}, {ns::Value::null(), ""}};
  for (auto& c : signs) {
    m->setSign(c.sign);
    EXPECT_TRUE(m->sign().isEqual(c.expected)) << c.sign.description();
  }
  // Input that is not a dictionary yields a model whose fields are nil.
  auto empty = CXRSubNameModel::initWithDictionary(ns::Value("not a dictionary"));
  EXPECT_TRUE(empty->username().isNil());
}

TEST(LogDescriptionTest, DictionariesAndArraysReadPlainly) {
  struct Case {
    ns::Value value;
    const char* text;
  } cases[] = {
      {ns::Dictionary{{"a", "x,y"}}, "{\n\ta : x,y\n}"},
      {ns::Dictionary(), "{\n}"},
      {ns::Array(), "[\n]"},
      {ns::Array{"中文", 1, true}, "[\n\t中文,\n\t1,\n\t1\n]"},
      {ns::Dictionary{{"x", "登录成功"}, {"list", ns::Array{"a"}}}, "{\n\tx : 登录成功,\n\tlist : [\n\ta\n]\n}"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(NSDictionaryLog::descriptionWithLocale(c.value), c.text);
    // Installed for every description in the process.
    EXPECT_EQ(c.value.description(), c.text);
    ns::LogCapture log;
    ns::Log("answer %@", c.value);
    // (the log keeps each entry on one line: its line ends and tabs written as escapes)
    EXPECT_EQ(log.lines().at(0), ns::logEntryText(std::string("answer ") + c.text));
  }
}

}  // namespace
