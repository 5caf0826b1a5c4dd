/*
 * Gives each screen a custom back button when it loads, a fresh bold title label each time it is
 * about to appear, and a way to put a title with an icon on the bar. Going back either pops one
 * screen or, at the root, dismisses the whole navigation. Either way, the tagged title view is
 * first cleared from the bar, and an optional callback runs after. Pressing return in a text
 * field, or tapping outside any field, dismisses the keyboard.
 */
#include "usercenter/account/ui/ZQBaseVC.h"

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageNamed.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "usercenter/account/session/SdkBundlePaths.h"

void ZQBaseVC::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  createLeftItem();
}

void ZQBaseVC::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // A new label replaces the stored one on every appearance, while the navigation item keeps
  // showing whichever label setTitle last installed until setTitle runs again.
  titlelable_ = std::make_shared<ui::Label>(cg::Rect{{0, 0}, {95, 30}});
  titlelable_->setTextAlignment(ui::TextAlignment::Center);
  titlelable_->setFont(ui::Font::boldSystemFontOfSize(20));
  titlelable_->setTextColor(ui::Color::blackColor());
  view()->setNeedsUpdateConstraints();
  setAutomaticallyAdjustsScrollViewInsets(false);
}

void ZQBaseVC::setTitle(const std::string& title) {
  if (titlelable_) titlelable_->setText(title);
  navigationItem()->setTitleView(titlelable_);
}

void ZQBaseVC::SetBarTitleViewWithTitle(const std::string& title, const ui::ImageRef& image) {
  auto container = std::make_shared<ui::View>(cg::Rect{{0, 0}, {120, 30}});
  container->setBackgroundColor(ui::Color::clearColor());
  container->setTag(kBarTitleViewTag);
  if (auto nav = navigationController()) {
    const cg::Rect bar = nav->navigationBar()->frame();
    // The container is centred on the bar's midpoint: a 375 × 44 bar puts its centre at (187.5,
    // 22). Without a navigation controller it keeps its frame at the origin.
    container->setCenter({bar.size.width / 2, bar.size.height / 2});
  }
  // The label starts at x 25, which leaves a 5-point gap after the 20-point image centred at x 10.
  auto label = std::make_shared<ui::Label>(cg::Rect{{25, 0}, {95, 30}});
  label->setText(title);
  label->setFont(ui::Font::boldSystemFontOfSize(20));
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setTextColor(ui::Color::blackColor());
  auto imageView = std::make_shared<ui::ImageView>(cg::Rect{{0, 0}, {20, 20}});
  imageView->setImage(image);
  imageView->setCenter({10, label->center().y});
  container->addSubview(label);
  container->addSubview(imageView);
  navigationItem()->setTitleView(container);
}

void ZQBaseVC::hiddenNavBar(bool hidden) {
  if (auto nav = navigationController()) nav->setNavigationBarHidden(hidden);
}

void ZQBaseVC::createLeftItem() {
  auto container = std::make_shared<ui::View>(cg::Rect{{15, 0}, {70, 30}});
  container->setBackgroundColor(ui::Color::clearColor());
  auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
  button->setFrame({{0, 2}, {30, 25}});
  button->setImage(ui::imageNamed(SdkBundlePaths::getImagePath("ZQ_nav_back")), ui::ControlStateNormal);
  // shared_from_this requires the screen to be owned by a shared_ptr by the time viewDidLoad runs.
  // The weak capture keeps the button's handler from holding the screen alive.
  std::weak_ptr<ZQBaseVC> weakSelf = std::static_pointer_cast<ZQBaseVC>(shared_from_this());
  button->addHandler(
      [weakSelf](const ui::ControlRef&, const ui::EventRef&) {
        if (auto self = weakSelf.lock()) self->popAction();
      },
      ui::ControlEventTouchUpInside);
  container->addSubview(button);
  navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::itemWithCustomView(container));
}

void ZQBaseVC::hiddenLeftBtn() {
  // An empty custom view takes the left slot, so no back button is drawn.
  navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::itemWithCustomView(std::make_shared<ui::View>()));
}

void ZQBaseVC::popAction() { popActionThen(nullptr); }

void ZQBaseVC::popActionThen(std::function<void()> closed) {
  auto nav = navigationController();
  // The first screen of a navigation has nothing to go back to: the navigation leaves.
  if (!nav || nav->viewControllers().size() == 1) {
    dismissNavigationThen(std::move(closed));
    return;
  }
  hiddenLeftBtn();
  // The container from SetBarTitleViewWithTitle is found on the bar by kBarTitleViewTag and
  // removed before the pop starts.
  if (auto titleView = nav->navigationBar()->viewWithTag(kBarTitleViewTag)) titleView->removeFromSuperview();
  nav->popViewControllerAnimated(true);
  // closed runs right after the pop is started, not when its animation ends.
  if (closed) closed();
}

void ZQBaseVC::dismissNavigationThen(std::function<void()> closed) {
  hiddenLeftBtn();
  auto nav = navigationController();
  if (!nav) {
    // With no navigation there is nothing to dismiss, and closed still runs at once.
    if (closed) closed();
    return;
  }
  if (auto titleView = nav->navigationBar()->viewWithTag(kBarTitleViewTag)) titleView->removeFromSuperview();
  // The whole navigation leaves, with every screen pushed on it and anything it presents over it
  // (a picker this screen opened): asked of the navigation itself, only what it presents would go.
  auto presenter = nav->presentingViewController();
  (presenter ? presenter : nav)->dismissViewControllerAnimated(true, std::move(closed));
}

bool ZQBaseVC::textField(const ui::TextFieldRef& textField, ns::Range, const std::string& replacement) {
  // Only a replacement that is exactly one newline counts as return; pasted text that contains a
  // newline is inserted.
  if (replacement == "\n") {
    textField->resignFirstResponder();
    return false;
  }
  return true;
}

void ZQBaseVC::touchesBegan(const ui::TouchSet&, const ui::EventRef&) {
  // Checking isViewLoaded first keeps a stray touch from making view() load the view.
  if (isViewLoaded()) view()->endEditing(true);
}

OBJC_REGISTER_NAMED(ZQBaseVC, "ZQBaseVC", "UIViewController") {}
