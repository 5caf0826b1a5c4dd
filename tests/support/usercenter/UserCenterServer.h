// A real loopback user-center server (HTTPS with the test CA by default) for the user-center
// SDK's tests, the login screens, the pay and user-centre screens and the demo.
//
// It reads requests the way the operator's server does, with its own codec: a CodedBody is
// gunzipped, its "x…y" numbers are shifted back by the 64-entry key table (the same bundle file
// the app carries, "ZQCodeKeys.json"), and the base64 text must come in lines of 64 characters
// joined by CR LF; form posts are read as forms. Coded answers are written without line breaks,
// plain answers as JSON, and the connection-based client's answers as gzip-compressed JSON.
//
// Out of the box it keeps a small account world — accounts with passwords, SMS codes, real-name
// state, sub-accounts, roles, one announcement, the accelerator switch — and answers every
// account path from it. A test replaces the answer of any path with a script, and asserts on the
// log of decoded requests afterwards.
#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "support/platform/AppHarness.h"
#include "support/platform/HangGuard.h"
#include "support/platform/LoopbackServer.h"

namespace uctest {

class UserCenterPayWorld;

using KeyTable = std::array<char16_t, 64>;

// How a request body arrived.
enum class RequestForm { Coded, Form, None };

// What the server read from one request.
struct UserCenterExchange {
  testing::LoopbackRequest request;
  std::string path;  // relative to "/sdkapicoupon/": "login/dologin"
  RequestForm form = RequestForm::None;
  bool decoded = false;  // the body was read to a dictionary
  std::string failure;   // why it was not
  std::string frame;     // the coded frame as received ("x…y")
  std::string base64;    // the base64 text it carried, line breaks included
  ns::Value parameters;  // the JSON object (coded) or the form fields (as texts)
  std::string parametersJSON;

  std::string text(const std::string& key) const;  // a parameter as text ("" when absent)
};

// How the server answers one request.
struct UserCenterAnswer {
  enum class Form { Coded, JSON, GzipJSON, Raw };
  Form form = Form::Coded;
  int status = 200;
  ns::Value json;
  ns::Bytes rawBody;
  std::string contentType = "text/html; charset=utf-8";
  double delay = 0;   // real seconds before answering
  bool drop = false;  // close the connection without an answer
  // Send the body in chunks of this many bytes (chunked transfer), chunkPause real seconds apart.
  std::size_t chunkSize = 0;
  double chunkPause = 0;
  std::string redirectTo;  // answer with a 307 to this address instead

  static UserCenterAnswer coded(ns::Value json, int status = 200);
  static UserCenterAnswer plainJSON(ns::Value json, int status = 200);
  static UserCenterAnswer gzipJSON(ns::Value json, int status = 200);
  static UserCenterAnswer raw(ns::Bytes bytes, int status = 200, std::string contentType = "text/html; charset=utf-8");
  static UserCenterAnswer hangUp();
};

// One account of the built-in world.
struct UserCenterAccount {
  std::string name{};
  std::string password{};
  std::string isck = "0";      // real-name state reported at login
  std::string rz = "0";        // "1": the login answer asks for the real-name check
  bool mustRealName = false;   // "frz"
  std::string rzStatus = "1";  // "nrz": "2" a minor
  std::string lmit{};            // "lmit" (milliseconds since 1970), "" for none
  std::vector<ns::Dictionary> subAccounts{};  // {"nickname", "username", "sign", "login_time"}
  ns::Dictionary role{};         // the last role report
  std::string realName{};
  std::string idNumber{};
  bool loggedIn = false;
  double onlineReports = 0;
};

// The app-side configuration the SDK reads from its bundle.
struct UserCenterAppConfig {
  std::string appKey = "uc-app-key";
  std::string gameID = "1001";
  std::string appID = "2002";
  std::string agent = "agent-plist";
  std::optional<std::string> channelFile;  // a file name in "ZQAppInfo/Channel"
  bool writeServer = true;                 // "ZENQOR_SERVER" pointing at this server
};

class UserCenterServer {
 public:
  using Script = std::function<UserCenterAnswer(const UserCenterExchange&)>;

  explicit UserCenterServer(testing::LoopbackServer::Scheme scheme = testing::LoopbackServer::Scheme::HTTPS);
  ~UserCenterServer();

  bool start();
  void stop();
  // "https://localhost:PORT": the "ZENQOR_SERVER" setting that points the SDK here.
  std::string serverSetting() const;
  std::string apiBase() const;  // serverSetting() + "/sdkapicoupon/"
  testing::LoopbackServer& server() { return server_; }

  // Writes "ZQ.plist" and "ZQCodeKeys.json" (the server's key table) into the app's bundle, and
  // the channel file when given.
  void configureApp(testing::AppHarness& app, const UserCenterAppConfig& config = UserCenterAppConfig());
  // The key table: a fixed test table until set; loadKeyTable reads the file the app carries.
  void setKeyTable(const KeyTable& table);
  bool loadKeyTable(const std::string& path);
  KeyTable keyTable() const;

  // Replaces the answer of one path (relative: "login/dologin"); an empty script restores the
  // built-in answer.
  void setScript(const std::string& path, Script script);
  void clearScripts();

  std::vector<UserCenterExchange> exchanges() const;
  std::vector<UserCenterExchange> exchangesFor(const std::string& path) const;
  // The last exchange of a path (an empty one when none arrived).
  UserCenterExchange lastExchange(const std::string& path) const;
  bool waitForExchanges(std::size_t count, double realTimeout = testing::kHangGuard) const;
  void clearLog();

  // ---- the built-in account world ----
  void addAccount(const UserCenterAccount& account);
  std::optional<UserCenterAccount> account(const std::string& name) const;
  // The SMS code last sent to a phone number.
  std::string smsCode(const std::string& phone) const;
  // The announcement "Sdkmsg/indexios" serves; nullopt: none ("code" "0").
  void setNotice(std::optional<ns::Dictionary> data);
  // Whether "pay/getjiasu" answers "b" "1".
  void setAcceleratorEnabled(bool enabled);
  // The pay world behind the pay paths (UserCenterPayWorld.h).
  UserCenterPayWorld& payWorld() { return *payWorld_; }

  // ---- the server's own codec ----
  static KeyTable defaultKeyTable();
  static std::string keyTableJSON(const KeyTable& table);
  static std::optional<KeyTable> keyTableFromJSON(const std::string& text);
  // Reads a CodedBody (gzip) into the exchange's frame, base64 and parameters.
  static bool readCodedBody(const ns::Bytes& body, const KeyTable& table, UserCenterExchange& exchange);
  // The CodedBody of an answer (base64 without line breaks).
  static ns::Bytes codedAnswer(const ns::Value& json, const KeyTable& table);
  // The same of a JSON text as it is (any text, however long).
  static ns::Bytes codedAnswerOfText(const std::string& text, const KeyTable& table);
  static ns::Bytes gzip(const ns::Bytes& bytes);
  static std::optional<ns::Bytes> gunzip(const ns::Bytes& bytes);

 private:
  void handle(const testing::LoopbackRequest& request, testing::LoopbackResponse& response);
  UserCenterAnswer defaultAnswer(const UserCenterExchange& exchange);

  testing::LoopbackServer server_;
  mutable std::mutex mutex_;
  KeyTable table_;
  std::map<std::string, Script> scripts_;
  std::vector<UserCenterExchange> exchanges_;
  mutable std::condition_variable exchangesChanged_;
  std::map<std::string, UserCenterAccount> accounts_;
  std::map<std::string, std::string> smsCodes_;
  std::optional<ns::Dictionary> notice_;
  bool accelerator_ = false;
  int nextSid_ = 1;
  std::unique_ptr<UserCenterPayWorld> payWorld_;
};

}  // namespace uctest
