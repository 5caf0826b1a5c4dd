/*
 * Tests of the SDK's entity classes: each is built from an ns::Dictionary, parses chosen keys into
 * typed fields, and writes them back through getPropertys as a dictionary of text in a fixed key
 * order. SPayInfo keeps the numeric role fields and appends its product keys after them. SUser,
 * SError and SAppInfo follow the same SEntityBase contract, and copy must keep both the concrete
 * type and fields changed after construction. The last test walks a shared table of answer texts
 * through SPayOrder's browser flag.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/core/Error.h"
#include "sdk/SAppInfo.h"
#include "sdk/SError.h"
#include "sdk/SPayInfo.h"
#include "sdk/SPayOrder.h"
#include "sdk/SRoleInfo.h"
#include "sdk/SUser.h"
#include "support/text/AnswerCodeTexts.h"

namespace {

// Fails the current test when an entity has no property dictionary, yet returns an empty one so
// the caller can keep checking.
ns::Dictionary props(const SEntityBase& e) {
  auto p = e.getPropertys();
  EXPECT_TRUE(p.has_value());
  return p.value_or(ns::Dictionary());
}

// Keeps the dictionary's entry order, which the tests compare against the expected key order.
std::vector<std::string> keys(const ns::Dictionary& d) {
  std::vector<std::string> out;
  for (const auto& [k, v] : d.entries()) out.push_back(k.str());
  return out;
}

}  // namespace

TEST(SRoleInfoTest, ReadsLeadingNumbersAndWritesThemBackAsText) {
  SRoleInfo role(ns::Dictionary{{"roleId", "r1"},        {"roleName", "Hero"},   {"roleLevel", "12abc"},
                                {"roleVipLevel", "-3"},  {"zoneId", "z9"},       {"zoneName", "North"},
                                {"balance", "1e3"},      {"isNewRole", "2"},     {"partyName", "Guild"},
                                {"fightValue", "9000"}});
  // "12abc" reads its leading 12, "1e3" read as a float gives 1000, and "2" for isNewRole reads as
  // false.
  EXPECT_EQ(role.roleLevel, 12u);
  EXPECT_EQ(role.roleVipLevel, -3);
  EXPECT_FLOAT_EQ(role.balance, 1000.0f);
  EXPECT_FALSE(role.isNewRole);
  ns::Dictionary p = props(role);
  EXPECT_EQ(keys(p), (std::vector<std::string>{"roleId", "roleName", "roleLevel", "roleVipLevel", "zoneId", "zoneName",
                                               "balance", "isNewRole", "partyName", "fightValue"}));
  EXPECT_EQ(p["roleLevel"].str(), "12");
  EXPECT_EQ(p["roleVipLevel"].str(), "-3");
  // 1000 is written back without a decimal point or exponent.
  EXPECT_EQ(p["balance"].str(), "1000");
  EXPECT_EQ(p["isNewRole"].str(), "0");
  EXPECT_EQ(p["fightValue"].str(), "9000");
}

TEST(SRoleInfoTest, ConversionRulesByCase) {
  struct Case {
    const char* what;
    ns::Dictionary params;
    const char* key;
    const char* expected;  // nullptr: the key is left out
  };
  // "2" reads NO while "1", 1 and "  1" read YES, so leading blanks are skipped and, among these
  // cases, only the value 1 counts as yes.
  std::vector<Case> cases = {
      {"isNewRole absent reads NO", {{"roleId", "a"}}, "isNewRole", "0"},
      {"isNewRole 1", {{"isNewRole", "1"}}, "isNewRole", "1"},
      {"isNewRole as a number", {{"isNewRole", 1}}, "isNewRole", "1"},
      {"isNewRole with leading blanks", {{"isNewRole", "  1"}}, "isNewRole", "1"},
      {"negative level keeps its bits and reads back signed", {{"roleLevel", "-5"}}, "roleLevel", "-5"},
      {"level without digits is 0", {{"roleLevel", "abc"}}, "roleLevel", "0"},
      {"level as a number", {{"roleLevel", 42}}, "roleLevel", "42"},
      {"VIP beyond 32 bits saturates", {{"roleVipLevel", "99999999999"}}, "roleVipLevel", "2147483647"},
      {"balance 0.5", {{"balance", "0.5"}}, "balance", "0.5"},
      {"balance 12.34", {{"balance", "12.34"}}, "balance", "12.34"},
      {"balance with seven digits", {{"balance", "1234567.8"}}, "balance", "1234568"},
      {"huge balance in exponent form", {{"balance", "3e20"}}, "balance", "3e+20"},
      {"missing string stays out", {{"roleLevel", "1"}}, "roleId", nullptr},
      {"number given for a text field becomes its text", {{"roleId", 77}}, "roleId", "77"},
      {"null for a text field stays out", {{"roleName", ns::Value::null()}}, "roleName", nullptr},
  };
  // Balances keep seven significant digits, so 1234567.8 prints as "1234568" and 3e20 keeps
  // exponent form; a VIP of 99999999999 exceeds 2^31 - 1 and saturates to 2147483647.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ns::Dictionary p = props(SRoleInfo(c.params));
    if (c.expected) EXPECT_EQ(p[c.key].str(), c.expected);
    else EXPECT_FALSE(p.contains(c.key));
  }
  // Stored unsigned, -5 wraps to 2^64 - 5, which is max - 4; getPropertys turns the same bits back
  // into "-5".
  EXPECT_EQ(SRoleInfo(ns::Dictionary{{"roleLevel", "-5"}}).roleLevel, std::numeric_limits<std::uint64_t>::max() - 4);
}

TEST(SPayInfoTest, AddsProductKeysToTheRoleDictionary) {
  SPayInfo pay(ns::Dictionary{{"roleId", "r1"},        {"zoneId", "z1"},         {"productPrice", "6"},
                              {"productCount", "1"},   {"productType", "0"},     {"coinRate", "10"},
                              {"coinName", "元宝"},    {"extendInfo", "x=1"},    {"productId", "p1"}});
  ns::Dictionary p = props(pay);
  // Role keys come first, and the numeric ones appear even when not given; roleName, zoneName and
  // similar text fields are absent because they were not supplied.
  EXPECT_EQ(keys(p), (std::vector<std::string>{"roleId", "roleLevel", "roleVipLevel", "zoneId", "balance", "isNewRole",
                                               "productId", "productPrice", "productCount", "productType", "coinRate",
                                               "coinName", "extendInfo"}));
  EXPECT_EQ(p["productPrice"].str(), "6");
  EXPECT_EQ(p["productCount"].str(), "1");
  EXPECT_EQ(p["coinRate"].str(), "10");
  EXPECT_EQ(p["coinName"].str(), "元宝");
  EXPECT_EQ(p["roleId"].str(), "r1");
  // Fractional prices and negative counts survive the round trip as text.
  EXPECT_EQ(props(SPayInfo(ns::Dictionary{{"productPrice", "0.99"}}))["productPrice"].str(), "0.99");
  EXPECT_EQ(props(SPayInfo(ns::Dictionary{{"productCount", "-2"}}))["productCount"].str(), "-2");
}

TEST(SUserTest, AbsentFieldsStayOutAndUnsignedIdsReadBackSigned) {
  // A default-built user reports only the fields set here, and the unset token stays out of the
  // output.
  SUser user;
  user.userId = "u1";
  user.platformUserId = "pu1";
  user.platformId = 7;
  // -5 cast to 64 unsigned bits is written back signed as "-5", as roleLevel is above.
  user.appId = static_cast<std::uint64_t>(-5);
  user.extend = ns::Dictionary{{"vip", "1"}};
  ns::Dictionary p = props(user);
  EXPECT_EQ(keys(p), (std::vector<std::string>{"userId", "platformUserId", "platformId", "appId", "extend"}));
  EXPECT_FALSE(p.contains("token"));
  EXPECT_EQ(p["platformId"].str(), "7");
  EXPECT_EQ(p["appId"].str(), "-5");
  EXPECT_TRUE(p["extend"].isEqual(ns::Dictionary{{"vip", "1"}}));
}

TEST(SErrorTest, PropertyDictionaryAndFixedErrors) {
  struct Case {
    SErrorRef error;
    const char* code;
    const char* message;
  };
  // Each fixed error carries its platform code and a default message; passing a message replaces
  // only the text, and getPayError shares code 21 with getPayFailure.
  std::vector<Case> cases = {
      {SErrorPlatform::getInitFailure(), "30", "初始化失败"},
      {SErrorPlatform::getInitFailure("boom"), "30", "boom"},
      {SErrorPlatform::getLoginFailure(), "11", "登录失败"},
      {SErrorPlatform::getLoginCancel(), "12", "登录取消"},
      {SErrorPlatform::getAccountSwitchFailure(), "13", "账号切换失败"},
      {SErrorPlatform::getAccountSwitchCancel(), "14", "账号切换取消"},
      {SErrorPlatform::getPayFailure(), "21", "支付失败"},
      {SErrorPlatform::getPayCancel(), "22", "支付取消"},
      {SErrorPlatform::getPayError(), "21", "支付失败"},
      {SErrorPlatform::getPayError("支付信息为空"), "21", "支付信息为空"},
      {SErrorPlatform::getCustomError(), "-1", "其他错误"},
      {SErrorPlatform::getCustomError("取消激活"), "-1", "取消激活"},
      {SError::errorWithCode(30010, "充值关闭"), "30010", "充值关闭"},
      {SError::errorWithError(ns::Error::make(ns::NSURLErrorDomain, -1009, "The Internet connection appears to be offline.")),
       "-1009", "The Internet connection appears to be offline."},
  };
  // Each error here, including the one built from an ns::Error, reports the class name "SError"
  // and exactly the keys code and message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.error->className(), "SError");
    ns::Dictionary p = props(*c.error);
    EXPECT_EQ(keys(p), (std::vector<std::string>{"code", "message"}));
    EXPECT_EQ(p["code"].str(), c.code);
    EXPECT_EQ(p["message"].str(), c.message);
  }
}

TEST(SAppInfoTest, DefaultsForMissingKeys) {
  // A missing language reads -1 and a missing marketingArea 0; an unexpected direction such as "7"
  // reads as 1, while "0" stays 0.
  SAppInfo info(ns::Dictionary{{"name", "Demo Game"}, {"shortName", "demo"}, {"direction", "1"}});
  EXPECT_EQ(info.name().value_or(""), "Demo Game");
  EXPECT_EQ(info.shortName().value_or(""), "demo");
  EXPECT_EQ(info.direction(), 1u);
  EXPECT_EQ(info.language(), -1);
  EXPECT_EQ(info.marketingArea(), 0u);
  SAppInfo other(ns::Dictionary{{"direction", "7"}, {"language", "2"}, {"marketingArea", 100}});
  EXPECT_EQ(other.direction(), 1u);
  EXPECT_EQ(other.language(), 2);
  EXPECT_EQ(other.marketingArea(), 100u);
  EXPECT_EQ(SAppInfo(ns::Dictionary{{"direction", "0"}}).direction(), 0u);
  // SAppInfo offers no property dictionary and no string value, unlike the role and pay entities.
  EXPECT_FALSE(info.getPropertys().has_value());
  EXPECT_FALSE(info.stringValue().has_value());
}

TEST(SEntityBaseTest, CopiesKeepTheirKindAndValues) {
  auto role = std::make_shared<SRoleInfo>(ns::Dictionary{{"roleId", "r1"}, {"roleLevel", "3"}});
  role->roleName = "renamed";  // set after construction: a copy must keep it
  // The cast succeeding shows copy returns an SRoleInfo, and the equal dictionaries include the
  // renamed field.
  auto roleCopy = std::dynamic_pointer_cast<SRoleInfo>(role->copy());
  ASSERT_TRUE(roleCopy);
  EXPECT_TRUE(roleCopy->getPropertys()->isEqual(*role->getPropertys()));

  auto app = std::make_shared<SAppInfo>(ns::Dictionary{{"shortName", "demo"}, {"language", "3"}});
  auto appCopy = std::dynamic_pointer_cast<SAppInfo>(app->copy());
  ASSERT_TRUE(appCopy);
  EXPECT_EQ(appCopy->language(), 3);

  auto error = SError::errorWithCode(5, "x");
  auto errorCopy = std::dynamic_pointer_cast<SError>(error->copy());
  ASSERT_TRUE(errorCopy);
  EXPECT_EQ(errorCopy->code, 5);
  EXPECT_EQ(errorCopy->message, "x");

  // A bare SEntityBase has no properties, but its copy still keeps the origin dictionary it was
  // built from.
  SEntityBase base(ns::Dictionary{{"a", "1"}});
  EXPECT_FALSE(base.getPropertys());
  EXPECT_TRUE(base.copy()->origin()->isEqual(ns::Dictionary{{"a", "1"}}));
  // stringValue is the description of the property dictionary.
  EXPECT_EQ(role->stringValue(), ns::Value(*role->getPropertys()).description());
}

// An order's "uow" is a flag, read wholly: only a yes opens the web pay in the system browser;
// "1abc" or 2 leave it to the SDK's page. The text stays as the server wrote it.
TEST(SPayOrderTest, TheBrowserFlagIsReadWholly) {
  // Each row of the shared answer-text table goes under "uow"; only a row whose flag is true must
  // open in the browser, and a text value must come back unchanged from uow().
  for (const auto& c : answertexts::codeTexts()) {
    SCOPED_TRACE(c.id);
    SPayOrder order(ns::Value(ns::Dictionary{
        {"errno", 0}, {"data", ns::Dictionary{{"orderno", "o-1"}, {"sdk", ns::Dictionary{{"wpu", "https://pay.example/x"}, {"uow", c.value}}}}}}));
    EXPECT_EQ(order.opensInBrowser(), c.flag == true);
    if (const std::string* text = c.value.string()) { EXPECT_EQ(order.uow(), std::optional<std::string>(*text)); }
  }
}
