// The game-service SDK's user-facing texts in the language the game chose: looked up in the
// application's "SLocalizable" tables, with a built-in Simplified Chinese table behind them.
#pragma once

#include <optional>
#include <string>

// The text for key in the chosen language; the built-in text when the table has none (after an
// error HUD for languages other than 0 and -1); absent for a key neither has.
std::optional<std::string> SDKLocalizedString(const std::string& key);
// The built-in Chinese text for key, or absent.
std::optional<std::string> SDKDefaultString(const std::string& key);
