// The game parameters given to the SDK at start-up: name, short name (which goes into every
// game-service address), screen direction, language and marketing area.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/SEntityBase.h"

class SAppInfo;
using SAppInfoRef = std::shared_ptr<SAppInfo>;

class SAppInfo : public SEntityBase {
 public:
  OBJC_CLASS(SAppInfo)

  SAppInfo() = default;
  explicit SAppInfo(std::optional<ns::Dictionary> params);

  SEntityBaseRef copy() const override { return std::make_shared<SAppInfo>(origin()); }

  const std::optional<std::string>& name() const { return name_; }
  const std::optional<std::string>& shortName() const { return shortName_; }
  // 1 (portrait) when the parameter's integer value is not 0, else 0.
  std::uint64_t direction() const { return direction_; }
  // -1 follow the device, 0 Simplified Chinese, 1 Traditional Chinese, 2 English, 3 Thai, 4 Korean.
  std::int64_t language() const { return language_; }
  // 1, 2, 3, 4, 100; anything else is the default area.
  std::uint64_t marketingArea() const { return marketingArea_; }

 private:
  std::optional<std::string> name_;
  std::optional<std::string> shortName_;
  std::uint64_t direction_ = 0;
  std::int64_t language_ = -1;
  std::uint64_t marketingArea_ = 0;
};
