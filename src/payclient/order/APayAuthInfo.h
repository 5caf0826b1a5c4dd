// What an authorisation request carries, and its two query forms (wallet and wap).
#pragma once

#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/runtime/Class.h"

class APayAuthInfo : public objc::Object {
 public:
  OBJC_CLASS(APayAuthInfo)

  APayAuthInfo() = default;
  APayAuthInfo(std::optional<std::string> appID, std::optional<std::string> pid, std::optional<std::string> redirectUri)
      : appID_(std::move(appID)), pid_(std::move(pid)), redirectUri_(std::move(redirectUri)) {}

  // "thirdpartyId=..&redirectUri=..&pid=..", each piece only when present.
  std::string description() const override;
  // "app_id=..&redirect_url=..&partner=..", same rule.
  std::string wapDescription() const;

  const std::optional<std::string>& appID() const { return appID_; }
  const std::optional<std::string>& pid() const { return pid_; }
  const std::optional<std::string>& redirectUri() const { return redirectUri_; }

 private:
  std::string form(const char* app, const char* redirect, const char* partner) const;
  std::optional<std::string> appID_, pid_, redirectUri_;
};
