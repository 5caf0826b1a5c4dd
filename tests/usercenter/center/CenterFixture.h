// The floating ball and the user center on one emulated device: the SDK bundle, the game's
// full-screen key window, the loopback user-center server with a logged-in player, a fresh ball,
// and a double for the button image setter (the image library's) that records each request and
// lets the test finish it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/http/SDPURLSessionManager.h"
#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/core/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLSessionTask.h"
#include "platform/ui/Button.h"
#include "platform/ui/EmulatedApps.h"
#include "usercenter/account/UserCenterTestSupport.h"
#include "usercenter/account/net/NetWorkManager.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/center/ball/CXRHelperBtn.h"

namespace uctest {

// One request of the button image setter.
struct ButtonImageRequest {
  std::weak_ptr<ui::Button> button;
  std::string url;
  unsigned long state = 0;
  bool placeholder = false;
  unsigned long options = 0;
  std::function<void(const std::shared_ptr<ui::Image>&, const ns::ErrorRef&)> completion;

  void fail() const {
    if (completion) completion(nullptr, ns::Error::make("com.qordel.webimage", -1, "failed"));
  }
};

class ButtonImageDouble {
 public:
  ButtonImageDouble() {
    previous_ = UserCenterNeighbours::setButtonBackgroundImageWithURL().exchange(
        [this](const std::shared_ptr<ui::Button>& button, const ns::URLRef& url, unsigned long state,
               const std::shared_ptr<ui::Image>& placeholder, std::uint64_t options, double, double,
               std::function<void(const std::shared_ptr<ui::Image>&, const ns::ErrorRef&)> completion) {
          if (placeholder && button) button->setBackgroundImage(placeholder, state);
          requests.push_back({button, url ? url->absoluteString() : "", state, placeholder != nullptr, options,
                              std::move(completion)});
        });
  }
  ~ButtonImageDouble() { UserCenterNeighbours::setButtonBackgroundImageWithURL().exchange(previous_); }
  ButtonImageDouble(const ButtonImageDouble&) = delete;
  ButtonImageDouble& operator=(const ButtonImageDouble&) = delete;

  std::vector<ButtonImageRequest> requests;

 private:
  std::function<UserCenterNeighbours::SetButtonImageWithURL> previous_;
};

class CenterTest : public UserCenterScreenTest {
 protected:
  using UserCenterScreenTest::UserCenterScreenTest;

  void SetUp() override {
    UserCenterScreenTest::SetUp();
    ui::EmulatedApps::shared().reset();
    CXRHelperBtn::resetForTesting();
    server.addAccount(UserCenterAccount{.name = "player01", .password = "pw-001"});
    // The player is logged in.
    ZQLoginSession::begin("player01", "sid-1");
    completions_ = ns::NotificationCenter::defaultCenter().addObserverForName(
        SDPNetworkingTaskDidCompleteNotification, nullptr, nullptr, [this](const ns::Notification& n) {
          auto task = std::dynamic_pointer_cast<ns::URLSessionTask>(n.object);
          auto request = task ? task->originalRequest() : nullptr;
          if (request && request->URL()) answeredPaths_.push_back(request->URL()->path());
        });
  }

  void TearDown() override {
    ns::NotificationCenter::defaultCenter().removeObserver(completions_.get());
    CXRHelperBtn::resetForTesting();
    waitFor(idle, 5);
    server.stop();
    UserCenterScreenTest::TearDown();
    ui::EmulatedApps::shared().reset();
  }

  static bool idle() { return NetWorkManager::sharedInstance()->tasks().empty() && answersHandedOver(); }

  // Requests of the server path whose answer the app has finished with. A session's task list
  // is empty already while the answer is still read on a background queue; the completion
  // notice comes on the main queue only after the answer's block has run.
  std::size_t answered(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& p : answeredPaths_)
      if (p == path || p.ends_with("/" + path)) ++count;
    return count;
  }
  void clearAnswered() { answeredPaths_.clear(); }
  // Every request the server has seen on these paths has been answered to the app.
  bool answeredAll(std::initializer_list<const char*> paths) const {
    for (const char* path : paths)
      if (answered(path) < server.exchangesFor(path).size()) return false;
    return true;
  }

  // Pumps until the condition holds (the loopback server answers in real time).
  bool until(const std::function<bool()>& pred) {
    bool done = waitFor(pred);
    app.pump();
    return done;
  }

  ButtonImageDouble images;

 private:
  std::shared_ptr<objc::Object> completions_;
  std::vector<std::string> answeredPaths_;
};

}  // namespace uctest
