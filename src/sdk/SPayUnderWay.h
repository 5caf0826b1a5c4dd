// One pay of the game, from its "pay" command to its one outcome: the copies of the pay request
// and role the order is made for, the order request and its answer, the login the pay was
// asked under (and the watch on that login's end), and whether the binding's pay centre holds
// it. The platform plugin holds at most one under way for the login now, and the pays of ended
// logins whose pay centre still settles them. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/Object.h"
#include "sdk/SAccountLogin.h"
#include "sdk/SError.h"
#include "sdk/SPayInfo.h"
#include "sdk/SPayOrder.h"
#include "sdk/SPayOrderHandler.h"
#include "sdk/SRoleInfo.h"

class SPayUnderWay;
using SPayUnderWayRef = std::shared_ptr<SPayUnderWay>;

class SPayUnderWay : public objc::Object, public SPayOrderHandlerDelegate {
 public:
  OBJC_CLASS(SPayUnderWay)

  enum class Stage {
    OrderOut,      // the order request is out (or the alert of its refusal is still up)
    InPayCentre,   // the binding's pay centre holds the order
  };

  // The order's answer: the order, or the failure that ends the pay.
  using Answered = std::function<void(const SPayUnderWayRef& pay, const SPayOrderRef& order, const SErrorRef& error)>;

  // `login`: the account platform's login the game asked under.
  SPayUnderWay(SPayInfoRef payInfo, SRoleInfoRef roleInfo, SAccountLoginRef login);

  // Posts the order with these fields; its answer goes to `answered`, once.
  void start(const ns::Dictionary& params, Answered answered);
  // The pay centre took the order.
  void enterPayCentre();
  // The watch on its login's end, kept as long as the pay.
  void bindToLogin(std::shared_ptr<void> watch);
  // Gives the order up: its request, HUD and alert go, and `answered` is never called.
  void cancel();

  const SPayInfoRef& payInfo() const { return payInfo_; }
  const SRoleInfoRef& roleInfo() const { return roleInfo_; }
  const SAccountLoginRef& login() const { return login_; }
  Stage stage() const { return stage_; }
  const SPayOrderRef& order() const { return order_; }
  const SPayOrderHandlerRef& orderHandler() const { return handler_; }

  void onCreatePayOrderSuccess(const SPayOrderRef& payOrder) override;
  void onCreatePayOrderFailure(const SErrorRef& error) override;

 private:
  SPayInfoRef payInfo_;
  SRoleInfoRef roleInfo_;
  SAccountLoginRef login_;
  Stage stage_ = Stage::OrderOut;
  SPayOrderRef order_;
  SPayOrderHandlerRef handler_;
  Answered answered_;
  std::shared_ptr<void> loginWatch_;
};
