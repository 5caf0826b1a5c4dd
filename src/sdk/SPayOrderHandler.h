// Creates one order on the game-service server ("order") behind a progress HUD and tells the
// platform plugin whether it exists. Refusals are shown in an alert; errno 30010 (top-up
// closed) has its own button text. Every refusal and transport failure (an answer not complete
// within the request's answer deadline included) comes back as a failure once the player closes
// the alert, so the game is never left waiting; a refusal comes back as the plain pay failure
// with the server's errno and text beside it, a transport failure with the platform's error
// beside it. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/ui/AlertView.h"
#include "sdk/SError.h"
#include "sdk/SPayOrder.h"
#include "sdk/SRequest.h"

class SPayOrderHandlerDelegate {
 public:
  virtual ~SPayOrderHandlerDelegate() = default;
  virtual void onCreatePayOrderSuccess(const SPayOrderRef& payOrder) = 0;
  virtual void onCreatePayOrderFailure(const SErrorRef& error) = 0;
};

class SPayOrderHandler;
using SPayOrderHandlerRef = std::shared_ptr<SPayOrderHandler>;

class SPayOrderHandler : public objc::Object, public ui::AlertViewDelegate {
 public:
  OBJC_CLASS(SPayOrderHandler)

  // initWithParams:delegate: (the delegate is held weakly).
  SPayOrderHandler(std::optional<ns::Dictionary> params, std::weak_ptr<SPayOrderHandlerDelegate> delegate);

  // The pay request and role the order is for; every order answer carries them (SPayOrder).
  void setPayRequest(SPayInfoRef payInfo, SRoleInfoRef roleInfo);

  // Shows the loading HUD and posts the order; the handler stays alive until it is answered and
  // any alert it shows is closed.
  void start();

  void showAlertWithTitle(const std::string& title, const std::string& message,
                          const std::optional<std::string>& cancel, const std::optional<std::string>& other,
                          const std::shared_ptr<ui::AlertViewDelegate>& delegate, long tag);
  void alertViewClickedButtonAtIndex(const ui::AlertViewRef& alertView, long buttonIndex) override;
  // Gives the order up: the request stops, its HUD or alert goes, and the delegate hears nothing
  // more of it.
  void cancel();

  const std::optional<ns::Dictionary>& params() const { return params_; }
  std::shared_ptr<SPayOrderHandlerDelegate> delegate() const { return delegate_.lock(); }
  const SPayOrderRef& payOrder() const { return payOrder_; }
  const SPayInfoRef& payInfo() const { return payInfo_; }
  // The order request while it runs (null before start and once it ended).
  SRequestRef request() const {
    auto request = request_.lock();
    return request && request->isRunning() ? request : nullptr;
  }

 private:
  void answered(const ns::Value& response);
  void failed(const SErrorRef& error);

  std::optional<ns::Dictionary> params_;
  std::weak_ptr<SPayOrderHandlerDelegate> delegate_;
  SPayOrderRef payOrder_;
  SPayInfoRef payInfo_;
  SRoleInfoRef roleInfo_;
  std::weak_ptr<SRequest> request_;  // the running connection keeps it; it keeps this handler
  SErrorRef transportError_;
  SPayOrderHandlerRef keepAlive_;  // set while the alert it delegates for is up
  std::weak_ptr<ui::AlertView> alert_;  // the alert it shows, while it shows
  bool cancelled_ = false;
};
