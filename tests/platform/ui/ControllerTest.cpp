// Controllers: the view made on first access, appearance callbacks in the platform's order for
// window roots, presentation and dismissal (with completions after the transition), navigation
// stacks with their bar, children following their parent, and alerts of both kinds.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/core/Log.h"
#include "platform/runtime/KeyValueCoding.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TouchSynthesizer.h"

namespace {

// One log shared by every Screen in the process. SetUp clears it before each test, and tests clear
// it again mid-way to check a single step.
std::vector<std::string>& journal() {
  static std::vector<std::string> j;
  return j;
}

// A controller that records each lifecycle callback in the journal, prefixed with its name, so
// tests can assert the exact interleaving across several controllers.
class Screen : public ui::ViewController {
 public:
  explicit Screen(std::string name) : name_(std::move(name)) {}
  void viewDidLoad() override { journal().push_back(name_ + ".viewDidLoad"); }
  void viewWillAppear(bool) override { journal().push_back(name_ + ".willAppear"); }
  void viewDidAppear(bool) override { journal().push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { journal().push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { journal().push_back(name_ + ".didDisappear"); }
  void didMoveToParentViewController(const ui::ViewControllerRef& p) override {
    // A null parent means removal from a parent and is recorded as "(nil)".
    journal().push_back(name_ + (p ? ".didMoveToParent" : ".didMoveToParent(nil)"));
  }

 private:
  std::string name_;
};

std::shared_ptr<Screen> screen(const std::string& name) { return std::make_shared<Screen>(name); }

class AlertRecorder : public ui::AlertViewDelegate {
 public:
  std::vector<std::string> calls;
  // Each delegate call is recorded with its button index, numbered the way the alert numbers its
  // buttons.
  void alertViewClickedButtonAtIndex(const ui::AlertViewRef&, long i) override { calls.push_back("clicked " + std::to_string(i)); }
  void alertViewWillDismissWithButtonIndex(const ui::AlertViewRef&, long i) override { calls.push_back("willDismiss " + std::to_string(i)); }
  void alertViewDidDismissWithButtonIndex(const ui::AlertViewRef&, long i) override { calls.push_back("didDismiss " + std::to_string(i)); }
};

}  // namespace

class ControllerTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    journal().clear();
  }
  // The root is set before the window is made key and visible. As the first test shows, the view
  // loads and appears only at makeKeyAndVisible.
  void show(const ui::ViewControllerRef& root) {
    window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
};

TEST_F(ControllerTest, TheViewLoadsOnFirstAccessAndAppearsWithTheWindow) {
  auto a = screen("a");
  window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
  window->setRootViewController(a);
  EXPECT_FALSE(a->isViewLoaded());  // not while the window is hidden
  window->makeKeyAndVisible();
  EXPECT_TRUE(a->isViewLoaded());
  // All three callbacks happen synchronously inside makeKeyAndVisible, with the load first.
  EXPECT_EQ(journal(), (std::vector<std::string>{"a.viewDidLoad", "a.willAppear", "a.didAppear"}));
  EXPECT_EQ(a->view()->frame(), window->bounds());
  EXPECT_EQ(a->view()->superview(), window);
  journal().clear();
  // Hiding the window sends the disappearance pair to its root.
  window->setHidden(true);
  EXPECT_EQ(journal(), (std::vector<std::string>{"a.willDisappear", "a.didDisappear"}));
}

TEST_F(ControllerTest, PresentationCoversThePresenterAndDismissalRestoresIt) {
  auto a = screen("a"), b = screen("b");
  show(a);
  journal().clear();
  bool presented = false, dismissed = false;
  // At the call, b loads and gets willAppear, and a gets willDisappear. The did-callbacks and the
  // completion wait for the transition, which advance(0.3) runs past.
  a->presentViewController(b, true, [&] { presented = true; });
  EXPECT_EQ(a->presentedViewController(), b);
  EXPECT_EQ(b->presentingViewController(), a);
  EXPECT_EQ(journal(), (std::vector<std::string>{"b.viewDidLoad", "b.willAppear", "a.willDisappear"}));
  advance(0.3);
  EXPECT_TRUE(presented);
  EXPECT_EQ(journal(), (std::vector<std::string>{"b.viewDidLoad", "b.willAppear", "a.willDisappear", "b.didAppear", "a.didDisappear"}));
  EXPECT_EQ(b->view()->frame(), window->bounds());
  // The presenter's view leaves the window while it is covered, and returns on dismissal.
  EXPECT_EQ(a->view()->superview(), nullptr);  // covered by a full-screen presentation
  // Presenting again while presenting is refused.
  auto c = screen("c");
  // Refused because a is still presenting b; c is never shown.
  a->presentViewController(c, false);
  EXPECT_EQ(a->presentedViewController(), b);
  journal().clear();
  // Even an unanimated dismissal runs its completion only once pump lets it finish, and the
  // will-callbacks of both controllers come before either did-callback.
  b->dismissViewControllerAnimated(false, [&] { dismissed = true; });
  pump();
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(journal(), (std::vector<std::string>{"b.willDisappear", "a.willAppear", "b.didDisappear", "a.didAppear"}));
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(a->view()->superview(), window);
  EXPECT_EQ(b->view()->superview(), nullptr);
}

// A covered view goes back to its place among the window's views: what was put above it (before
// or during the presentation) stays above it, what was below stays below.
TEST_F(ControllerTest, DismissalPutsTheCoveredViewBackWhereItWasAmongItsSiblings) {
  // before and after list the window's subviews from back to front by name. meanwhile, when set,
  // changes the window while the presenter's view is out of it.
  struct Case {
    const char* name;
    std::vector<std::string> before;  // the window's views before the presentation ("a": the presenter's)
    std::function<void(std::map<std::string, ui::ViewRef>&, const ui::WindowRef&)> meanwhile;
    std::vector<std::string> after;  // once dismissed
  } cases[] = {
      {"a notice over it before", {"a", "notice"}, nullptr, {"a", "notice"}},
      {"a notice added meanwhile", {"a"},
       [](auto& views, const ui::WindowRef& w) { w->addSubview(views["notice"]); }, {"a", "notice"}},
      {"views on both sides and one more meanwhile", {"under", "a", "over"},
       [](auto& views, const ui::WindowRef& w) { w->addSubview(views["notice"]); }, {"under", "a", "over", "notice"}},
      {"the view under it taken away meanwhile", {"under", "a", "over"},
       [](auto& views, const ui::WindowRef&) { views["under"]->removeFromSuperview(); }, {"a", "over"}},
      {"the views on both sides taken away meanwhile", {"under", "a", "over"},
       [](auto& views, const ui::WindowRef&) {
         views["under"]->removeFromSuperview();
         views["over"]->removeFromSuperview();
       },
       {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = screen("a"), b = screen("b");
    show(a);
    std::map<std::string, ui::ViewRef> views{{"a", a->view()}};
    // All three extra views are made for every case; only those named in before are added up
    // front, and meanwhile may add notice.
    for (const char* name : {"under", "over", "notice"}) views[name] = std::make_shared<ui::View>(window->bounds());
    for (const auto& name : c.before)
      if (name != "a") window->addSubview(views[name]);
    // The names other than "a" are added above a in list order, and then the first one, if it is
    // not "a", is moved below a. For {under, a, over} this gives a, under, over and then under, a,
    // over.
    if (c.before.front() != "a") window->insertSubviewBelow(views[c.before.front()], a->view());
    a->presentViewController(b, true);
    advance(0.3);
    ASSERT_EQ(a->view()->superview(), nullptr);
    if (c.meanwhile) c.meanwhile(views, window);
    a->dismissViewControllerAnimated(true);
    advance(0.3);
    std::vector<std::string> order;
    // Maps the window's subviews back to names, back to front. Unknown views are skipped here, and
    // the size check below catches them.
    for (const auto& view : window->subviews())
      for (const auto& [name, known] : views)
        if (known == view) order.push_back(name);
    EXPECT_EQ(order, c.after);
    EXPECT_EQ(window->subviews().size(), c.after.size());
  }
}

// A dismissal can come before the presentation is over (a quick tap on back): it ends the
// presentation first, so both completions run once and in order and the presenter is usable again.
TEST_F(ControllerTest, ADismissalDuringThePresentationEndsItAndRestoresThePresenter) {
  struct Case {
    const char* name;
    bool presentAnimated;
    double dismissAfter;  // seconds of the clock after the present call; 0: in the same turn
    bool dismissAnimated;
  };
  const Case cases[] = {
      {"at once, both animated", true, 0, true},
      {"at once, animated present, plain dismiss", true, 0, false},
      {"midway, both animated", true, 0.15, true},
      {"midway, animated present, plain dismiss", true, 0.15, false},
      {"just before the end", true, 0.29, true},
      {"just after the end", true, 0.31, true},
      {"at once, plain present, animated dismiss", false, 0, true},
      {"at once, both plain", false, 0, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    auto a = screen("a"), b = screen("b");
    show(a);
    std::vector<std::string> completions;
    a->presentViewController(b, row.presentAnimated, [&] { completions.push_back("presented"); });
    // When dismissAfter is 0 the dismissal comes in the same turn, before any clock advance.
    if (row.dismissAfter > 0) advance(row.dismissAfter);
    b->dismissViewControllerAnimated(row.dismissAnimated, [&] { completions.push_back("dismissed"); });
    // One second is past both transitions in every row.
    advance(1);
    // Both completions run exactly once, the presentation's first, even when the dismissal came
    // before the presentation finished.
    EXPECT_EQ(completions, (std::vector<std::string>{"presented", "dismissed"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_EQ(b->view()->superview(), nullptr);
    EXPECT_EQ(a->view()->superview(), window);
    EXPECT_EQ(a->appearanceState(), ui::AppearanceState::Appeared);
    // Appearance states end consistent: the presenter shown and the presented controller gone.
    EXPECT_EQ(b->appearanceState(), ui::AppearanceState::Disappeared);
    // A later presentation works and covers the presenter again.
    auto c = screen("c");
    a->presentViewController(c, true);
    advance(1);
    EXPECT_EQ(a->presentedViewController(), c);
    EXPECT_EQ(c->view()->superview(), window);
    EXPECT_EQ(a->view()->superview(), nullptr);
  }
}

// The other way round: presenting from the presenter while its dismissal is running is refused as
// presenting while presenting is, and leaves the presenter in the window to present afterwards.
TEST_F(ControllerTest, APresentationDuringADismissalIsRefusedAndThePresenterStaysUsable) {
  for (bool dismissAnimated : {true, false}) {
    SCOPED_TRACE(dismissAnimated ? "animated dismiss" : "plain dismiss");
    ns::LogCapture log;
    auto a = screen("a"), b = screen("b"), c = screen("c");
    show(a);
    a->presentViewController(b, true);
    advance(1);
    bool dismissed = false;
    b->dismissViewControllerAnimated(dismissAnimated, [&] { dismissed = true; });
    // Only the animated dismissal is still running after 0.15 s. The plain one is tried with no
    // clock advance at all.
    if (dismissAnimated) advance(0.15);
    a->presentViewController(c, true);
    // The refusal is reported in the log, as a presentation made while already presenting is.
    EXPECT_TRUE(log.contains("which is already presenting"));
    advance(1);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    // c was never attached to a presenter by the refused call.
    EXPECT_EQ(c->presentingViewController(), nullptr);
    EXPECT_EQ(a->view()->superview(), window);
    // The same controller that was refused can be presented once the dismissal is over.
    a->presentViewController(c, true);
    advance(1);
    EXPECT_EQ(a->presentedViewController(), c);
    EXPECT_EQ(c->view()->superview(), window);
  }
}

TEST_F(ControllerTest, ASecondDismissalWhileTheFirstRunsHearsOfItsEndToo) {
  auto a = screen("a"), b = screen("b");
  show(a);
  a->presentViewController(b, true);
  advance(1);
  std::vector<std::string> heard;
  b->dismissViewControllerAnimated(true, [&] { heard.push_back("first"); });
  advance(0.1);
  // Neither the second dismissal nor the presenter's own one starts anything new. Even the
  // unanimated one waits, and all three completions run in call order once the first dismissal
  // ends.
  b->dismissViewControllerAnimated(false, [&] { heard.push_back("second"); });
  a->dismissViewControllerAnimated(true, [&] { heard.push_back("third"); });
  EXPECT_TRUE(heard.empty());
  advance(1);
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(a->view()->superview(), window);
}

TEST_F(ControllerTest, PresentingFromAViewOutsideAnyWindowIsRefused) {
  ns::LogCapture log;
  auto a = screen("a");
  // a was never shown, so its view is in no window and the presentation is refused with a log
  // message.
  a->presentViewController(screen("b"), false);
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_TRUE(log.contains("whose view is not in the window hierarchy"));
}

TEST_F(ControllerTest, NavigationPushesAndPopsWithTheBar) {
  auto a = screen("a"), b = screen("b");
  a->setTitle("First");
  auto nav = ui::NavigationController::withRootViewController(a);
  show(nav);
  pump();
  // The navigation controller makes a its child before a's view loads, so didMoveToParent comes
  // first.
  EXPECT_EQ(journal(), (std::vector<std::string>{"a.didMoveToParent", "a.viewDidLoad", "a.willAppear", "a.didAppear"}));
  EXPECT_EQ(nav->navigationBar()->topItem(), a->navigationItem());
  // On a 375-point-wide screen, the bar is 44 high and sits below a 44-point status bar.
  EXPECT_EQ(nav->navigationBar()->frame(), cg::Rect(0, 44, 375, 44));  // under the notched status bar
  journal().clear();
  nav->pushViewController(b, true);
  // At the push, b loads and the will-callbacks run synchronously. The did-callbacks and b's
  // didMoveToParent wait until the transition ends.
  EXPECT_EQ(journal(), (std::vector<std::string>{"b.viewDidLoad", "a.willDisappear", "b.willAppear"}));
  advance(0.35);
  EXPECT_EQ(journal(), (std::vector<std::string>{"b.viewDidLoad", "a.willDisappear", "b.willAppear", "a.didDisappear",
                                                 "b.didAppear", "b.didMoveToParent"}));
  EXPECT_EQ(b->navigationController(), nav);
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_EQ(a->view()->superview(), nullptr);
  // The back button, titled after the screen below, pops.
  pump();
  auto back = nav->navigationBar()->backButton();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->currentTitle(), "First");
  journal().clear();
  ASSERT_TRUE(automation::tap(back));
  advance(0.35);
  // Popping reverses the push: the will pair, then the did pair, with b leaving its parent last.
  EXPECT_EQ(journal(), (std::vector<std::string>{"b.willDisappear", "a.willAppear", "b.didDisappear", "a.didAppear",
                                                 "b.didMoveToParent(nil)"}));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(b->parentViewController(), nullptr);
  // Popping the root returns null and leaves the stack with its one controller.
  EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);  // never below the root
}

TEST_F(ControllerTest, ChildViewsAppearWithTheirShownParent) {
  auto parent = screen("p"), child = screen("c");
  show(parent);
  journal().clear();
  // Containment is done by hand here: add the child, add its view, then notify it. The child's
  // appearance callbacks fire when its view enters the shown parent's view, before
  // didMoveToParent.
  parent->addChildViewController(child);
  parent->view()->addSubview(child->view());
  child->didMoveToParentViewController(parent);
  EXPECT_EQ(journal(), (std::vector<std::string>{"c.viewDidLoad", "c.willAppear", "c.didAppear", "c.didMoveToParent"}));
  journal().clear();
  // Removing the view first sends the disappearance pair; removeFromParentViewController then
  // sends didMoveToParent with a null parent.
  child->view()->removeFromSuperview();
  child->removeFromParentViewController();
  EXPECT_EQ(journal(), (std::vector<std::string>{"c.willDisappear", "c.didDisappear", "c.didMoveToParent(nil)"}));
}

TEST_F(ControllerTest, ATabBarControllerShowsOnlyItsSelectedTab) {
  auto a = screen("a"), b = screen("b");
  auto tabs = std::make_shared<ui::TabBarController>();
  // With no tabs there is no selection.
  EXPECT_EQ(tabs->selectedIndex(), ui::TabBarController::NotFound);
  // Setting the list selects its first controller and makes it a child of the tab controller.
  tabs->setViewControllers({a, b});
  EXPECT_EQ(tabs->selectedViewController(), a);
  EXPECT_EQ(a->parentViewController(), tabs);
  show(tabs);
  EXPECT_EQ(a->view()->superview(), tabs->view());
  EXPECT_EQ(a->view()->frame(), tabs->view()->bounds());
  EXPECT_FALSE(b->isViewLoaded()) << "a tab not selected yet is not made";
  EXPECT_EQ(a->appearanceState(), ui::AppearanceState::Appeared);

  journal().clear();
  tabs->setSelectedIndex(1);
  EXPECT_EQ(tabs->selectedViewController(), b);
  // a's disappearance pair completes before b's view is loaded and appears.
  EXPECT_EQ(journal(), (std::vector<std::string>{"a.willDisappear", "a.didDisappear", "b.viewDidLoad", "b.willAppear",
                                                 "b.didAppear"}));
  EXPECT_FALSE(a->view()->superview());
  EXPECT_EQ(b->view()->frame(), tabs->view()->bounds());

  journal().clear();
  // Both an index past the end and a controller not among the tabs are ignored: the selection
  // stays at 1 and no callbacks run.
  tabs->setSelectedIndex(2);
  tabs->setSelectedViewController(screen("stranger"));
  EXPECT_EQ(tabs->selectedIndex(), 1u) << "no such tab";
  EXPECT_TRUE(journal().empty());

  // The selection follows its controller when the tabs change, and goes when it does.
  tabs->setViewControllers({b});
  // b is now the only tab at index 0, so the selection follows it there; a, no longer listed,
  // loses its parent.
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_FALSE(a->parentViewController());
  tabs->setViewControllers({});
  // With no tabs, the selection clears and the shown controller's view is removed and marked
  // disappeared.
  EXPECT_EQ(tabs->selectedIndex(), ui::TabBarController::NotFound);
  EXPECT_FALSE(b->view()->superview());
  EXPECT_EQ(b->appearanceState(), ui::AppearanceState::Disappeared);
}

TEST_F(ControllerTest, LegacyAlertsNumberTheirButtonsFromTheCancelButton) {
  show(screen("a"));
  auto delegate = std::make_shared<AlertRecorder>();
  auto alert = ui::AlertView::create("\xE6\x8F\x90\xE7\xA4\xBA", "message", delegate, std::string("Cancel"), {"One", "Two"});
  alert->setTag(30001);
  // The cancel button takes index 0 and the other titles follow from 1, so "Two" is index 2.
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(2), "Two");
  alert->show();
  ASSERT_EQ(automation::visibleAlerts().size(), 1u);
  EXPECT_EQ(automation::frontAlert()->alertTitle(), "\xE6\x8F\x90\xE7\xA4\xBA");
  // Its own window covers the screen and is key while it shows.
  EXPECT_NE(ui::Application::sharedApplication()->platformKeyWindow(), window);
  ASSERT_TRUE(automation::pressAlertButton("Two"));
  // Pressing one button sends clicked, willDismiss and didDismiss in that order, all with the same
  // index.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"clicked 2", "willDismiss 2", "didDismiss 2"}));
  EXPECT_TRUE(automation::visibleAlerts().empty());
  EXPECT_TRUE(window->isKeyWindow());
  // A login style alert has a text and a secure field to type into.
  auto login = ui::AlertView::create("Login", "", delegate, std::nullopt, {"OK"});
  login->setAlertViewStyle(ui::AlertViewStyle::LoginAndPasswordInput);
  login->show();
  // Index 1 is the password field of the login style.
  ASSERT_TRUE(login->textFieldAtIndex(1));
  EXPECT_TRUE(login->textFieldAtIndex(1)->isSecureTextEntry());
  automation::typeText(login->textFieldAtIndex(0), "player01");
  EXPECT_EQ(login->textFieldAtIndex(0)->text(), "player01");
  EXPECT_TRUE(automation::pressAlertButtonAtIndex(0));
}

TEST_F(ControllerTest, AnAlertStillShowingGoesWithTheApplicationsReset) {
  auto a = screen("a");
  show(a);
  auto delegate = std::make_shared<AlertRecorder>();
  auto alert = ui::AlertView::create("Left", "open", delegate, std::string("OK"), {});
  alert->show();
  // A weak reference observes the alert's lifetime once the test's own reference is dropped below.
  std::weak_ptr<ui::AlertView> left = alert;
  alert.reset();
  ASSERT_FALSE(left.expired());  // shown, the application holds it

  ui::Application::resetForTesting();
  EXPECT_TRUE(automation::visibleAlerts().empty());
  EXPECT_TRUE(left.expired()) << "its window still holds it";
  // Every window left after the reset is either the test's own window or hidden.
  for (auto& w : ui::Application::sharedApplication()->windows())
    EXPECT_TRUE(w == window || w->isHidden()) << w->className();
  // Nothing covers the screen: a touch reaches the window underneath, and no delegate heard of it.
  EXPECT_EQ(ui::TouchSynthesizer::hitTest(a->view()->center()).first, window);
  EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(ControllerTest, AlertControllersRunTheHandlerOnceDismissed) {
  auto a = screen("a");
  show(a);
  std::vector<std::string> ran;
  auto alert = ui::AlertController::alertControllerWithTitle(std::string("\xE6\xB7\xBB\xE5\x8A\xA0"), std::nullopt,
                                                             ui::AlertControllerStyle::Alert);
  // The configuration handler runs on the new text field, here setting its placeholder.
  alert->addTextFieldWithConfigurationHandler([](const ui::TextFieldRef& f) { f->setPlaceholder("name"); });
  alert->addAction(ui::AlertAction::actionWithTitle(std::string("Cancel"), ui::AlertActionStyle::Cancel,
                                                    [&](const ui::AlertActionRef&) { ran.push_back("cancel"); }));
  alert->addAction(ui::AlertAction::actionWithTitle(std::string("OK"), ui::AlertActionStyle::Default,
                                                    [&](const ui::AlertActionRef&) {
                                                      ran.push_back("ok " + alert->textFields()[0]->text());
                                                      // The alert is gone: presenting again works.
                                                      a->presentViewController(screen("next"), false);
                                                    }));
  // A second cancel action is refused.
  alert->addAction(ui::AlertAction::actionWithTitle(std::string("Cancel 2"), ui::AlertActionStyle::Cancel, nullptr));
  EXPECT_EQ(alert->actions().size(), 2u);
  ns::Value colour = ns::Value("orange");
  // Values are set by key name through key-value coding; the test goes on to present the alert
  // without checking how they are shown.
  objc::setValueForKey(*alert->actions()[1], colour, "titleTextColor");
  objc::setValueForKey(*alert, ns::Value("attributed"), "attributedTitle");
  a->presentViewController(alert, true);
  advance(0.3);
  ASSERT_EQ(automation::visibleAlerts().size(), 1u);
  // The buttons appear in the order their actions were added.
  EXPECT_EQ(automation::frontAlert()->buttonTitles(), (std::vector<std::string>{"Cancel", "OK"}));
  EXPECT_TRUE(alert->textFields()[0]->isFirstResponder());
  automation::typeText(alert->textFields()[0], "alt1");
  ASSERT_TRUE(automation::pressAlertButton("OK"));
  // The press starts the dismissal; the handler runs only once pump lets it finish.
  EXPECT_TRUE(ran.empty());  // after the dismissal
  pump();
  EXPECT_EQ(ran, (std::vector<std::string>{"ok alt1"}));
  EXPECT_TRUE(automation::visibleAlerts().empty());
  EXPECT_TRUE(a->presentedViewController());
  // What is presented now is the "next" screen from the handler, not the alert.
  EXPECT_NE(a->presentedViewController(), alert);
}
