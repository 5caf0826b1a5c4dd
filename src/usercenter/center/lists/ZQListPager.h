// The user center's paging tabs: a horizontally paging scroll view holding one child screen per
// page, each page's view added (and so loaded) the first time the page is shown. ZQSuKaiFuVC
// pages the upcoming and opened servers under a two-title strip; ZQSuWelfareVC holds the single
// gift-pack page and no strip.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "usercenter/center/screens/ZQCentreLogin.h"
#include "usercenter/center/tab/ZQTab.h"

class ZQListPager : public ui::ViewController, public ui::ScrollViewDelegate {
 public:
  void viewDidLoad() override;
  virtual void addChildVCs() = 0;
  void initScrollView();

  void scrollViewDidEndScrollingAnimation(const ui::ScrollViewRef& scrollView) override;
  void scrollViewDidEndDecelerating(const ui::ScrollViewRef& scrollView) override;

  std::uint64_t tabIndex() const { return tabIndex_; }

  // Outlet.
  std::weak_ptr<ui::ScrollView> scrollView;

 protected:
  virtual cg::Size pagerContentSize() const = 0;
  // The strip that follows swipes, if the pager has one.
  virtual std::shared_ptr<ZQTab> strip() { return nullptr; }
  std::uint64_t tabIndex_ = 0;
};

class ZQSuKaiFuVC : public ZQListPager, public ZQTabDelegate {
 public:
  OBJC_CLASS(ZQSuKaiFuVC)
  void viewDidLoad() override;
  void addChildVCs() override;
  std::shared_ptr<ZQTab> tabView();
  void tabDidSelectedItemNumber(ZQTab& tab, long index) override;

  // Outlets.
  std::weak_ptr<ui::View> tempView, bottomView;

 protected:
  cg::Size pagerContentSize() const override { return cg::Size{600, 0}; }
  std::shared_ptr<ZQTab> strip() override { return tabView(); }

 private:
  std::shared_ptr<ZQTab> tabView_;
};

class ZQSuWelfareVC : public ZQListPager, public ZQCentreLogin {
 public:
  OBJC_CLASS(ZQSuWelfareVC)
  // The login of the user centre, handed on to the gift-pack page (before the view loads).
  void setLogin(ZQLoginTie login) override { login_ = std::move(login); }
  ZQLoginTie login() const override { return login_; }
  void addChildVCs() override;

 protected:
  cg::Size pagerContentSize() const override { return cg::Size{296, 0}; }

 private:
  ZQLoginTie login_;
};
