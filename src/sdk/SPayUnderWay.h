// One pay of the game, from its "pay" command to its one outcome: the copies of the pay request
// and role the order is made for, the order request and its answer, the login session the pay
// was asked under (and the watch on that session's end), and whether the binding's pay centre
// holds it. The platform plugin holds at most one; "a pay is under way" is that object's
// existence. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/Object.h"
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

  // `session`: the binding's login session when the game asked (0 where the binding has none).
  SPayUnderWay(SPayInfoRef payInfo, SRoleInfoRef roleInfo, std::uint64_t session);

  // Posts the order with these fields; its answer goes to `answered`, once.
  void start(const ns::Dictionary& params, Answered answered);
  // The pay centre took the order.
  void enterPayCentre();
  // The watch on the login session's end, kept as long as the pay (null: no session to watch).
  void bindToLogin(std::shared_ptr<void> watch);
  // Gives the order up: its request, HUD and alert go, and `answered` is never called.
  void cancel();

  const SPayInfoRef& payInfo() const { return payInfo_; }
  const SRoleInfoRef& roleInfo() const { return roleInfo_; }
  std::uint64_t session() const { return session_; }
  Stage stage() const { return stage_; }
  const SPayOrderRef& order() const { return order_; }
  const SPayOrderHandlerRef& orderHandler() const { return handler_; }

  void onCreatePayOrderSuccess(const SPayOrderRef& payOrder) override;
  void onCreatePayOrderFailure(const SErrorRef& error) override;

 private:
  SPayInfoRef payInfo_;
  SRoleInfoRef roleInfo_;
  std::uint64_t session_;
  Stage stage_ = Stage::OrderOut;
  SPayOrderRef order_;
  SPayOrderHandlerRef handler_;
  Answered answered_;
  std::shared_ptr<void> loginWatch_;
};
