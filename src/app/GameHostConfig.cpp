/*
 * Turns the host's start-up file into a GameHostConfig. fromFile reads the text with
 * readStartupFile, refuses text whose JSON value bound exceeds kStartupFileMaxValues before
 * parsing it, parses it, and passes the object to fromValue with the file's own folder as the
 * base. fromValue checks the keys in a fixed order and stops at the first problem, returning
 * nullopt and, when asked, an error whose code names the group: 1 reading, 2 not a JSON object, 3
 * page, 4 text keys, 5 web addresses, 6 anchors, 7 exitAfter, 8 walletApp. File names are resolved
 * against the base, and server addresses lose their trailing slashes.
 */
#include "app/GameHostConfig.h"

#include "app/GameHostStartupFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/foundation/URL.h"

namespace {

// Sets *error only when the caller gave a slot, and always yields nullopt, so each check can
// return it directly.
std::optional<GameHostConfig> fail(ns::ErrorRef* error, long code, const std::string& message) {
  if (error) *error = ns::Error::make(kGameHostConfigErrorDomain, code, message);
  return std::nullopt;
}

// Absolute names, and any name when the base is empty, are only normalized; others are joined to
// the base first, so "scripts/../p.json" with base "/cfg" gives "/cfg/p.json". Normalizing is
// purely textual and never looks at the disk.
std::string resolve(const std::string& name, const std::string& base) {
  std::filesystem::path path(name);
  if (path.is_absolute() || base.empty()) return path.lexically_normal().string();
  return (std::filesystem::path(base) / path).lexically_normal().string();
}

bool isWebBase(const std::string& text, bool httpsOnly) {
  auto url = ns::URL::URLWithString(text);
  if (!url || !url->host() || url->host()->empty()) return false;
  std::string scheme = url->scheme().value_or("");
  return scheme == "https" || (!httpsOnly && scheme == "http");
}

// Checks only that there is no user, password, query or fragment and that the path is empty or
// "/"; the scheme and host are left to isWebBase, which every caller also applies.
bool isOrigin(const std::string& text) {
  auto url = ns::URL::URLWithString(text);
  if (!url || url->user() || url->password() || url->query() || url->fragment()) return false;
  std::string path = url->path();
  return path.empty() || path == "/";
}

}  // namespace

std::optional<GameHostConfig> GameHostConfig::fromFile(const std::string& path, ns::ErrorRef* error) {
  std::string problem;
  auto text = readStartupFile(path, &problem);
  if (!text) return fail(error, 1, problem);
  // The bound is measured on the raw text, so an oversized file is refused before parsing builds
  // its values.
  if (ns::jsonValueBound(*text) > kStartupFileMaxValues)
    return fail(error, 2, path + ": more than " + std::to_string(kStartupFileMaxValues) + " JSON values");
  ns::ErrorRef parseError;
  ns::Value object = ns::JSONSerialization::JSONObjectWithData(std::string_view(*text), 0, &parseError);
  // A parse error and a valid non-object top level, such as a list, both give code 2.
  if (parseError || !object.dictionary()) return fail(error, 2, path + " is not a JSON object");
  // For a bare file name such as "host.json" the parent path is "", so resolve leaves relative
  // names as written.
  return fromValue(object, std::filesystem::path(path).parent_path().string(), error);
}

std::optional<GameHostConfig> GameHostConfig::fromValue(const ns::Value& object, const std::string& baseDirectory,
                                                        ns::ErrorRef* error) {
  if (!object.dictionary()) return fail(error, 2, "the configuration is not a JSON object");
  GameHostConfig config;
  // A missing key leaves `into` untouched and succeeds, while a present value that is not text
  // fails; so leaving a key out is allowed but setting it to a number is not.
  auto text = [&](const char* key, std::optional<std::string>& into) -> bool {
    ns::Value v = object[key];
    if (v.isNil()) return true;
    if (!v.string()) return false;
    into = *v.string();
    return true;
  };
  std::optional<std::string> page;
  // A missing "page" passes the lambda but leaves `page` empty, so a missing page and a non-text
  // page both end here with code 3.
  if (!text("page", page) || !page) return fail(error, 3, "\"page\" (the game page's address) is required");
  if (!isWebBase(*page, true)) return fail(error, 3, "\"page\" must be an https address: " + *page);
  config.page = *page;
  // Each entry gives the key, the field it fills, and whether it names a file to resolve against
  // the base; the three server bases are kept as written and checked below.
  for (auto [key, into, isFile] : {std::tuple{"bundle", &config.bundle, true}, std::tuple{"data", &config.data, true},
                                   std::tuple{"profile", &config.profile, true},
                                   std::tuple{"player", &config.player, true},
                                   std::tuple{"snapshots", &config.snapshots, true},
                                   std::tuple{"gameServiceBase", &config.gameServiceBase, false},
                                   std::tuple{"userCenterBase", &config.userCenterBase, false},
                                   std::tuple{"payGatewayBase", &config.payGatewayBase, false}}) {
    if (!text(key, *into)) return fail(error, 4, std::string("\"") + key + "\" must be a text");
    if (*into && isFile) *into = resolve(**into, baseDirectory);
  }
  // These two accept http or https; payGatewayBase is checked separately and must be https.
  for (auto [key, base] : {std::pair{"gameServiceBase", &config.gameServiceBase},
                           std::pair{"userCenterBase", &config.userCenterBase}}) {
    if (*base && !isWebBase(**base, false)) return fail(error, 5, std::string("\"") + key + "\" must be a web address");
  }
  if (config.userCenterBase) {
    // The user-center SDK puts its own paths after the server: only scheme, host and port.
    if (!isOrigin(*config.userCenterBase))
      return fail(error, 5, "\"userCenterBase\" must be a server address without a path: " + *config.userCenterBase);
    while (config.userCenterBase->back() == '/') config.userCenterBase->pop_back();
  }
  if (config.payGatewayBase) {
    // The payment client speaks to its gateway over https only, at its own paths.
    if (!isWebBase(*config.payGatewayBase, true) || !isOrigin(*config.payGatewayBase))
      return fail(error, 5, "\"payGatewayBase\" must be an https server address without a path: " + *config.payGatewayBase);
    while (config.payGatewayBase->back() == '/') config.payGatewayBase->pop_back();
  }
  ns::Value chatPage = object["chatPage"];
  if (!chatPage.isNil()) {
    if (!chatPage.string() || !isWebBase(*chatPage.string(), true))
      return fail(error, 5, "\"chatPage\" must be an https address");
    config.chatPage = *chatPage.string();
  }
  ns::Value anchors = object["anchors"];
  if (!anchors.isNil()) {
    auto list = anchors.array();
    // A value that is not a list and a list entry that is not text give the same message; each
    // entry is resolved like the other file names, without checking that it exists.
    if (!list) return fail(error, 6, "\"anchors\" must be a list of PEM files");
    for (const auto& entry : list->values()) {
      if (!entry.string()) return fail(error, 6, "\"anchors\" must be a list of PEM files");
      config.anchors.push_back(resolve(*entry.string(), baseDirectory));
    }
  }
  ns::Value exitAfter = object["exitAfter"];
  if (!exitAfter.isNil()) {
    auto number = exitAfter.number();
    // The negated comparison also refuses NaN; unlike the wallet delay, there is no upper limit.
    if (!number || !(number->doubleValue() >= 0)) return fail(error, 7, "\"exitAfter\" must be a number of seconds");
    config.exitAfter = number->doubleValue();
  }
  ns::Value walletApp = object["walletApp"];
  if (!walletApp.isNil()) {
    if (!walletApp.dictionary())
      return fail(error, 8, "\"walletApp\" must be an object {\"status\", \"delay\", \"notify\"}");
    GameHostWalletApp wallet;
    ns::Value status = walletApp["status"];
    if (!status.isNil()) {
      // The status must be one or more ASCII digits: "9000" passes, while "" and "90a0" fail.
      if (!status.string() || status.string()->empty() ||
          status.string()->find_first_not_of("0123456789") != std::string::npos)
        return fail(error, 8, "\"walletApp\" \"status\" must be a result code such as \"9000\"");
      wallet.status = *status.string();
    }
    ns::Value delay = walletApp["delay"];
    if (!delay.isNil()) {
      auto number = delay.number();
      // The delay ranges from 0 to 3600 seconds inclusive; the negated comparison also refuses
      // NaN.
      if (!number || !(number->doubleValue() >= 0) || number->doubleValue() > 3600)
        return fail(error, 8, "\"walletApp\" \"delay\" must be a number of seconds");
      wallet.delay = number->doubleValue();
    }
    ns::Value notify = walletApp["notify"];
    if (!notify.isNil()) {
      if (!notify.string() || !isWebBase(*notify.string(), true))
        return fail(error, 8, "\"walletApp\" \"notify\" must be an https address");
      wallet.notify = *notify.string();
    }
    // Keys left out keep GameHostWalletApp's defaults, so an empty object {} gives status "9000",
    // a delay of 1 s and no notify address.
    config.walletApp = wallet;
  }
  return config;
}
