/*
 * Serves the loopback user center under "/sdkapicoupon/": each request body is read either as a
 * urlencoded form or as a coded body, recorded as an exchange, and answered. A coded body is gzip
 * of "x", then underscore-joined decimal numbers, then "y"; each number is one base64 character
 * shifted up by a key table entry. Answers come from a per-path script first, then the pay world,
 * then a 400 naming the decode failure, then the built-in account routes. The key table, scripts,
 * accounts and exchange log share mutex_, and waitForExchanges sleeps on exchangesChanged_ until
 * handle logs enough exchanges.
 */
#include "support/usercenter/UserCenterServer.h"
#include "support/usercenter/UserCenterLogo.h"
#include "support/usercenter/UserCenterPayWorld.h"

#include "support/usercenter/CenterRoutes.h"
#include "support/usercenter/ListRoutes.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "platform/core/Format.h"
#include "platform/core/Utf16.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/PropertyList.h"

namespace uctest {

namespace {

// The standard base64 alphabet; '=' padding is handled apart from it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kApiPrefix = "/sdkapicoupon/";

// Searching only the first 64 characters keeps the terminating NUL from matching, so every
// character outside the alphabet, '=' included, gives -1.
int base64Value(char c) {
  const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
  return at ? static_cast<int>(at - kAlphabet) : -1;
}

// Each 3 bytes become 4 characters; a tail of 1 or 2 bytes is padded with "==" or "=". Example:
// the single byte 0x4D gives v = 0x4D0000, indices 19 and 16, so "TQ==".
std::string base64(const ns::Bytes& bytes) {
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  if (bytes.size() - i == 1) {
    unsigned v = bytes[i] << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// Rejects lengths not divisible by 4, padding in any group but the last, and a group with '='
// third but not fourth. Example: "TQ==" gives a = 19, b = 16, and one byte (19 << 2) | (16 >> 4) =
// 0x4D.
std::optional<ns::Bytes> unbase64(std::string_view text) {
  if (text.size() % 4) return std::nullopt;
  ns::Bytes out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int a = base64Value(text[i]), b = base64Value(text[i + 1]);
    bool last = i + 4 == text.size();
    bool pad2 = text[i + 2] == '=', pad3 = text[i + 3] == '=';
    if (a < 0 || b < 0 || ((pad2 || pad3) && !last) || (pad2 && !pad3)) return std::nullopt;
    int c = pad2 ? 0 : base64Value(text[i + 2]), d = pad3 ? 0 : base64Value(text[i + 3]);
    if (c < 0 || d < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
    if (!pad2) out.push_back(static_cast<std::uint8_t>(((b & 15) << 4) | (c >> 2)));
    if (!pad3) out.push_back(static_cast<std::uint8_t>(((c & 3) << 6) | d));
  }
  return out;
}

// Strings pass as they are and numbers by their description; null, booleans and other values read
// as "".
std::string textOf(const ns::Value& v) {
  if (const std::string* s = v.string()) return *s;
  if (v.isNumber()) return v.description();
  return "";
}

// The success answer of a login: the sign is "#" + name + "-sign", "sid" is numbered from the
// caller's counter, "frz" is "1" only for accounts that must give a real name, and "lmit" is sent
// only when the account has one.
ns::Dictionary loginAnswer(const UserCenterAccount& a, int sid) {
  ns::Dictionary answer{{"z", "1"},
                        {"b", a.name},
                        {"c", a.password},
                        {"d", "#" + a.name + "-sign"},
                        {"e", "1767225600"},
                        {"x", "登录成功"},
                        {"sid", ns::format("sid-%d", sid)},
                        {"rz", a.rz},
                        {"ic", "0"},
                        {"isck", a.isck},
                        {"frz", a.mustRealName ? "1" : "0"},
                        {"nrz", a.rzStatus}};
  if (!a.lmit.empty()) answer.setObject(a.lmit, "lmit");
  return answer;
}

// Sub-accounts keep the order they were added in.
ns::Array subAccountList(const UserCenterAccount& a) {
  ns::Array list;
  for (const auto& sub : a.subAccounts) list.addObject(sub);
  return list;
}

}  // namespace

// Every parameter is read through textOf, so a numeric field reads as its description.
std::string UserCenterExchange::text(const std::string& key) const { return textOf(parameters[key.c_str()]); }

// Coded answers keep the default content type; handle encodes them with the key table when
// sending.
UserCenterAnswer UserCenterAnswer::coded(ns::Value json, int status) {
  UserCenterAnswer a;
  a.form = Form::Coded;
  a.json = std::move(json);
  a.status = status;
  return a;
}

UserCenterAnswer UserCenterAnswer::plainJSON(ns::Value json, int status) {
  UserCenterAnswer a;
  a.form = Form::JSON;
  a.json = std::move(json);
  a.status = status;
  a.contentType = "application/json";
  return a;
}

UserCenterAnswer UserCenterAnswer::gzipJSON(ns::Value json, int status) {
  UserCenterAnswer a;
  a.form = Form::GzipJSON;
  a.json = std::move(json);
  a.status = status;
  return a;
}

// The body is sent exactly as given, with no JSON or coding step.
UserCenterAnswer UserCenterAnswer::raw(ns::Bytes bytes, int status, std::string contentType) {
  UserCenterAnswer a;
  a.form = Form::Raw;
  a.rawBody = std::move(bytes);
  a.status = status;
  a.contentType = std::move(contentType);
  return a;
}

// Only drop is set: the connection closes, and status and body are never sent.
UserCenterAnswer UserCenterAnswer::hangUp() {
  UserCenterAnswer a;
  a.drop = true;
  return a;
}

// One catch-all route for every method under the prefix sends all API paths through handle; the
// center pages and logo route are added after it.
UserCenterServer::UserCenterServer(testing::LoopbackServer::Scheme scheme)
    : server_(scheme), table_(defaultKeyTable()), payWorld_(std::make_unique<UserCenterPayWorld>()) {
  server_.on("*", std::string(kApiPrefix) + "*",
             [this](const testing::LoopbackRequest& request, testing::LoopbackResponse& response) {
               handle(request, response);
             });
  addCenterPages(*this);
  addSdkLogoRoute(server_);
}

UserCenterServer::~UserCenterServer() { stop(); }

bool UserCenterServer::start() { return server_.start(); }
void UserCenterServer::stop() { server_.stop(); }

// A TLS server is addressed by the name "localhost", a plain one by the loopback address.
std::string UserCenterServer::serverSetting() const {
  return server_.baseURL(server_.isTLS() ? "localhost" : "127.0.0.1");
}

std::string UserCenterServer::apiBase() const { return serverSetting() + std::string(kApiPrefix); }

// The table is filled from the string's UTF-16 units in order; entries past the string's length
// stay zero.
KeyTable UserCenterServer::defaultKeyTable() {
  static const std::u16string kEntries = u"Zh5!Kq@2Lw#9Mx$3Ny%7Oz^4Pa&8Qb*1Rc(6Sd)0Te-Uf_Vg+Wh=Xi[Yj]k中文é~ß";
  KeyTable table{};
  for (std::size_t i = 0; i < table.size() && i < kEntries.size(); ++i) table[i] = kEntries[i];
  return table;
}

// Each entry becomes a one-unit string in a JSON array, the form keyTableFromJSON reads back.
std::string UserCenterServer::keyTableJSON(const KeyTable& table) {
  ns::Array entries;
  for (char16_t unit : table) entries.addObject(ns::fromUTF16(std::u16string(1, unit)));
  return ns::jsonString(entries);
}

// Needs exactly 64 entries; only the first UTF-16 unit of each is kept, and one empty entry
// rejects the whole table.
std::optional<KeyTable> UserCenterServer::keyTableFromJSON(const std::string& text) {
  auto entries = ns::JSONSerialization::JSONObjectWithData(text).array();
  if (!entries || entries->count() != 64) return std::nullopt;
  KeyTable table{};
  for (std::size_t i = 0; i < 64; ++i) {
    std::u16string units = ns::toUTF16(entries->at(i).str());
    if (units.empty()) return std::nullopt;
    table[i] = units[0];
  }
  return table;
}

// Taken under mutex_ because request threads read the table through keyTable while tests may
// replace it.
void UserCenterServer::setKeyTable(const KeyTable& table) {
  std::lock_guard<std::mutex> lock(mutex_);
  table_ = table;
}

// Reads the whole file in 4096-byte pieces; a missing file or bad JSON leaves the current table
// and returns false.
bool UserCenterServer::loadKeyTable(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  auto table = keyTableFromJSON(text);
  if (!table) return false;
  setKeyTable(*table);
  return true;
}

// Returns a copy, so a request decodes and encodes with one table even if it is replaced
// meanwhile.
KeyTable UserCenterServer::keyTable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return table_;
}

// ZENQOR_SERVER is written only when writeServer is set, and the optional channel file holds the
// text "channel".
void UserCenterServer::configureApp(testing::AppHarness& app, const UserCenterAppConfig& config) {
  ns::Dictionary plist{{"ZENQOR_APPKEY", config.appKey},
                       {"ZENQOR_GAMEID", config.gameID},
                       {"ZENQOR_APPID", config.appID},
                       {"ZENQOR_AGENT", config.agent}};
  if (config.writeServer) plist.setObject(serverSetting(), "ZENQOR_SERVER");
  app.addBundleFile("ZQ.plist", ns::PropertyListSerialization::dataWithPropertyList(plist, ns::NSPropertyListXMLFormat_v1_0));
  app.addBundleFile("ZQCodeKeys.json", keyTableJSON(keyTable()));
  if (config.channelFile) app.addBundleFile("ZQAppInfo/Channel/" + *config.channelFile, std::string("channel"));
  // The server reads the very file the app carries.
  loadKeyTable(app.bundleDirectory() + "/ZQCodeKeys.json");
}

// An empty script removes the override, so the path falls back to the pay world or the default
// answers.
void UserCenterServer::setScript(const std::string& path, Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (script) {
    scripts_[path] = std::move(script);
  } else {
    scripts_.erase(path);
  }
}

void UserCenterServer::clearScripts() {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.clear();
}

std::vector<UserCenterExchange> UserCenterServer::exchanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exchanges_;
}

// Paths are compared without the "/sdkapicoupon/" prefix, as handle stores them.
std::vector<UserCenterExchange> UserCenterServer::exchangesFor(const std::string& path) const {
  std::vector<UserCenterExchange> out;
  for (auto& x : exchanges())
    if (x.path == path) out.push_back(x);
  return out;
}

// A default-constructed exchange stands for "no such request".
UserCenterExchange UserCenterServer::lastExchange(const std::string& path) const {
  auto list = exchangesFor(path);
  return list.empty() ? UserCenterExchange() : list.back();
}

// Waits in real time; returns false if the log still holds fewer than count exchanges when the
// timeout ends. handle notifies after each exchange it logs.
bool UserCenterServer::waitForExchanges(std::size_t count, double realTimeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return exchangesChanged_.wait_for(lock, std::chrono::duration<double>(realTimeout),
                                    [&] { return exchanges_.size() >= count; });
}

void UserCenterServer::clearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  exchanges_.clear();
}

void UserCenterServer::addAccount(const UserCenterAccount& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An account of the same name is replaced whole.
  accounts_[account.name] = account;
}

std::optional<UserCenterAccount> UserCenterServer::account(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = accounts_.find(name);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

std::string UserCenterServer::smsCode(const std::string& phone) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = smsCodes_.find(phone);
  // "" when no code was sent to that phone.
  return it == smsCodes_.end() ? "" : it->second;
}

// nullopt makes the notice route answer code "0" with no data.
void UserCenterServer::setNotice(std::optional<ns::Dictionary> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  notice_ = std::move(data);
}

void UserCenterServer::setAcceleratorEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  accelerator_ = enabled;
}

// ---- codec -------------------------------------------------------------------------------------

ns::Bytes UserCenterServer::gzip(const ns::Bytes& bytes) {
  // Window bits 31 (15 + 16) make zlib write a gzip wrapper; sizing the output by deflateBound
  // lets the single Z_FINISH call finish the stream, and it is then cut to total_out.
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  ns::Bytes out(deflateBound(&stream, bytes.size()));
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Window bits 31 accept only a gzip wrapper; output is drained 16 KB at a time while inflate
// reports Z_OK, and only a reached stream end counts, so truncated or corrupt input gives nullopt.
std::optional<ns::Bytes> UserCenterServer::gunzip(const ns::Bytes& bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, 31) != Z_OK) return std::nullopt;
  ns::Bytes out;
  unsigned char buffer[16384];
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  int status;
  do {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
  } while (status == Z_OK);
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

bool UserCenterServer::readCodedBody(const ns::Bytes& body, const KeyTable& table, UserCenterExchange& x) {
  x.form = RequestForm::Coded;
  auto inflated = gunzip(body);
  if (!inflated) {
    x.failure = "the body is not one gzip member";
    return false;
  }
  x.frame.assign(inflated->begin(), inflated->end());
  // The frame needs at least the two marker characters, so "xy" passes here and fails below as an
  // empty number.
  if (x.frame.size() < 2 || x.frame.front() != 'x' || x.frame.back() != 'y') {
    x.failure = "the frame is not \"x…y\"";
    return false;
  }
  std::string_view inner(x.frame.data() + 1, x.frame.size() - 2);
  std::size_t index = 0;
  std::size_t start = 0;
  // Splits on '_'; each part must be 1 to 6 digits, so an empty part from "__" or a trailing '_'
  // fails. Entry index % 64 is subtracted and the result must be 0 to 127. Example: part "155"
  // with entry 90 gives 65, 'A'.
  while (start <= inner.size()) {
    std::size_t end = inner.find('_', start);
    std::string_view part = inner.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string_view::npos) {
      x.failure = "number " + std::to_string(index) + " is not a decimal number: \"" + std::string(part) + "\"";
      return false;
    }
    long value = std::stol(std::string(part)) - table[index % 64];
    if (value < 0 || value > 127) {
      x.failure = "number " + std::to_string(index) + " does not shift back to an ASCII character";
      return false;
    }
    x.base64.push_back(static_cast<char>(value));
    ++index;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Lines of exactly 64 characters joined by CR LF; the last one 1 to 64 characters.
  std::string joined;
  std::size_t at = 0;
  for (;;) {
    std::size_t crlf = x.base64.find("\r\n", at);
    std::string line = x.base64.substr(at, crlf == std::string::npos ? std::string::npos : crlf - at);
    bool last = crlf == std::string::npos;
    // A stray CR or LF, an empty line, a line over 64 characters or a short line before the last
    // fails. Example: 130 characters must come as 64, CR LF, 64, CR LF, 2.
    if (line.find_first_of("\r\n") != std::string::npos || line.empty() || line.size() > 64 ||
        (!last && line.size() != 64)) {
      x.failure = "the base64 text is not in lines of 64 characters joined by CR LF";
      return false;
    }
    joined += line;
    if (last) break;
    at = crlf + 2;
  }
  auto json = unbase64(joined);
  if (!json) {
    x.failure = "the base64 text is malformed";
    return false;
  }
  // Kept before the JSON check so a failure message can show the text that did not parse.
  x.parametersJSON.assign(json->begin(), json->end());
  ns::ErrorRef error;
  x.parameters = ns::JSONSerialization::JSONObjectWithData(*json, 0, &error);
  if (!x.parameters.isDictionary()) {
    x.failure = "the JSON is not an object: " + x.parametersJSON;
    return false;
  }
  // Set only when every step passed; on failure, the fields filled so far (frame, base64) stay in
  // the exchange for tests to inspect.
  x.decoded = true;
  return true;
}

ns::Bytes UserCenterServer::codedAnswer(const ns::Value& json, const KeyTable& table) {
  return codedAnswerOfText(ns::jsonString(json), table);
}

// The reverse of readCodedBody, except the base64 is one unbroken line. Example: 'T' (84) under
// entry 10 is written "94".
ns::Bytes UserCenterServer::codedAnswerOfText(const std::string& text, const KeyTable& table) {
  std::string b64 = base64(ns::Bytes(text.begin(), text.end()));
  std::string frame = "x";
  for (std::size_t i = 0; i < b64.size(); ++i) {
    if (i) frame += "_";
    frame += std::to_string(static_cast<int>(static_cast<unsigned char>(b64[i])) + table[i % 64]);
  }
  frame += "y";
  return gzip(ns::Bytes(frame.begin(), frame.end()));
}

// ---- serving -----------------------------------------------------------------------------------

void UserCenterServer::handle(const testing::LoopbackRequest& request, testing::LoopbackResponse& response) {
  UserCenterExchange x;
  x.request = request;
  // The route pattern guarantees the prefix, so what remains is the path scripts and the pay world
  // look up.
  x.path = request.path.substr(kApiPrefix.size());
  std::string type = request.header("Content-Type");
  // Form fields are taken as they came, all as strings, and always count as decoded.
  if (type.find("application/x-www-form-urlencoded") != std::string::npos) {
    x.form = RequestForm::Form;
    ns::Dictionary fields;
    for (const auto& [name, value] : request.form) fields.setObject(value, name);
    x.parameters = fields;
    x.parametersJSON = ns::jsonString(fields);
    x.decoded = true;
  } else if (!request.body.empty()) {
    readCodedBody(request.body, keyTable(), x);
  } else {
    // A request with neither form nor body stays undecoded; unless a script or the pay world
    // claims its path it gets a 400 "no body".
    x.failure = "no body";
  }

  // The script is copied out and run after the lock is released; a script that called a locking
  // server method would otherwise deadlock on the non-recursive mutex.
  Script script;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = scripts_.find(x.path);
    if (it != scripts_.end()) script = it->second;
  }
  UserCenterAnswer answer;
  if (script) {
    answer = script(x);
  } else if (auto paid = payWorld_->answer(x, apiBase())) {
    answer = *paid;
  } else if (!x.decoded) {
    answer = UserCenterAnswer::raw(ns::Bytes(x.failure.begin(), x.failure.end()), 400, "text/plain; charset=utf-8");
  } else {
    answer = defaultAnswer(x);
  }
  {
    // An exchange is logged only after its answer is chosen, so waitForExchanges counts requests
    // that have been answered.
    std::lock_guard<std::mutex> lock(mutex_);
    exchanges_.push_back(x);
  }
  exchangesChanged_.notify_all();

  response.delay = answer.delay;
  response.drop = answer.drop;
  response.status = answer.status;
  switch (answer.form) {
    case UserCenterAnswer::Form::Coded:
      // Encoded with the table as it stands at send time.
      response.setBody(codedAnswer(answer.json, keyTable()), answer.contentType);
      break;
    case UserCenterAnswer::Form::JSON:
      response.setText(ns::jsonString(answer.json), answer.contentType);
      break;
    case UserCenterAnswer::Form::GzipJSON: {
      std::string text = ns::jsonString(answer.json);
      response.setBody(gzip(ns::Bytes(text.begin(), text.end())), answer.contentType);
      break;
    }
    case UserCenterAnswer::Form::Raw:
      response.setBody(answer.rawBody, answer.contentType);
      break;
  }
  // A redirect replaces status and body (307, empty) but keeps the content type set above.
  if (!answer.redirectTo.empty()) {
    response.status = 307;
    response.body.clear();
    response.setHeader("Location", answer.redirectTo);
  }
  // The body is cut into chunkSize slices, the last one shorter: a 10-byte body with chunkSize 4
  // gives 4, 4 and 2 bytes. A redirect's empty body gives no chunks.
  if (answer.chunkSize > 0) {
    for (std::size_t at = 0; at < response.body.size(); at += answer.chunkSize)
      response.chunks.emplace_back(response.body.begin() + static_cast<long>(at),
                                   response.body.begin() + static_cast<long>(std::min(response.body.size(), at + answer.chunkSize)));
    response.chunkPause = answer.chunkPause;
  }
}

UserCenterAnswer UserCenterServer::defaultAnswer(const UserCenterExchange& x) {
  // The lock is held across every route below, including listAnswer and centerAnswer, which get
  // accounts_ under it.
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string& p = x.path;
  // Field "z" names the account and "b" its password; an unknown name and a wrong password get the
  // same answer. Each success takes the next sid.
  if (p == "login/dologin") {
    auto it = accounts_.find(x.text("z"));
    if (it == accounts_.end() || it->second.password != x.text("b"))
      return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"x", "账号或密码错误"}});
    it->second.loggedIn = true;
    return UserCenterAnswer::coded(loginAnswer(it->second, nextSid_++));
  }
  if (p == "login/register") {
    std::string name = x.text("z");
    // An empty name is refused like an existing one.
    if (name.empty() || accounts_.count(name))
      return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"d", "账号已存在"}});
    UserCenterAccount account;
    account.name = name;
    account.password = x.text("b");
    accounts_[name] = account;
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}, {"b", name}, {"c", account.password}, {"d", "注册成功"}});
  }
  if (p == "login/yzm") {
    std::string phone = x.text("b");
    // The code depends only on how many phones have codes: 0 gives "1000", 1 gives "1037", 2 gives
    // "1074". Asking again for the same phone replaces its code with one from the current count.
    std::string code = ns::format("%04d", static_cast<int>(1000 + smsCodes_.size() * 37 % 9000));
    smsCodes_[phone] = code;
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}, {"d", "验证码已发送"}});
  }
  if (p == "login/phoneRegister") {
    std::string phone = x.text("z");
    auto code = smsCodes_.find(phone);
    // The code must match the phone's latest code, and it stays valid after use.
    if (code == smsCodes_.end() || code->second != x.text("i"))
      return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"d", "验证码错误"}});
    if (accounts_.count(phone)) return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"d", "账号已存在"}});
    UserCenterAccount account;
    account.name = phone;
    account.password = x.text("b");
    accounts_[phone] = account;
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}, {"b", phone}, {"c", account.password}, {"d", "注册成功"}});
  }
  if (p == "login/idcheck") {
    auto it = accounts_.find(x.text("i"));
    std::string id = x.text("id");
    // "i" names the account, "id" must be 18 characters and "r" must not be empty.
    if (it == accounts_.end() || id.size() != 18 || x.text("r").empty())
      return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"b", "身份信息有误"}});
    it->second.realName = x.text("r");
    it->second.idNumber = id;
    it->second.isck = "1";
    it->second.rz = "0";
    // Born in 2010 or later: a minor.
    bool minor = std::stoi(id.substr(6, 4)) >= 2010;
    it->second.rzStatus = minor ? "2" : "1";
    ns::Dictionary answer{{"z", "1"}, {"b", "认证成功"}, {"frz", minor ? "1" : "0"}, {"nrz", it->second.rzStatus}};
    if (!it->second.lmit.empty()) answer.setObject(it->second.lmit, "lmit");
    return UserCenterAnswer::coded(answer);
  }
  if (p == "Sdkmsg/indexios") {
    if (!notice_) return UserCenterAnswer::plainJSON(ns::Dictionary{{"code", "0"}, {"msg", "暂无公告"}});
    return UserCenterAnswer::plainJSON(ns::Dictionary{{"code", "1"}, {"msg", "ok"}, {"data", *notice_}});
  }
  if (p == "User/setRole") {
    auto it = accounts_.find(x.text("z"));
    if (it == accounts_.end()) return UserCenterAnswer::coded(ns::Dictionary{{"code", "0"}, {"msg", "用户不存在"}});
    // Every request parameter is stored as the role. Success sends "code" as the number 1, failure
    // as the string "0".
    it->second.role = x.parameters.dictionary()->mutableCopy();
    return UserCenterAnswer::coded(ns::Dictionary{{"code", 1}, {"msg", "ok"}});
  }
  if (p == "login/iosxiaohao") {
    auto it = accounts_.find(x.text("z"));
    if (it == accounts_.end()) return UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "0"}, {"msg", "用户不存在"}});
    return UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "1"}, {"data", subAccountList(it->second)}});
  }
  if (p == "login/iosaddxiaohao") {
    auto it = accounts_.find(x.text("z"));
    std::string nickname = x.text("x");
    if (it == accounts_.end()) return UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "0"}, {"msg", "用户不存在"}});
    // At most 10 sub-accounts; the nickname must be 1 to 8 UTF-16 units.
    if (it->second.subAccounts.size() >= 10)
      return UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "0"}, {"msg", "数量已达上限"}});
    if (nickname.empty() || ns::utf16Length(nickname) > 8)
      return UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "0"}, {"msg", "名称无效"}});
    // Numbered from the count: account "u1" with two sub-accounts gets "u1_3" and sign
    // "#sub3-sign".
    std::size_t n = it->second.subAccounts.size() + 1;
    it->second.subAccounts.push_back(ns::Dictionary{{"nickname", nickname},
                                                    {"username", ns::format("%@_%d", it->first, static_cast<int>(n))},
                                                    {"sign", ns::format("#sub%d-sign", static_cast<int>(n))},
                                                    {"login_time", "1767225600"}});
    return UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "1"}, {"data", subAccountList(it->second)}});
  }
  if (p == "login/logout") {
    auto it = accounts_.find(x.text("z"));
    if (it != accounts_.end()) it->second.loggedIn = false;
    // Answers success even for an unknown account.
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}, {"b", "退出成功"}});
  }
  if (p == "login/setTime") {
    auto it = accounts_.find(x.text("n"));
    // This route names the account by "n", not "z", and only counts the report.
    if (it != accounts_.end()) it->second.onlineReports += 1;
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}});
  }
  // The list routes, then the center routes, then the accelerator flag; any other path gets a 404
  // with an empty body.
  if (auto answer = listAnswer(x)) return *answer;
  if (auto answer = centerAnswer(x, accounts_)) return *answer;
  if (p == "pay/getjiasu") return UserCenterAnswer::coded(ns::Dictionary{{"b", accelerator_ ? "1" : "0"}});
  return UserCenterAnswer::raw(ns::Bytes(), 404, "text/plain");
}

}  // namespace uctest
