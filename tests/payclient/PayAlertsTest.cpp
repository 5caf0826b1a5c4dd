// The payment client's own views: the confirmation alert's button indexes and delegate calls,
// dismissal on resigning active, the loading box, the views that follow the status bar's
// turns, and the colour and JSON tools.
#include <gtest/gtest.h>

#include "PayClientTestSupport.h"
#include "PayRoadTestSupport.h"
#include <fstream>
#include <iterator>
#include <numbers>

#include "payclient/road/UIViewAPEX.h"
#include "payclient/road/UIViewControllerAPEX.h"
#include "payclient/views/APayAlertView.h"
#include "payclient/views/APayAutoRotateView.h"
#include "payclient/views/APayLoadView.h"
#include "payclient/views/MMPTools.h"
#include "payclient/views/UIImageAPEX.h"
#include "platform/automation/UiActions.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/system/DeviceProfile.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "support/platform/BuildPaths.h"

using paytest::PayRoadTest;

namespace {

// Keeps every index the alert hands its delegate, in arrival order, so a test can compare the
// whole run of presses across several alerts that share one listener.
struct Listener : APayAlertViewDelegate {
  std::vector<long> pressed;
  bool insideHandler = false;
  bool calledInsideHandler = false;
  void alertViewClickedButtonAtIndex(const std::shared_ptr<APayAlertView>&, long index) override {
    pressed.push_back(index);
    calledInsideHandler = calledInsideHandler || insideHandler;
  }
};

class PayAlertsTest : public PayRoadTest {
 protected:
  // Puts the status bar back to portrait and restores the device profile captured when the fixture
  // was built, so a turn or a changed system version in one test does not carry into the next. The
  // base class tears down last.
  void TearDown() override {
    ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    sys::DeviceProfile::setCurrent(kept);
    PayRoadTest::TearDown();
  }
  // The device turned (or another system): the screen and the full-screen window take the
  // shape, then the status bar turns.
  void device(double width, double height, const std::string& system, ui::InterfaceOrientation orientation) {
    // Starts from a copy of the current profile, so only the screen size and system version change
    // and every other field stays as it was.
    sys::DeviceProfile profile = *sys::DeviceProfile::current();
    profile.screenWidth = width;
    profile.screenHeight = height;
    profile.systemVersion = system;
    sys::DeviceProfile::setCurrent(profile);
    // The window takes the new size before the status bar turns, so views reacting to the turn
    // read the new size, as the recentring checks below expect.
    window->setFrame(cg::Rect(0, 0, width, height));
    ui::Application::sharedApplication()->setStatusBarOrientation(orientation);
  }
  // Initialised when the fixture is constructed, before any test body calls device, so it holds
  // the profile in force at the start of the test.
  sys::DeviceProfile kept = *sys::DeviceProfile::current();
};

}  // namespace

// Each pass runs three alerts on one listener: a button press, a dismissal on resigning active,
// and an alert released while on screen.
TEST_F(PayAlertsTest, AlertButtonsAnswerWithTheirIndexesAfterTheHandlerReturned) {
  // Systems with the alert controller use it; older ones get the indexed alert view.
  for (std::string system : {"12.4", "7.1"}) {
    SCOPED_TRACE(system);
    device(375, 812, system, ui::InterfaceOrientation::Portrait);
    // Only the exact string "12.4" counts as modern. "7.1" takes the indexed alert view.
    bool modern = system == "12.4";
    auto listener = std::make_shared<Listener>();
    // The cancel title comes first, so Cancel is index 0 and OK is index 1. On the modern path
    // totalIndex counts both buttons, giving 2.
    auto alert = APayAlertView::make("T", "M", listener, std::string("Cancel"), {"OK"});
    EXPECT_EQ(static_cast<bool>(alert->alertController()), modern);
    EXPECT_EQ(static_cast<bool>(alert->alertView()), !modern);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    if (modern) { EXPECT_EQ(alert->totalIndex(), 2); }
    alert->show();
    app.pump();
    ASSERT_TRUE(automation::frontAlert());
    EXPECT_EQ(automation::frontAlert()->buttonTitles(), (std::vector<std::string>{"Cancel", "OK"}));
    ASSERT_TRUE(automation::pressAlertButton("OK"));
    EXPECT_TRUE(listener->pressed.empty()) << "queued on the main queue, not called inside the button's handler";
    // This pump runs the queued delegate call, so pressed becomes {1}.
    app.pump();
    EXPECT_EQ(listener->pressed, std::vector<long>{1});
    EXPECT_TRUE(ui::Application::sharedApplication()->visibleAlerts().empty());

    // No cancel title: resigning active dismisses with -1.
    auto second = APayAlertView::make("T", "M", listener, std::nullopt, {"OK"});
    // With no cancel title, the index is -1, and that same -1 reaches the delegate when resigning
    // active dismisses the alert.
    EXPECT_EQ(second->cancelButtonIndex(), -1);
    second->show();
    app.pump();
    ASSERT_EQ(ui::Application::sharedApplication()->visibleAlerts().size(), 1u);
    ns::NotificationCenter::defaultCenter().postNotificationName(ui::UIApplicationWillResignActiveNotification);
    // The test pumps twice before checking. The shared listener then holds the earlier 1 followed
    // by -1.
    app.pump();
    app.pump();
    EXPECT_EQ(listener->pressed, (std::vector<long>{1, -1}));
    EXPECT_TRUE(ui::Application::sharedApplication()->visibleAlerts().empty());

    // An alert let go while up takes itself off the screen.
    auto third = APayAlertView::make("T", "M", listener, std::string("Cancel"), {});
    third->show();
    app.pump();
    // Drops the test's only handle while the alert is still shown.
    third.reset();
    app.pump();
    EXPECT_TRUE(ui::Application::sharedApplication()->visibleAlerts().empty());
  }
}

TEST_F(PayAlertsTest, TheLoadingBoxShowsOnceAndGoesAtOnce) {
  // The second call must not add a second box. The count at 122 checks that.
  APayLoadView::showLoading();
  APayLoadView::showLoading();
  app.pump();
  auto box = APayLoadView::currentBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->superview(), window);
  // 93 by 34 is the same frame the rotating-view test builds by hand.
  EXPECT_EQ(box->bounds().size.width, 93);
  EXPECT_EQ(box->bounds().size.height, 34);
  int boxes = 0;
  // Counts only the window's direct children that are loading views.
  for (const auto& view : window->subviews()) boxes += std::dynamic_pointer_cast<APayLoadView>(view) ? 1 : 0;
  EXPECT_EQ(boxes, 1);
  // Runs any pending layout before the box's labels are searched.
  box->layoutIfNeeded();
  bool chineseLabel = false;
  // Each label found overwrites the flag, so with several labels only the last one decides. The
  // text is compared byte for byte as UTF-8.
  for (const auto& view : box->subviews())
    if (auto label = std::dynamic_pointer_cast<ui::Label>(view)) chineseLabel = label->text() == "\xE5\x8A\xA0\xE8\xBD\xBD\xE4\xB8\xAD";
  EXPECT_TRUE(chineseLabel);
  // After a pump, the box and the overlay are both gone from the static accessors, and the box is
  // off the window.
  APayLoadView::dismissLoading();
  app.pump();
  EXPECT_FALSE(APayLoadView::currentBox());
  EXPECT_FALSE(APayLoadView::currentOverlay());
  EXPECT_FALSE(box->superview());
}

// Each pair after '#' is one channel. "ff" gives 255/255 = 1 and "80" gives 128/255, about 0.502.
// An unreadable pair such as "zz" still makes a colour, with that channel at 0. Text without '#'
// makes no colour.
TEST_F(PayAlertsTest, ToolsReadColoursAndJSON) {
  struct Case {
    std::string text;
    bool made;
    double red, green, blue;
  } cases[] = {
      {"#ff8000", true, 1, 128 / 255.0, 0},
      {"#FF8000", true, 1, 128 / 255.0, 0},
      {"#zz8000", true, 0, 128 / 255.0, 0},
      {"ff8000", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto color = MMPTools::colorWithHexStr(c.text);
    // ASSERT ends the test on a mismatch, so components are never read from a null colour.
    ASSERT_EQ(static_cast<bool>(color), c.made) << c.text;
    if (!color) continue;
    auto parts = color->CGColor().components();
    EXPECT_NEAR(parts[0], c.red, 1e-9) << c.text;
    EXPECT_NEAR(parts[1], c.green, 1e-9) << c.text;
    EXPECT_NEAR(parts[2], c.blue, 1e-9) << c.text;
  }
  // An empty string reads as nil, and a top-level array comes back as an array value.
  EXPECT_TRUE(MMPTools::dictFromStr("").isNil());
  EXPECT_TRUE(MMPTools::dictFromStr("[1,2]").isArray());
  // A field read from an answer or a page makes no more values than one reply may.
  auto zeros = [](std::size_t values) {
    std::string text = "[0";
    for (std::size_t i = 2; i < values; ++i) text += ",0";
    return text + "]";
  };
  const struct {
    std::size_t values;
    bool read;
  } fields[] = {{ns::kRecordAnswerJSONValues, true}, {ns::kRecordAnswerJSONValues + 1, false}, {1u << 20, false}};
  for (const auto& field : fields) {
    ns::Value json = MMPTools::dictFromStr(zeros(field.values));
    // A refused text does not come back as an array. An accepted one keeps all n-1 zeros.
    EXPECT_EQ(json.isArray(), field.read) << field.values;
    if (field.read) { EXPECT_EQ(json.array()->count(), field.values - 1); }
  }
  // Space, '&' and '/' are percent-encoded, and letters pass through unchanged.
  EXPECT_EQ(MMPTools::urlEncode("a b&c/d"), "a%20b%26c%2Fd");
  // The fixture's screen is 375 by 812, so the portrait rect has width no greater than height.
  cg::Rect portrait = MMPTools::screenRect();
  EXPECT_LE(portrait.size.width, portrait.size.height);
}

TEST_F(PayAlertsTest, RotatingViewsFollowTheStatusBarAsTheirSystemDoes) {
  using O = ui::InterfaceOrientation;
  constexpr double pi = std::numbers::pi;
  struct Case {
    const char* name;
    std::string system;
    O orientation;
    double width, height;
    bool enabled;
    double angle;     // the turn of a view that turns itself
    bool recentred;   // a modern system keeps the view centred on the key window instead
  } cases[] = {
      {"modern, landscape right", "12.4", O::LandscapeRight, 812, 375, true, pi / 2, true},
      {"modern, landscape left", "12.4", O::LandscapeLeft, 812, 375, true, 3 * pi / 2, true},
      {"modern, upside down", "12.4", O::PortraitUpsideDown, 375, 812, true, pi, true},
      {"modern, portrait", "12.4", O::Portrait, 375, 812, true, 0, true},
      {"old, landscape right", "7.1", O::LandscapeRight, 375, 812, true, pi / 2, false},
      {"old, landscape left", "7.1", O::LandscapeLeft, 375, 812, true, 3 * pi / 2, false},
      {"old, upside down", "7.1", O::PortraitUpsideDown, 375, 812, true, pi, false},
      {"modern, turning off", "12.4", O::LandscapeRight, 812, 375, false, pi / 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built at portrait size under Unknown orientation, so both views start unturned and only the
    // second device call below is the turn they react to.
    device(375, 812, c.system, O::Unknown);
    auto view = std::make_shared<APayAutoRotateView>(cg::Rect(0, 0, 93, 34));
    view->setEnableAutoRotate(c.enabled);
    view->setCenter({10, 10});
    auto image = std::make_shared<APayAutoRotateImageView>(cg::Rect(0, 0, 20, 20));
    window->addSubview(view);
    window->addSubview(image);
    // For the modern cases in landscape the screen swaps to 812 by 375. The old cases keep 375 by
    // 812 while the status bar turns, and those views rotate themselves instead.
    device(c.width, c.height, c.system, c.orientation);

    // The angles are: right is pi/2, left is 3pi/2, upside down is pi, and portrait is 0.
    auto turned = cg::AffineTransform::makeRotation(c.angle);
    EXPECT_EQ(image->transform(), turned) << "the image view always turns";
    // With auto-rotation off, neither the centre nor the transform moves.
    if (!c.enabled) {
      EXPECT_EQ(view->center(), (cg::Point{10, 10}));
      EXPECT_TRUE(view->transform().isIdentity());
    } else if (c.recentred) {
      EXPECT_EQ(view->center(), (cg::Point{c.width / 2, c.height / 2}));
      EXPECT_TRUE(view->transform().isIdentity());
    } else {
      // The old path turns the view in place and leaves its centre at (10, 10).
      EXPECT_EQ(view->transform(), turned);
      EXPECT_EQ(view->center(), (cg::Point{10, 10}));
    }
    // Removing both views leaves the window clean for the next case.
    view->removeFromSuperview();
    image->removeFromSuperview();
  }

  // The superview's frame shaped for an orientation; systems before 7.0 add 64 to the width.
  device(375, 812, "12.4", O::Portrait);
  auto view = std::make_shared<APayAutoRotateView>(cg::Rect(0, 0, 93, 34));
  // Without a superview, getMainViewRect gives the zero rect.
  EXPECT_EQ(view->getMainViewRect(O::LandscapeLeft), cg::Rect()) << "no superview";
  window->addSubview(view);
  // Landscape gives 812 by 375 even though the window is still the portrait 375 by 812.
  EXPECT_EQ(view->getMainViewRect(O::LandscapeRight), cg::Rect(0, 0, 812, 375));
  EXPECT_EQ(view->getMainViewRect(O::Portrait), cg::Rect(0, 0, 375, 812));
  // "6.1" is before 7.0, so portrait widens to 375 + 64 = 439.
  device(375, 812, "6.1", O::Portrait);
  EXPECT_EQ(view->getMainViewRect(O::Portrait), cg::Rect(0, 0, 375 + 64, 812));
}

TEST_F(PayAlertsTest, TheLoadingBoxStaysCentredWhenTheScreenTurns) {
  APayLoadView::showLoading();
  app.pump();
  auto box = APayLoadView::currentBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->center(), (cg::Point{375 / 2.0, 812 / 2.0}));
  // No pump comes before the next check, so the box recentres during the turn itself, moving from
  // (187.5, 406) to (406, 187.5).
  device(812, 375, "12.4", ui::InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(box->center(), (cg::Point{812 / 2.0, 375 / 2.0}));
  APayLoadView::dismissLoading();
  app.pump();
}

TEST_F(PayAlertsTest, TheCurrentWindowsLoadingBoxAndTheBundlesPictures) {
  // The facade's target window wins over the key window; presented controllers lead to the top.
  EXPECT_EQ(UIViewControllerAPEX::apCurrentWindow(), window);
  auto other = std::make_shared<ui::Window>(cg::Rect(0, 0, 200, 300));
  other->setRootViewController(std::make_shared<ui::ViewController>());
  // Clearing the target window afterwards sends the lookup back to the key window for the rest of
  // the test.
  APaySDK::defaultService()->setTargetWindow(other);
  EXPECT_EQ(UIViewControllerAPEX::apCurrentWindow(), other);
  APaySDK::defaultService()->setTargetWindow(nullptr);
  auto presented = std::make_shared<ui::ViewController>();
  window->rootViewController()->presentViewController(presented, false);
  app.pump();
  EXPECT_EQ(UIViewControllerAPEX::apCurrentTopViewController(), presented);
  // Dismissing first means the loading-box checks below run with the root controller on top.
  window->rootViewController()->dismissViewControllerAnimated(false);
  app.pump();

  // Shown twice, dismissed once: off the window, and the same box comes back next time.
  auto boxes = [&] {
    std::vector<ui::ViewRef> found;
    for (const auto& view : window->subviews())
      if (std::dynamic_pointer_cast<APayLoadView>(view)) found.push_back(view);
    return found;
  };
  UIViewAPEX::showLoading();
  UIViewAPEX::showLoading();
  app.pump();
  auto shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  // A single box, centred on the window, even after two shows.
  EXPECT_EQ(shown[0]->center(), window->center());
  UIViewAPEX::dismissLoading();
  app.pump();
  EXPECT_TRUE(boxes().empty());
  UIViewAPEX::showLoading();
  app.pump();
  ASSERT_EQ(boxes().size(), 1u);
  // Pointer equality: the box from the first show is reused after dismissal, not rebuilt.
  EXPECT_EQ(boxes()[0], shown[0]);
  UIViewAPEX::dismissLoading();
  app.pump();

  // Registers the @3x bytes from the build's bundle directory under the bundle path the image
  // lookup reads.
  app.addBundleFile("APaySDK.bundle/apay_msp_back@3x.png",
                    paytest::bytes([] {
                      std::ifstream file(std::string(GAMEHOST_APAYSDK_BUNDLE) + "/apay_msp_back@3x.png", std::ios::binary);
                      return std::string(std::istreambuf_iterator<char>(file), {});
                    }()));
  // Asking for the plain name finds the @3x file registered above.
  auto chevron = UIImageAPEX::apex_imageFromBundleWithName("apay_msp_back.png");
  ASSERT_TRUE(chevron);
  EXPECT_EQ(chevron->size(), (cg::Size{10, 18}));
  // A name with no bundle file gives no image.
  EXPECT_FALSE(UIImageAPEX::apex_imageFromBundleWithName("missing.png"));
}

TEST_F(PayAlertsTest, TheTopControllerIsTheSelectedTabOrWhatIsPresentedOverIt) {
  auto root = window->rootViewController();
  auto first = std::make_shared<ui::ViewController>();
  auto navigation = ui::NavigationController::withRootViewController(first);
  auto second = std::make_shared<ui::ViewController>();
  auto tabs = std::make_shared<ui::TabBarController>();
  tabs->setViewControllers({navigation, second});
  window->setRootViewController(tabs);
  app.pump();

  // The selected tab's controller is shown; a navigation controller is not looked into.
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_EQ(navigation->view()->superview(), tabs->view());
  // The top is the navigation controller itself, not its root controller first.
  EXPECT_EQ(UIViewControllerAPEX::apCurrentTopViewController(), navigation);
  // Changing the selection swaps which tab's view is attached to the tab bar's view.
  tabs->setSelectedIndex(1);
  EXPECT_EQ(second->view()->superview(), tabs->view());
  EXPECT_FALSE(navigation->view()->superview()) << "only the selected tab is shown";
  EXPECT_EQ(UIViewControllerAPEX::apCurrentTopViewController(), second);
  // Index 5 is out of range, so the selection stays on second.
  tabs->setSelectedIndex(5);
  EXPECT_EQ(tabs->selectedViewController(), second) << "no such tab";

  // Presented over the tab (the tab-bar controller presents), then over that one in turn.
  auto sheet = std::make_shared<ui::ViewController>();
  second->presentViewController(sheet, false);
  app.pump();
  EXPECT_EQ(UIViewControllerAPEX::apCurrentTopViewController(), sheet);
  auto over = std::make_shared<ui::ViewController>();
  sheet->presentViewController(over, false);
  app.pump();
  EXPECT_EQ(UIViewControllerAPEX::apCurrentTopViewController(), over);
  // Dismissing from the tab-bar controller takes down both sheet and over, so the top falls back
  // to the selected tab.
  tabs->dismissViewControllerAnimated(false);
  app.pump();
  EXPECT_EQ(UIViewControllerAPEX::apCurrentTopViewController(), second);

  // A navigation controller at the root is itself the top, until it presents.
  auto pushed = std::make_shared<ui::ViewController>();
  // The root controller is pushed under pushed, but the top stays the stack itself, as for the tab
  // above.
  auto stack = ui::NavigationController::withRootViewController(std::make_shared<ui::ViewController>());
  window->setRootViewController(stack);
  stack->pushViewController(pushed, false);
  app.pump();
  EXPECT_EQ(UIViewControllerAPEX::apCurrentTopViewController(), stack);
  auto modal = std::make_shared<ui::ViewController>();
  // Once pushed presents, the presented controller becomes the top.
  pushed->presentViewController(modal, false);
  app.pump();
  EXPECT_EQ(UIViewControllerAPEX::apCurrentTopViewController(), modal);
  stack->dismissViewControllerAnimated(false);
  app.pump();
  // Puts the fixture's original root back for teardown.
  window->setRootViewController(root);
  app.pump();
}
