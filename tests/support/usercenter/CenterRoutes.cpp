/*
 * Answers the user center's JSON paths and registers its web pages on a loopback server.
 * centerAnswer chooses an answer by exchange path, looks up Home/index usernames in the accounts
 * map it is given, and returns nullopt for any other path so the caller can try other routes.
 * Links inside answers are built from the request's Host header, so they lead back to the pages
 * that addCenterPages puts on the same server.
 */
#include "support/usercenter/CenterRoutes.h"

#include "platform/core/Format.h"

namespace uctest {

namespace {

// The title and body are placed into the markup as written, with no escaping, so callers pass
// ready markup.
std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body +
         "</body></html>";
}

// The home data and the news come as JSON labelled as HTML, as the operator's server sends them.
UserCenterAnswer jsonAsHTML(ns::Value json) {
  // Keeps the body that plainJSON builds and replaces only its content type.
  UserCenterAnswer answer = UserCenterAnswer::plainJSON(std::move(json));
  answer.contentType = "text/html; charset=utf-8";
  return answer;
}

// A 1 x 1 orange PNG.
const unsigned char kIconPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49,
    0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xaf, 0x01, 0x00, 0x02, 0x80, 0x01, 0x7f, 0x5b, 0x8e, 0x6e, 0x35, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

}  // namespace

std::optional<UserCenterAnswer> centerAnswer(const UserCenterExchange& x,
                                             const std::map<std::string, UserCenterAccount>& accounts) {
  const std::string& p = x.path;
  if (p == "Home/number") {
    // Nothing new for anyone until a test says otherwise.
    ns::Dictionary counts{{"posts", ns::Dictionary{{"log", 0}}}, {"card", ns::Dictionary{{"total", 0}, {"log", 0}}}};
    return UserCenterAnswer::plainJSON(ns::Dictionary{{"a", "1"}, {"c", counts}});
  }
  if (p == "Home/index") {
    // A missing or unknown username gets "a" 0 and a message instead of the home data, still
    // labelled as HTML.
    auto it = accounts.find(x.text("username"));
    if (it == accounts.end()) return jsonAsHTML(ns::Dictionary{{"a", 0}, {"b", "用户不存在"}});
    // The activity link uses the requesting Host, so it reaches this same server on whatever port
    // it runs.
    std::string origin = "https://" + x.request.header("Host");
    ns::Dictionary uinfo{{"nicename", it->first}, {"avatar", ""}, {"money", "0"}, {"djq", "0"}};
    ns::Dictionary post{{"t_desc", "今日专属活动"}, {"url", origin + kActivityPagePath}};
    ns::Dictionary ginfo{{"fanli", "单日充值满100元返利10%"}};
    return jsonAsHTML(
        ns::Dictionary{{"a", 1}, {"c", ns::Dictionary{{"uinfo", uinfo}, {"post", post}, {"ginfo", ginfo}}}});
  }
  if (p == "News/lists") {
    std::string origin = "https://" + x.request.header("Host");
    ns::Array lists;
    const char* titles[] = {"新服开启", "周末活动", "版本更新"};
    const char* tags[] = {"公告", "活动", "新闻"};
    // URLs are numbered from 1, so the news pages asked for are the prefix plus 1 to 3, all served
    // by the prefix wildcard route.
    for (int i = 0; i < 3; ++i)
      lists.addObject(ns::Dictionary{{"tag", tags[i]},
                                     {"post_title", titles[i]},
                                     {"url", ns::format("%@%@%d", origin, kNewsPagePrefix, i + 1)},
                                     {"time", "2026-12-12"},
                                     {"pic", ""}});
    return jsonAsHTML(ns::Dictionary{{"code", 1}, {"lists", lists}});
  }
  return std::nullopt;
}

void addCenterPages(UserCenterServer& server) {
  // Each page route gives the same fixed HTML whatever the request is.
  auto text = [](std::string body) { return testing::LoopbackServer::text(std::move(body), "text/html; charset=utf-8"); };
  server.server().on("GET", kIconPath, [](const testing::LoopbackRequest&, testing::LoopbackResponse& response) {
    response.setBody(ns::Bytes(std::begin(kIconPng), std::end(kIconPng)), "image/png");
  });
  server.server().on("GET", "/sdkapicoupon/Servicesdk/feedback", text(page("反馈", "<form><textarea></textarea></form>")));
  server.server().on("GET", kUserPagePath, text(page("用户中心", "<p>账号信息</p>")));
  // The trailing asterisk lets one route serve every news page under the prefix.
  server.server().on("GET", std::string(kNewsPagePrefix) + "*", text(page("新闻", "<p>内容</p>")));
  server.server().on("GET", kActivityPagePath, text(page("活动", "<p>活动</p>")));
  // The chat page holds two custom-scheme links, one carrying the text to copy in its query and
  // one a QQ chat address, for tests that tap them.
  server.server().on("GET", kChatPagePath,
                     text(page("在线客服", "<a id=\"copy\" href=\"zqrcopy://copy?ABC123\">复制</a>"
                                           "<a id=\"qq\" href=\"mqq://im/chat?uin=10001\">QQ</a>")));
}

}  // namespace uctest
