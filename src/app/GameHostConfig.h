// The host's start-up file (gamehost --config FILE): a JSON object whose only required key is
// "page" (the game page's https address); "bundle", "data", "profile", "gameServiceBase",
// "userCenterBase", "payGatewayBase", "anchors" (PEM files), "player" (a player script file),
// "snapshots" (the folder for the player's pictures of the screen), "exitAfter" (seconds) and
// "chatPage" (the service tab's chat page, https) are optional. Relative file names are taken from
// the file's own folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

// The emulated payment wallet app the host installs on the device: the result status it returns
// with, the seconds it takes, and the merchant server's https address it tells of a payment
// before it returns "9000".
struct GameHostWalletApp {
  std::string status = "9000";
  double delay = 1;
  std::optional<std::string> notify{};
};

struct GameHostConfig {
  std::string page;
  std::optional<std::string> bundle;
  std::optional<std::string> data;
  std::optional<std::string> profile;
  std::optional<std::string> gameServiceBase;
  std::optional<std::string> userCenterBase;
  // "payGatewayBase": the payment provider's gateway (https, scheme host and port), optional.
  std::optional<std::string> payGatewayBase;
  std::vector<std::string> anchors;
  std::optional<std::string> player;
  std::optional<std::string> snapshots;  // folder for the player's pictures of the screen
  std::optional<double> exitAfter;
  // "walletApp" ({"status", "delay", "notify"}), optional: the emulated wallet app's answer, its
  // time and the address it tells of a payment.
  std::optional<GameHostWalletApp> walletApp;
  // "chatPage", optional: the https address of the user centre's customer-service chat page.
  std::optional<std::string> chatPage;

  // Reads the file; an error names the first problem found.
  static std::optional<GameHostConfig> fromFile(const std::string& path, ns::ErrorRef* error = nullptr);
  // Reads an already parsed object; relative names are taken from baseDirectory.
  static std::optional<GameHostConfig> fromValue(const ns::Value& object, const std::string& baseDirectory,
                                                 ns::ErrorRef* error = nullptr);
};

inline constexpr const char* kGameHostConfigErrorDomain = "GameHostConfig";
