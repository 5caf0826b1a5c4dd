// Doubles for what the login window calls beside the account side: the floating ball, the logo's
// image setter and the accelerator switch. While one lives, those slots record their calls here
// (the toast and the login window's own slot stay real); the previous functions come back when it
// goes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/net/ZQBaseResponse.h"

namespace uctest {

// Every installed lambda captures this, so the object must outlive any call made through those
// slots; each private member holds the function its slot had before, until the destructor puts it
// back.
class LoginNeighbourDoubles {
 public:
  LoginNeighbourDoubles() {
    // exchange installs the recording lambda and hands back the function that was in the slot,
    // kept here for the destructor.
    isCreate_ = UserCenterNeighbours::isCreateHelperBtn().exchange([this] {
      events.push_back("isCreate");
      return ballExists;
    });
    hide_ = UserCenterNeighbours::hideHelperBtn().exchange([this] { events.push_back("hide"); });
    show_ = UserCenterNeighbours::showHelperBtn().exchange([this] { events.push_back("show"); });
    // Creating the ball flips ballExists, so a later isCreate answers true: isCreate, create,
    // isCreate records three events and answers false, then true.
    create_ = UserCenterNeighbours::createHelperBtn().exchange([this] {
      events.push_back("create");
      ballExists = true;
    });
    // The callback is kept rather than called, so a test decides when, or whether, to invoke it.
    failedBlock_ = UserCenterNeighbours::setHelperBtnFailedBlock().exchange([this](ZQLoginFailedCallback failed) {
      events.push_back("setFailedBlock");
      ballFailed = std::move(failed);
    });
    loginData_ = UserCenterNeighbours::setHelperBtnLoginData().exchange([this](const std::shared_ptr<LoginResult>& data) {
      events.push_back("setLoginData");
      ballLoginData = data;
    });
    startTimer_ = UserCenterNeighbours::startHelperBtnTimer().exchange([this] { events.push_back("startTimer"); });
    acc_ = UserCenterNeighbours::accShowTouch().exchange([this] { events.push_back("accShowTouch"); });
    // The two trailing numbers are ignored. Each call appends to imageViews, imageURLs and
    // placeholders together, so one index in all three describes one call. The view is held weakly
    // so recording never keeps it alive, a null URL is stored as an empty string, and only whether
    // a placeholder was given is kept.
    image_ = UserCenterNeighbours::setImageWithURL().exchange(
        [this](const std::shared_ptr<ui::ImageView>& view, const ns::URLRef& url, const std::shared_ptr<ui::Image>& placeholder,
               double, double) {
          events.push_back("setImageWithURL");
          imageViews.push_back(view);
          imageURLs.push_back(url ? url->absoluteString() : "");
          placeholders.push_back(placeholder != nullptr);
        });
  }

  // With two doubles alive at once, they must end in reverse order of creation, or a slot is left
  // holding a lambda whose object is gone.
  ~LoginNeighbourDoubles() {
    UserCenterNeighbours::isCreateHelperBtn().exchange(isCreate_);
    UserCenterNeighbours::hideHelperBtn().exchange(hide_);
    UserCenterNeighbours::showHelperBtn().exchange(show_);
    UserCenterNeighbours::createHelperBtn().exchange(create_);
    UserCenterNeighbours::setHelperBtnFailedBlock().exchange(failedBlock_);
    UserCenterNeighbours::setHelperBtnLoginData().exchange(loginData_);
    UserCenterNeighbours::startHelperBtnTimer().exchange(startTimer_);
    UserCenterNeighbours::accShowTouch().exchange(acc_);
    UserCenterNeighbours::setImageWithURL().exchange(image_);
  }

  // A copy's destructor would restore the saved functions a second time, possibly over the lambdas
  // of a double created later.
  LoginNeighbourDoubles(const LoginNeighbourDoubles&) = delete;
  LoginNeighbourDoubles& operator=(const LoginNeighbourDoubles&) = delete;

  // How often an event was recorded.
  std::size_t count(const std::string& event) const {
    // Each match adds 1 through the bool: events hide, show, hide give count("hide") == 2, and a
    // name never recorded gives 0.
    std::size_t n = 0;
    for (const auto& e : events) n += e == event;
    return n;
  }

  // Set only by the create double or directly by a test, to play a ball that already exists.
  bool ballExists = false;  // what isCreate answers
  std::vector<std::string> events;
  ZQLoginFailedCallback ballFailed;
  std::shared_ptr<LoginResult> ballLoginData;
  std::vector<std::weak_ptr<ui::ImageView>> imageViews;
  std::vector<std::string> imageURLs;
  std::vector<bool> placeholders;

 private:
  std::function<UserCenterNeighbours::IsCreateHelperBtn> isCreate_;
  std::function<UserCenterNeighbours::HideHelperBtn> hide_;
  std::function<UserCenterNeighbours::ShowHelperBtn> show_;
  std::function<UserCenterNeighbours::CreateHelperBtn> create_;
  std::function<UserCenterNeighbours::SetHelperBtnFailedBlock> failedBlock_;
  std::function<UserCenterNeighbours::SetHelperBtnLoginData> loginData_;
  std::function<UserCenterNeighbours::StartHelperBtnTimer> startTimer_;
  std::function<UserCenterNeighbours::AccShowTouch> acc_;
  std::function<UserCenterNeighbours::SetImageWithURL> image_;
};

}  // namespace uctest
