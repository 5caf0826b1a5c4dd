/*
 * Holds one process-wide SwappableFunction for each operation the user centre borrows from classes
 * built on top of it. Each slot is created on its accessor's first call with a name and a default
 * body. Each default either logs through missing(), does nothing, or returns an empty answer; the
 * two pay defaults also answer their failure callback so the caller's flow still ends. Installers
 * exchange() a real body into the reference an accessor returns, and every later caller then runs
 * that body.
 */
#include "usercenter/account/session/UserCenterNeighbours.h"

#include "platform/core/Log.h"

namespace {

// Every logging default goes through here, so the log names exactly which operation nobody
// installed; the message is the same for every slot.
void missing(const char* operation) { ns::Log("%s is not available in this application", operation); }

}  // namespace

objc::SwappableFunction<UserCenterNeighbours::LoadAlterLoginVC>& UserCenterNeighbours::loadAlterLoginVC() {
  // The slot is made with new and never deleted, so the reference stays valid even if it is called
  // while statics are being destroyed at exit. As a function-local static it is built once, on the
  // first call, and the language makes that first build thread-safe.
  static objc::SwappableFunction<LoadAlterLoginVC>& slot = *new objc::SwappableFunction<LoadAlterLoginVC>(
      "+[ZQAlterLoginVC loadAlterLoginVCResultSuccess:failed:]",
      [](ZQLoginSuccessCallback, ZQLoginFailedCallback) { missing("+[ZQAlterLoginVC loadAlterLoginVCResultSuccess:failed:]"); });
  // Returning the reference rather than a copy is what lets exchange() replace the body for every
  // caller after it; each accessor below follows the same pattern.
  return slot;
}

// The default takes no arguments and ignores the call without logging.
objc::SwappableFunction<UserCenterNeighbours::LoginWindowHearsLogout>& UserCenterNeighbours::loginWindowHearsLogout() {
  // Without the login window there is no login under way to drop.
  static objc::SwappableFunction<LoginWindowHearsLogout>& slot =
      *new objc::SwappableFunction<LoginWindowHearsLogout>("-[ZQLoginView handle:Logout]", [] {});
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::ShowMessage>& UserCenterNeighbours::showMessage() {
  static objc::SwappableFunction<ShowMessage>& slot =
      *new objc::SwappableFunction<ShowMessage>("+[CXRMessage showMessage:]",
                                                [](const std::string&) { missing("+[CXRMessage showMessage:]"); });
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::LoadToPayVC>& UserCenterNeighbours::loadToPayVC() {
  // Declaring kName static constexpr lets the captureless lambda below use it without capturing
  // anything. The same text names the slot and appears in the log line.
  static constexpr const char* kName =
      "+[ZQNewPayVC loadToPayVCWithroleid:ServiceID:aPayMoney:cpExtend:productName:productDesc:success:faild:]";
  static objc::SwappableFunction<LoadToPayVC>& slot = *new objc::SwappableFunction<LoadToPayVC>(
      kName, [](const std::string&, const std::string&, const std::string& money, const std::string&,
                const std::string&, const std::string&, const ZQLoginTie&, ZQPaySuccessCallback,
                ZQPayFailedCallback failed) {
        // Only the failed callback runs, synchronously and before loadToPayVC returns. It gets
        // ZQPayCode::kEntryRefused and the requested money passed back as the amount. Success is
        // never called, and a null failed callback leaves only the log line.
        missing(kName);
        // The order still ends once: nothing took it.
        if (failed) failed(ns::Value("支付失败"), ZQPayCode::kEntryRefused, ns::Value(money));
      });
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::HideHelperBtn>& UserCenterNeighbours::hideHelperBtn() {
  // Nothing to hide while no floating ball exists.
  static objc::SwappableFunction<HideHelperBtn>& slot =
      *new objc::SwappableFunction<HideHelperBtn>("+[CXRHelperBtn hide]", [] {});
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::HelperBtnTimer>& UserCenterNeighbours::helperBtnTimer() {
  // The default returns an empty TimerSourceRef, which reads as no timer running.
  static objc::SwappableFunction<HelperBtnTimer>& slot =
      *new objc::SwappableFunction<HelperBtnTimer>("-[CXRHelperBtn timer]",
                                                   [] { return dispatch::TimerSourceRef(); });
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::SetHelperBtnTimer>& UserCenterNeighbours::setHelperBtnTimer() {
  // A stored timer is dropped silently, so helperBtnTimer() keeps answering empty until real
  // bodies are exchanged in.
  static objc::SwappableFunction<SetHelperBtnTimer>& slot =
      *new objc::SwappableFunction<SetHelperBtnTimer>("-[CXRHelperBtn setTimer:]", [](dispatch::TimerSourceRef) {});
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::ProcessOrderWithPaymentResult>&
UserCenterNeighbours::processOrderWithPaymentResult() {
  // Unlike payOrder, this default never calls the callback it is handed, so a caller waiting on
  // the result hears nothing.
  static constexpr const char* kName = "-[APaySDK processOrderWithPaymentResult:standbyCallback:]";
  static objc::SwappableFunction<ProcessOrderWithPaymentResult>& slot =
      *new objc::SwappableFunction<ProcessOrderWithPaymentResult>(
          kName, [](const ns::URLRef&, std::function<void(const ns::Value&)>) { missing(kName); });
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::PayOrder>& UserCenterNeighbours::payOrder() {
  static constexpr const char* kName = "-[APaySDK payOrder:fromScheme:callback:]";
  // The default still answers, synchronously and before payOrder returns, so a caller that waits
  // on the callback is not left hanging.
  static objc::SwappableFunction<PayOrder>& slot = *new objc::SwappableFunction<PayOrder>(
      kName, [](const std::string&, const std::string&, std::function<void(const ns::Value&)> callback) {
        // The log line comes before the callback, so the missing client is recorded even if the
        // callback itself fails.
        missing(kName);
        // No wallet took the order: the result says so, as a refused one would.
        if (callback) callback(ns::Dictionary{{"resultStatus", "4000"}, {"memo", "支付失败"}});
      });
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::SetAPayResultDic>& UserCenterNeighbours::setAPayResultDic() {
  // The result dictionary is dropped after logging; nothing keeps it.
  static objc::SwappableFunction<SetAPayResultDic>& slot = *new objc::SwappableFunction<SetAPayResultDic>(
      "-[ZQPayPlug setAPayResultDic:]", [](const ns::Value&) { missing("-[ZQPayPlug setAPayResultDic:]"); });
  return slot;
}

// Answering false makes callers take their "no ball yet" path rather than touch a window.
objc::SwappableFunction<UserCenterNeighbours::IsCreateHelperBtn>& UserCenterNeighbours::isCreateHelperBtn() {
  // Without the floating ball there is never a window of it.
  static objc::SwappableFunction<IsCreateHelperBtn>& slot =
      *new objc::SwappableFunction<IsCreateHelperBtn>("+[CXRHelperBtn isCreate]", [] { return false; });
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::ShowHelperBtn>& UserCenterNeighbours::showHelperBtn() {
  // Showing logs because a caller expected a visible ball; hiding, by contrast, is silent.
  static objc::SwappableFunction<ShowHelperBtn>& slot =
      *new objc::SwappableFunction<ShowHelperBtn>("+[CXRHelperBtn show]", [] { missing("+[CXRHelperBtn show]"); });
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::CreateHelperBtn>& UserCenterNeighbours::createHelperBtn() {
  // Creating logs only; isCreateHelperBtn() keeps answering false afterwards because the two slots
  // share no state.
  static objc::SwappableFunction<CreateHelperBtn>& slot =
      *new objc::SwappableFunction<CreateHelperBtn>("-[CXRHelperBtn create]",
                                                    [] { missing("-[CXRHelperBtn create]"); });
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::SetHelperBtnFailedBlock>&
UserCenterNeighbours::setHelperBtnFailedBlock() {
  // The failed block is discarded and never called, so nothing reports a failure through the ball
  // until a body is installed.
  static objc::SwappableFunction<SetHelperBtnFailedBlock>& slot =
      *new objc::SwappableFunction<SetHelperBtnFailedBlock>("-[CXRHelperBtn setFailedBlock:]",
                                                            [](ZQLoginFailedCallback) {});
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::SetHelperBtnLoginData>& UserCenterNeighbours::setHelperBtnLoginData() {
  // The login data is discarded; nothing holds the LoginResult.
  static objc::SwappableFunction<SetHelperBtnLoginData>& slot =
      *new objc::SwappableFunction<SetHelperBtnLoginData>("-[CXRHelperBtn setLoginData:]",
                                                          [](const std::shared_ptr<LoginResult>&) {});
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::StartHelperBtnTimer>& UserCenterNeighbours::startHelperBtnTimer() {
  // Starting logs, while reading or storing the timer stays silent.
  static objc::SwappableFunction<StartHelperBtnTimer>& slot =
      *new objc::SwappableFunction<StartHelperBtnTimer>("-[CXRHelperBtn startTimer]",
                                                        [] { missing("-[CXRHelperBtn startTimer]"); });
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::EndHelperBtnPlayTime>& UserCenterNeighbours::endHelperBtnPlayTime() {
  // No ball, no countdown and no cover to take away.
  static objc::SwappableFunction<EndHelperBtnPlayTime>& slot =
      *new objc::SwappableFunction<EndHelperBtnPlayTime>("-[CXRHelperBtn endPlayTime]", [] {});
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::CoverPayCenter>& UserCenterNeighbours::coverPayCenter() {
  // No pay center, no entry to end.
  static objc::SwappableFunction<CoverPayCenter>& slot =
      *new objc::SwappableFunction<CoverPayCenter>("-[ZQNewPayVC coverEntry]", [] {});
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::SetImageWithURL>& UserCenterNeighbours::setImageWithURL() {
  // The default leaves the view as it is: not even the placeholder is applied.
  static constexpr const char* kName = "-[UIImageView(ZQWebImage) ZQ_setImageWithURL:placeholder:]";
  static objc::SwappableFunction<SetImageWithURL>& slot = *new objc::SwappableFunction<SetImageWithURL>(
      kName, [](const std::shared_ptr<ui::ImageView>&, const ns::URLRef&, const std::shared_ptr<ui::Image>&, double,
                double) {
        // The point sizes are ignored along with everything else.
        missing(kName);
      });
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::SetButtonImageWithURL>& UserCenterNeighbours::setButtonImageWithURL() {
  static constexpr const char* kName = "-[UIButton(ZQWebImage) ZQ_setImageWithURL:forState:placeholder:options:completion:]";
  // The completion is never called, so code waiting on the final image or error hears nothing
  // until a body is installed.
  static objc::SwappableFunction<SetButtonImageWithURL>& slot = *new objc::SwappableFunction<SetButtonImageWithURL>(
      kName, [](const std::shared_ptr<ui::Button>&, const ns::URLRef&, unsigned long, const std::shared_ptr<ui::Image>&,
                std::uint64_t, double, double, ButtonImageCompletion) { missing(kName); });
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::SetButtonImageWithURL>&
UserCenterNeighbours::setButtonBackgroundImageWithURL() {
  // The background setter shares the SetButtonImageWithURL signature but has its own slot and
  // name, so installing the foreground setter does not install this one.
  static constexpr const char* kName =
      "-[UIButton(ZQWebImage) ZQ_setBackgroundImageWithURL:forState:placeholder:options:completion:]";
  static objc::SwappableFunction<SetButtonImageWithURL>& slot = *new objc::SwappableFunction<SetButtonImageWithURL>(
      kName, [](const std::shared_ptr<ui::Button>&, const ns::URLRef&, unsigned long, const std::shared_ptr<ui::Image>&,
                std::uint64_t, double, double, ButtonImageCompletion) { missing(kName); });
  return slot;
}

objc::SwappableFunction<UserCenterNeighbours::AccShowTouch>& UserCenterNeighbours::accShowTouch() {
  // Logs only; the accelerator's button stays off until the application installs this slot.
  static objc::SwappableFunction<AccShowTouch>& slot =
      *new objc::SwappableFunction<AccShowTouch>("+[acc acc_showTouch]", [] { missing("+[acc acc_showTouch]"); });
  return slot;
}
