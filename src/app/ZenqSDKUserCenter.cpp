/*
 * Implements the user-center facade by handing each call to ZenqSDK's static functions. Logins
 * cross the boundary wrapped: login() wraps the SDK's current ZQLoginTie in a UserCenterLogin, and
 * the pay and role calls unwrap a handle back to its tie through tieOf. A handle this file did not
 * create yields an empty ZQLoginTie, so the SDK never sees another facade's login as one of its
 * own. The remaining calls pass their arguments through unchanged.
 */
#include "app/ZenqSDKUserCenter.h"

#include "usercenter/account/ZenqSDK.h"
#include "usercenter/account/screens/ZQAlterLoginVC.h"

namespace {

// A user-centre login as the game-service side holds it: the same weak handle, behind the
// game-service side's own interface.
class UserCenterLogin : public SAccountLogin {
 public:
  // Keeps its own copy of the tie; every answer below is read from the tie at call time, not
  // cached.
  explicit UserCenterLogin(ZQLoginTie login) : login_(std::move(login)) {}
  bool lasts() const override { return login_.lasts(); }
  // Absent once the tie has no session; otherwise user and sub-user joined by a slash, e.g.
  // "alice" and "p2" give "alice/p2".
  std::optional<std::string> account() const override {
    auto session = login_.session();
    if (!session) return std::nullopt;
    return session->userName + "/" + session->subUserName;
  }
  // The value the tie's whenEnded returns is passed back unchanged.
  std::shared_ptr<void> whenEnded(std::function<void()> ended) const override {
    return login_.whenEnded(std::move(ended));
  }
  // Hands the tie and the maker to ZenqSDK::gameSide.
  objc::ObjectRef gameSide(const std::function<objc::ObjectRef()>& make) const override {
    return ZenqSDK::gameSide(login_, make);
  }
  // What tieOf reads back when a pay or role call unwraps this handle.
  const ZQLoginTie& tie() const { return login_; }

 private:
  ZQLoginTie login_;
};

// The user centre's handle behind a game-service side handle; one it did not hand out belongs to
// no login of it.
ZQLoginTie tieOf(const SAccountLoginRef& login) {
  // A null handle, or a handle of any other SAccountLogin class, fails the cast and yields a
  // default-constructed tie.
  auto ours = std::dynamic_pointer_cast<const UserCenterLogin>(login);
  return ours ? ours->tie() : ZQLoginTie();
}

}  // namespace

void ZenqSDKUserCenter::loadLoginViewResultSuccess(LoginSuccess success, LoginFailed failed) {
  ZenqSDK::loadLoginViewResultSuccess(std::move(success), std::move(failed));
}

void ZenqSDKUserCenter::LoginOut() { ZenqSDK::LoginOut(); }

// True exactly when ZQAlterLoginVC reports an open login controller.
bool ZenqSDKUserCenter::isLoginWindowOpen() { return ZQAlterLoginVC::openLoginVC() != nullptr; }

void ZenqSDKUserCenter::loadToPayVCWithroleid(const std::string& roleid, const std::string& money,
                                              const std::string& serverid, const std::string& productName,
                                              const std::string& productDesc, const std::optional<std::string>& attach,
                                              const SAccountLoginRef& login, PaySuccess success,
                                              PayFailed faild) {
  // The login handle is unwrapped here; a foreign or null handle reaches the SDK as an empty tie.
  ZenqSDK::loadToPayVCWithroleid(roleid, money, serverid, productName, productDesc, attach, tieOf(login),
                                 std::move(success), std::move(faild));
}

SAccountLoginRef ZenqSDKUserCenter::login() {
  auto now = ZenqSDK::login();
  // A login that no longer lasts gives null, never a handle already ended; each call makes a new
  // wrapper, so two calls give distinct pointers over equal ties.
  return now.lasts() ? std::make_shared<UserCenterLogin>(now) : nullptr;
}

bool ZenqSDKUserCenter::isPlayTimeCovered() { return ZenqSDK::isPlayTimeCovered(); }

void ZenqSDKUserCenter::SetUserInfoDataWithRoleId(const std::optional<std::string>& roleId,
                                                  const std::optional<std::string>& roleName,
                                                  const std::optional<std::string>& roleLevel,
                                                  const std::optional<std::string>& zoneId,
                                                  const std::optional<std::string>& zoneName,
                                                  const std::optional<std::string>& attach,
                                                  const SAccountLoginRef& login, RoleResult block) {
  // Unwraps the handle as the pay call does before the role data reaches the SDK.
  ZenqSDK::SetUserInfoDataWithRoleId(roleId, roleName, roleLevel, zoneId, zoneName, attach, tieOf(login),
                                     std::move(block));
}

void ZenqSDKUserCenter::applicationOpenURLSourceApplicationAnnotation(const objc::ObjectRef& application,
                                                                      const ns::URLRef& url,
                                                                      const ns::Value& sourceApplication,
                                                                      const ns::Value& annotation) {
  // The URL-opening and orientation calls pass everything to ZenqSDK and return its answer as it
  // is.
  ZenqSDK::applicationOpenURLSourceApplicationAnnotation(application, url, sourceApplication, annotation);
}

void ZenqSDKUserCenter::applicationOpenURLOptions(const objc::ObjectRef& application, const ns::URLRef& url,
                                                  const ns::Dictionary& options) {
  ZenqSDK::applicationOpenURLOptions(application, url, options);
}

unsigned long ZenqSDKUserCenter::applicationSupportedInterfaceOrientationsForWindow(const objc::ObjectRef& application,
                                                                                   const objc::ObjectRef& window) {
  return ZenqSDK::applicationSupportedInterfaceOrientationsForWindow(application, window);
}
