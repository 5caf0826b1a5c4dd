// The game-service server's answer to an order: the envelope, the alert title, and on success the
// order number plus the SDK section (pay code, product id, web-pay address and how to open it).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sdk/SHttpEntityBase.h"
#include "sdk/SPayInfo.h"
#include "sdk/SRoleInfo.h"

class SPayOrder;
using SPayOrderRef = std::shared_ptr<SPayOrder>;

class SPayOrder : public SHttpEntityBase {
 public:
  OBJC_CLASS(SPayOrder)

  SPayOrder() = default;
  // initWithResponse: the data is read only for a successful answer.
  explicit SPayOrder(const ns::Value& response);

  SHttpEntityBaseRef copy() const override { return std::make_shared<SPayOrder>(response()); }

  // "" when the answer has none.
  const std::string& title() const { return title_; }
  const std::optional<std::string>& orderId() const { return orderId_; }
  const std::optional<std::string>& customServerId() const { return customServerId_; }
  const std::optional<ns::Dictionary>& jsonSDK() const { return jsonSDK_; }
  const std::optional<std::string>& payCode() const { return payCode_; }
  const std::optional<std::string>& productId() const { return productId_; }
  // The web-pay address.
  const std::optional<std::string>& wpu() const { return wpu_; }
  // The answer's "uow" as text.
  const std::optional<std::string>& uow() const { return uow_; }
  // Whether "uow" is the flag that opens the web-pay address in the system browser (read wholly:
  // "1", 1 or true); otherwise the SDK's page shows it.
  bool opensInBrowser() const { return opensInBrowser_; }

  // The pay request and the role this order was asked for, as they were then (a later pay does
  // not change them): what the pay centre charges and names. Set by the order's handler.
  const SPayInfoRef& payInfo() const { return payInfo_; }
  const SRoleInfoRef& roleInfo() const { return roleInfo_; }
  void setPayRequest(SPayInfoRef payInfo, SRoleInfoRef roleInfo) {
    payInfo_ = std::move(payInfo);
    roleInfo_ = std::move(roleInfo);
  }

 private:
  std::string title_;
  std::optional<std::string> orderId_, customServerId_;
  std::optional<ns::Dictionary> jsonSDK_;
  std::optional<std::string> payCode_, productId_, wpu_, uow_;
  bool opensInBrowser_ = false;
  SPayInfoRef payInfo_;
  SRoleInfoRef roleInfo_;
};
