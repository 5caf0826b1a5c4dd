// The class operations that the session, the account API and the facade call but may not include:
// the account side's own login window (ZQAlterLoginVC) and toast (CXRMessage), and beside it the
// pay center (ZQNewPayVC), the floating ball (CXRHelperBtn), the wallet bridge (ZQPayPlug), the
// payment provider's client (APaySDK), the accelerator switch and the image setter of image views.
// Those are built on top of this library, so they hand their operations in here when they load
// (exchange() on a slot, from a load hook); until one is installed its slot logs that the
// operation is missing and does nothing else. Tests put doubles in these slots and restore the
// previous function afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/SwappableFunction.h"
#include "usercenter/account/session/ZQLoginTie.h"

class LoginResult;
namespace ui {
class Button;
class ImageView;
class Image;
}

// The callbacks inside the SDK: login codes travel as the texts (or values) the server or the
// screens produced, and the facade turns them into integers; a pay's failure code is an integer
// from the pay center on (ZQPayCode, never the server's own refusal code).
// (login time, user name, sign, real-name status)
using ZQLoginSuccessCallback = std::function<void(const ns::Value& loginTime, const ns::Value& userName,
                                                  const ns::Value& sign, const ns::Value& rzStatus)>;
// Why a login window's run ended without a login: the server or the form refused it (its code
// travels beside), or the player chose "切换账号" in the user centre, a signal of the host's own
// that no code from a server stands for.
enum class ZQLoginEnd { Refused, AccountSwitch };
// (message, code text, why)
using ZQLoginFailedCallback = std::function<void(const ns::Value& message, const ns::Value& code, ZQLoginEnd why)>;
// (message, amount)
using ZQPaySuccessCallback = std::function<void(const ns::Value& message, const ns::Value& amount)>;
// (message, code, amount)
using ZQPayFailedCallback = std::function<void(const ns::Value& message, long code, const ns::Value& amount)>;

// The failure codes of a pay's one outcome that the user centre gives itself.
struct ZQPayCode {
  static constexpr long kUnconfirmed = 1;    // left without a payment (cancelled, or the server said unpaid)
  static constexpr long kRefused = 3;        // the server refused an order or a coin or voucher pay
  static constexpr long kEntryRefused = -1;  // the pay center took no entry (busy, bad amount, none to open)
  static constexpr long kFailed = 21;        // refused before anything opened (ended session, cover)
  static constexpr long kUnsettled = 23;     // the server holds no answer it gave in time
};

class UserCenterNeighbours {
 public:
  // +[ZQAlterLoginVC loadAlterLoginVCResultSuccess:failed:]
  using LoadAlterLoginVC = void(ZQLoginSuccessCallback success, ZQLoginFailedCallback failed);
  static objc::SwappableFunction<LoadAlterLoginVC>& loadAlterLoginVC();

  // The open login window hears that the session ended outside it (the game's logout): a login
  // under way there is dropped. Nothing when no window is open.
  using LoginWindowHearsLogout = void();
  static objc::SwappableFunction<LoginWindowHearsLogout>& loginWindowHearsLogout();

  // +[CXRMessage showMessage:]
  using ShowMessage = void(const std::string& message);
  static objc::SwappableFunction<ShowMessage>& showMessage();

  // +[ZQNewPayVC loadToPayVCWithroleid:ServiceID:aPayMoney:cpExtend:productName:productDesc:success:faild:]
  // for an order asked under `login` (the pay center's entry belongs to that login, never to
  // whoever is logged in when it opens). Until the pay center is installed, the failure answers
  // at once (ZQPayCode::kEntryRefused).
  using LoadToPayVC = void(const std::string& roleId, const std::string& serviceId, const std::string& money,
                           const std::string& cpExtend, const std::string& productName,
                           const std::string& productDesc, const ZQLoginTie& login, ZQPaySuccessCallback success,
                           ZQPayFailedCallback failed);
  static objc::SwappableFunction<LoadToPayVC>& loadToPayVC();

  // +[CXRHelperBtn hide]
  using HideHelperBtn = void();
  static objc::SwappableFunction<HideHelperBtn>& hideHelperBtn();
  // -[+[CXRHelperBtn shared] timer]: the play-time timer, or null when it is not running.
  using HelperBtnTimer = dispatch::TimerSourceRef();
  static objc::SwappableFunction<HelperBtnTimer>& helperBtnTimer();
  // -[+[CXRHelperBtn shared] setTimer:]
  using SetHelperBtnTimer = void(dispatch::TimerSourceRef timer);
  static objc::SwappableFunction<SetHelperBtnTimer>& setHelperBtnTimer();

  // +[CXRHelperBtn isCreate]: whether the floating ball's window exists.
  using IsCreateHelperBtn = bool();
  static objc::SwappableFunction<IsCreateHelperBtn>& isCreateHelperBtn();
  // +[CXRHelperBtn show]
  using ShowHelperBtn = void();
  static objc::SwappableFunction<ShowHelperBtn>& showHelperBtn();
  // -[+[CXRHelperBtn shared] create]
  using CreateHelperBtn = void();
  static objc::SwappableFunction<CreateHelperBtn>& createHelperBtn();
  // -[+[CXRHelperBtn shared] setFailedBlock:]
  using SetHelperBtnFailedBlock = void(ZQLoginFailedCallback failed);
  static objc::SwappableFunction<SetHelperBtnFailedBlock>& setHelperBtnFailedBlock();
  // -[+[CXRHelperBtn shared] setLoginData:]
  using SetHelperBtnLoginData = void(const std::shared_ptr<LoginResult>& loginData);
  static objc::SwappableFunction<SetHelperBtnLoginData>& setHelperBtnLoginData();
  // -[+[CXRHelperBtn shared] startTimer]: the minors' play-time timer.
  using StartHelperBtnTimer = void();
  static objc::SwappableFunction<StartHelperBtnTimer>& startHelperBtnTimer();
  // -[+[CXRHelperBtn shared] endPlayTime]: at logout, the play-time cover leaves with the account.
  using EndHelperBtnPlayTime = void();
  static objc::SwappableFunction<EndHelperBtnPlayTime>& endHelperBtnPlayTime();

  // -[ZQNewPayVC coverEntry]: the minors' cover comes over the game, so the open pay center's
  // entry ends. Nothing when no pay center is open. (An entry hears its login's end through its
  // login's handle.)
  using CoverPayCenter = void();
  static objc::SwappableFunction<CoverPayCenter>& coverPayCenter();

  // +[acc acc_showTouch]: the game speed accelerator's floating button on. The application, which
  // carries the accelerator, installs it.
  using AccShowTouch = void();
  static objc::SwappableFunction<AccShowTouch>& accShowTouch();

  // -[UIImageView(ZQWebImage) ZQ_setImageWithURL:placeholder:]; the view's size in points bounds
  // the picture's decoded pixels.
  using SetImageWithURL = void(const std::shared_ptr<ui::ImageView>& view, const ns::URLRef& url,
                               const std::shared_ptr<ui::Image>& placeholder, double pointWidth, double pointHeight);
  static objc::SwappableFunction<SetImageWithURL>& setImageWithURL();

  // -[UIButton(ZQWebImage) ZQ_setImageWithURL:forState:placeholder:options:completion:] and
  // -[UIButton(ZQWebImage) ZQ_setBackgroundImageWithURL:forState:placeholder:options:completion:]
  // for the floating ball and the user centre; the completion hears the final image or error. The
  // button's size in points bounds the picture's decoded pixels.
  using ButtonImageCompletion = std::function<void(const std::shared_ptr<ui::Image>& image, const ns::ErrorRef& error)>;
  using SetButtonImageWithURL = void(const std::shared_ptr<ui::Button>& button, const ns::URLRef& url,
                                     unsigned long state, const std::shared_ptr<ui::Image>& placeholder,
                                     std::uint64_t options, double pointWidth, double pointHeight,
                                     ButtonImageCompletion completion);
  static objc::SwappableFunction<SetButtonImageWithURL>& setButtonImageWithURL();
  static objc::SwappableFunction<SetButtonImageWithURL>& setButtonBackgroundImageWithURL();

  // -[+[APaySDK defaultService] processOrderWithPaymentResult:standbyCallback:]
  using ProcessOrderWithPaymentResult = void(const ns::URLRef& url, std::function<void(const ns::Value& resultDic)>);
  static objc::SwappableFunction<ProcessOrderWithPaymentResult>& processOrderWithPaymentResult();

  // -[+[APaySDK defaultService] payOrder:fromScheme:callback:] (the server-signed order string, our
  // return scheme, a callback that receives the result dictionary). Until the payment client is
  // installed, the callback hears a failed result at once ("resultStatus" "4000").
  using PayOrder = void(const std::string& orderString, const std::string& scheme,
                        std::function<void(const ns::Value& resultDic)> callback);
  static objc::SwappableFunction<PayOrder>& payOrder();

  // -[+[ZQPayPlug sharedInstance] setAPayResultDic:]
  using SetAPayResultDic = void(const ns::Value& resultDic);
  static objc::SwappableFunction<SetAPayResultDic>& setAPayResultDic();
};
