// Layout files in the app bundle: nibs and storyboards build views and controllers by class
// name, set properties, connect outlets and actions, and wake the objects once all are
// connected. A form built from a storyboard is then driven the way a person would: typing,
// tapping, an alert, and an animation finishing on the manual clock. Bad files are logged.
#include <cstring>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/core/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Action.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

namespace {

// A login form: outlets to its fields, button and a height constraint; actions by name.
class TestLoginForm : public ui::View, public ui::TextFieldDelegate {
 public:
  OBJC_CLASS(TestLoginForm)
  TestLoginForm() : ui::View(cg::Rect()) {}
  // The outlets are weak pointers, so every use locks first and has to cope with null. The
  // storyboard fills them through the property names registered below.
  std::weak_ptr<ui::TextField> nameField, passwordField;
  std::weak_ptr<ui::Button> loginButton;
  std::weak_ptr<ui::LayoutConstraint> panelHeight;
  // Records events in the order they happen. The tests compare whole sequences, so the order and
  // exact text of each entry matter.
  std::vector<std::string> journal;
  bool awake = false;
  // This is true only if the three view outlets could be locked when awakeFromNib ran. That shows
  // the loader connected them before waking anything. panelHeight is not part of this check.
  bool outletsAtWake = false;

  void awakeFromNib() override {
    awake = true;
    outletsAtWake = nameField.lock() && passwordField.lock() && loginButton.lock();
  }
  // The login button: checks the input, warns with an alert, or slides the form away.
  void login(const std::shared_ptr<ui::Button>& sender) {
    // The title is optional, so a button without one logs just "login:". The test expects the
    // prefix followed by the button's normal-state title from the storyboard.
    journal.push_back("login:" + sender->currentTitle().value_or(""));
    auto name = nameField.lock();
    // A missing name outlet and an empty name both take the alert path. The early return below
    // means no fade-out animation starts.
    if (!name || name->text().empty()) {
      auto alert = ui::AlertController::alertControllerWithTitle(std::string("\xE6\x8F\x90\xE7\xA4\xBA"),
                                                                 std::string("\xE7\x94\xA8\xE6\x88\xB7\xE5\x90\x8D\xE4\xB8\x8D\xE8\x83\xBD\xE4\xB8\xBA\xE7\xA9\xBA"),
                                                                 ui::AlertControllerStyle::Alert);
      // The alert action's closure holds this shared pointer to the form rather than a raw this.
      // It pushes "alert ok" when the alert's button is pressed.
      auto self = sharedFromThis<TestLoginForm>();
      alert->addAction(ui::AlertAction::actionWithTitle(std::string("\xE7\xA1\xAE\xE5\xAE\x9A"), ui::AlertActionStyle::Default,
                                                        [self](const ui::AlertActionRef&) { self->journal.push_back("alert ok"); }));
      // Presents from the controller found by viewController() below. The test advances the clock
      // before it looks for the alert.
      viewController()->presentViewController(alert, true);
      return;
    }
    // The alpha change inside the block takes effect on the model at once. The completion runs
    // only when the 0.5 s duration has passed on the test's manual clock, and it logs "hidden" if
    // the animation finished and "interrupted" otherwise.
    ui::View::animateWithDuration(0.5, [this] { setAlpha(0); }, [this](bool finished) {
      journal.push_back(finished ? "hidden" : "interrupted");
    });
  }
  // The text fields call this because the storyboard sets their delegate to the form. Return in
  // the name field moves focus to the password field, and every call logs "return".
  bool textFieldShouldReturn(const ui::TextFieldRef& field) override {
    journal.push_back("return");
    if (field == nameField.lock()) passwordField.lock()->becomeFirstResponder();
    return true;
  }
  // Declared here and defined after the controller class.
  std::shared_ptr<ui::ViewController> viewController() const;
};

// The scene's controller. It holds only a weak outlet to the form and a flag that the loader's
// awakeFromNib sets.
class TestLoginController : public ui::ViewController {
 public:
  OBJC_CLASS(TestLoginController)
  std::weak_ptr<TestLoginForm> form;
  bool awake = false;
  void awakeFromNib() override { awake = true; }
};

// The walk starts at the superview, so the form itself is never asked. The loop returns the first
// ancestor that reports a controller, or null when it reaches the top. In the storyboard the first
// ancestor asked is the scene's root view.
std::shared_ptr<ui::ViewController> TestLoginForm::viewController() const {
  for (auto v = superview(); v; v = v->superview())
    if (auto c = v->viewController()) return c;
  return nullptr;
}

// Registers the class under its own name with UIView as its base, so the storyboard's "class":
// "TestLoginForm" can build it. The four property names must match the keys in the form's
// "outlets" map.
OBJC_REGISTER(TestLoginForm, UIView) {
  cls.property("nameField", &TestLoginForm::nameField);
  cls.property("passwordField", &TestLoginForm::passwordField);
  cls.property("loginButton", &TestLoginForm::loginButton);
  cls.property("panelHeight", &TestLoginForm::panelHeight);
}
// Maps the selector string used in the button's "actions" entry to login. The storyboard names the
// form as its target.
UI_METHODS(TestLoginForm) { methods.add("login:", &TestLoginForm::login); }
// Exposes the weak form outlet that the controller scene's "outlets" map connects to the view with
// id "form".
OBJC_REGISTER(TestLoginController, UIViewController) { cls.property("form", &TestLoginController::form); }

// Objects refer to each other by "id": outlets, delegates ({"ref": ...}) and the constraint's
// "first" all name ids. The constraint's constant of 310 matches the form's frame height. The
// "Plain" scene names an unregistered class so the bad-file test can check the fallback.
// initialViewController serves instantiateInitialViewController.
const char* kStoryboard = R"({
  "initialViewController": "TestLoginController",
  "scenes": [
    {
      "identifier": "TestLoginController",
      "class": "TestLoginController",
      "properties": {"title": "Login"},
      "outlets": {"form": "form"},
      "view": {
        "class": "UIView", "frame": "{{0, 0}, {375, 812}}",
        "properties": {"backgroundColor": "clear"},
        "subviews": [
          {
            "class": "TestLoginForm", "id": "form", "frame": "{{37, 200}, {300, 310}}",
            "properties": {"backgroundColor": "#FFFFFF", "layer.cornerRadius": 8, "clipsToBounds": true, "tag": 42},
            "outlets": {"nameField": "name", "passwordField": "password", "loginButton": "button", "panelHeight": "height"},
            "subviews": [
              {"class": "UITextField", "id": "name", "frame": "{{20, 40}, {260, 40}}",
               "properties": {"placeholder": "6-12", "font": {"size": 15}, "delegate": {"ref": "form"}}},
              {"class": "UITextField", "id": "password", "frame": "{{20, 100}, {260, 40}}",
               "properties": {"secureTextEntry": true, "delegate": {"ref": "form"}}},
              {"class": "UIButton", "id": "button", "frame": "{{20, 200}, {260, 44}}",
               "states": {"normal": {"title": "\u767b\u5f55", "titleColor": "white"}},
               "properties": {"backgroundColor": "#FF7F00"},
               "actions": [{"selector": "login:", "target": "form", "events": ["touchUpInside"]}]}
            ],
            "constraints": [
              {"id": "height", "first": "form", "firstAttribute": "height", "relation": "==", "constant": 310}
            ]
          }
        ]
      }
    },
    {"identifier": "Plain", "class": "NoSuchController"}
  ]
})";

}  // namespace

// The fixture writes the login storyboard into the bundle directory before each test and opens
// that bundle for loading.
class LayoutFileTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The file has to exist before the bundle is opened and searched.
    harness->addBundleFile("ZQSDK.bundle/ZQUserShow.storyboard", std::string(kStoryboard));
    sdk = ns::Bundle::bundleWithPath(harness->bundleDirectory() + "/ZQSDK.bundle");
  }
  std::shared_ptr<ns::Bundle> sdk;
};

TEST_F(LayoutFileTest, AStoryboardFormWorksAsAPersonUsesIt) {
  auto storyboard = ui::Storyboard::storyboardWithName("ZQUserShow", sdk);
  ASSERT_TRUE(storyboard);
  // The cast gives null if the scene was built as some other class. That would make the ASSERT
  // below fail instead of the test crashing later.
  auto controller = std::dynamic_pointer_cast<TestLoginController>(storyboard->instantiateViewControllerWithIdentifier("TestLoginController"));
  ASSERT_TRUE(controller);
  EXPECT_TRUE(controller->awake);
  EXPECT_EQ(controller->title(), "Login");
  EXPECT_FALSE(controller->isViewLoaded());  // built when first needed
  window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
  window->setRootViewController(controller);
  window->makeKeyAndVisible();
  // Runs the loop so that the window loads the controller's view, connecting the form outlet, and
  // lays it out.
  pump();

  auto form = controller->form.lock();
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->awake);
  EXPECT_TRUE(form->outletsAtWake);  // every outlet was connected before anyone woke
  EXPECT_EQ(form->layer()->cornerRadius(), 8);
  EXPECT_EQ(form->tag(), 42);
  EXPECT_TRUE(form->backgroundColor()->isEqual(*ui::Color::colorWithRed(1, 1, 1, 1)));
  auto name = form->nameField.lock(), password = form->passwordField.lock();
  ASSERT_TRUE(name && password);
  EXPECT_EQ(name->font()->pointSize(), 15);
  EXPECT_TRUE(password->isSecureTextEntry());
  // Finds the login button by its title text, which comes from the "states" → "normal" entry.
  EXPECT_EQ(automation::findViewWithText("\xE7\x99\xBB\xE5\xBD\x95"), form->loginButton.lock());
  EXPECT_EQ(automation::outlet<TestLoginForm>(controller, "form"), form);

  // An empty name: the button's action warns with an alert, whose button the person presses.
  ASSERT_TRUE(automation::tap(form->loginButton.lock()));
  // Moves the manual clock on so the alert's presentation completes before the test queries the
  // front alert.
  advance(0.3);
  ASSERT_TRUE(automation::frontAlert());
  EXPECT_EQ(automation::frontAlert()->alertMessage(), "\xE7\x94\xA8\xE6\x88\xB7\xE5\x90\x8D\xE4\xB8\x8D\xE8\x83\xBD\xE4\xB8\xBA\xE7\xA9\xBA");
  ASSERT_TRUE(automation::pressAlertButton("\xE7\xA1\xAE\xE5\xAE\x9A"));
  pump();
  // The tap logs first, then the alert's action logs. The name field was empty, so no animation
  // started.
  EXPECT_EQ(form->journal, (std::vector<std::string>{"login:\xE7\x99\xBB\xE5\xBD\x95", "alert ok"}));

  // Typing: return in the name field moves to the password field through the delegate.
  form->journal.clear();
  // The trailing newline acts as return and reaches textFieldShouldReturn, which hands first
  // responder to the password field.
  ASSERT_TRUE(automation::typeText(name, "player01\n"));
  EXPECT_TRUE(password->isFirstResponder());
  automation::typeText(password, "secret");
  EXPECT_EQ(name->text(), "player01");
  EXPECT_EQ(password->text(), "secret");
  ASSERT_TRUE(automation::tap(form->loginButton.lock()));
  EXPECT_EQ(form->alpha(), 0);  // the model value changes at once
  // 0.49 s is just short of the 0.5 s duration, so the completion has not run yet. The extra 0.01
  // s below reaches the full duration and adds "hidden".
  advance(0.49);
  EXPECT_EQ(form->journal, (std::vector<std::string>{"return", "login:\xE7\x99\xBB\xE5\xBD\x95"}));
  advance(0.01);
  EXPECT_EQ(form->journal.back(), "hidden");
}

// A storyboard's own connections: "show" pushes the next scene on the navigation controller,
// "present" presents it; a segue to a missing scene does nothing.
TEST_F(LayoutFileTest, StoryboardSeguesShowAndPresentOtherScenes) {
  // Three buttons carry segues instead of selectors: "show" pushes Next, "present" presents it,
  // and "nowhere" names a scene that does not exist.
  const char* storyboardText = R"({
    "scenes": [
      {"identifier": "Start", "class": "UIViewController",
       "view": {"class": "UIView", "frame": "{{0, 0}, {375, 812}}", "subviews": [
         {"class": "UIButton", "id": "push", "frame": "{{0, 300}, {100, 40}}", "states": {"normal": {"title": "push"}},
          "actions": [{"segue": "Next", "kind": "show"}]},
         {"class": "UIButton", "id": "modal", "frame": "{{0, 350}, {100, 40}}", "states": {"normal": {"title": "modal"}},
          "actions": [{"segue": "Next", "kind": "present"}]},
         {"class": "UIButton", "id": "nowhere", "frame": "{{0, 400}, {100, 40}}", "states": {"normal": {"title": "nowhere"}},
          "actions": [{"segue": "Missing"}]}
       ]}},
      {"identifier": "Next", "class": "UIViewController", "properties": {"title": "Next"},
       "view": {"class": "UIView", "frame": "{{0, 0}, {375, 812}}"}}
    ]
  })";
  // Builds the storyboard from bytes in memory under the name "Segues" rather than from a bundle
  // file.
  auto storyboard = ui::Storyboard::storyboardWithData(ns::Bytes(storyboardText, storyboardText + std::strlen(storyboardText)),
                                                       "Segues", sdk);
  ASSERT_TRUE(storyboard);
  auto start = storyboard->instantiateViewControllerWithIdentifier("Start");
  // The navigation controller gives "show" a stack to push onto. It starts with one controller.
  auto navigation = ui::NavigationController::withRootViewController(start);
  window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
  window->setRootViewController(navigation);
  window->makeKeyAndVisible();
  pump();

  // The missing segue is tapped first, so the checks below show that nothing was pushed or
  // presented.
  ASSERT_TRUE(automation::tap(automation::findViewWithText("nowhere")));
  advance(0.5);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
  EXPECT_FALSE(start->presentedViewController());

  ASSERT_TRUE(automation::tap(automation::findViewWithText("push")));
  advance(0.5);
  ASSERT_EQ(navigation->viewControllers().size(), 2u);
  EXPECT_EQ(navigation->topViewController()->title(), "Next");
  // Pops without animation back to one controller so the present case starts from the same state.
  navigation->popViewControllerAnimated(false);
  pump();

  ASSERT_TRUE(automation::tap(automation::findViewWithText("modal")));
  advance(0.5);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
  // Accepts the presentation whether it landed on the start controller or on the navigation
  // controller.
  ASSERT_TRUE(start->presentedViewController() || navigation->presentedViewController());
}

// A cell from a nib keeps its views in its content view, so a tap on a label of a row (a view
// that takes no touches) selects the row as a person expects.
TEST_F(LayoutFileTest, NibCellsHoldTheirViewsInTheContentView) {
  // The nib's only top-level object is a cell whose label carries tag 7. The data source below
  // finds the label by that tag.
  harness->addBundleFile("ZQSDK.bundle/NameCell.nib", std::string(R"({"objects": [
    {"class": "UITableViewCell", "frame": "{{0, 0}, {320, 50}}",
     "subviews": [{"class": "UILabel", "id": "name", "frame": "{{20, 0}, {200, 50}}", "properties": {"tag": 7}}]}
  ]})"));
  // Three rows. Each cell is dequeued from the nib registered as "NameCell" and labelled "row N",
  // and selections are recorded in order.
  struct Rows : ui::TableViewDataSource, ui::TableViewDelegate {
    std::vector<long> selected;
    long tableViewNumberOfRowsInSection(const ui::TableViewRef&, long) override { return 3; }
    ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& table, const ui::IndexPath& ip) override {
      auto cell = table->dequeueReusableCellWithIdentifier("NameCell", ip);
      std::dynamic_pointer_cast<ui::Label>(cell->viewWithTag(7))->setText("row " + std::to_string(ip.row));
      return cell;
    }
    void tableViewDidSelectRowAtIndexPath(const ui::TableViewRef&, const ui::IndexPath& ip) override { selected.push_back(ip.row); }
  };
  auto rows = std::make_shared<Rows>();
  auto root = showWindow();
  auto table = std::make_shared<ui::TableView>(cg::Rect{{0, 100}, {320, 300}});
  table->setRowHeight(50);
  // The registration must come before reloadData. Otherwise dequeueing by index path has no nib to
  // build cells from.
  table->registerNib(ui::Nib::nibWithName("NameCell", sdk), "NameCell");
  table->setDataSource(rows);
  table->setDelegate(rows);
  root->addSubview(table);
  table->reloadData();
  pump();

  auto label = automation::findViewWithText("row 1");
  ASSERT_TRUE(label);
  // The label's superview's superview is a cell, and the next check shows the label's direct
  // parent is that cell's content view.
  ASSERT_TRUE(std::dynamic_pointer_cast<ui::TableViewCell>(label->superview()->superview()));
  EXPECT_EQ(label->superview(), std::dynamic_pointer_cast<ui::TableViewCell>(label->superview()->superview())->contentView());
  // The tap is on the label but selects the row. The delegate records row 1, the row labelled "row
  // 1".
  ASSERT_TRUE(automation::tap(label));
  pump();
  EXPECT_EQ(rows->selected, (std::vector<long>{1}));
}

TEST_F(LayoutFileTest, ConstraintOutletsChangeTheLayout) {
  auto storyboard = ui::Storyboard::storyboardWithName("ZQUserShow", sdk);
  auto controller = std::dynamic_pointer_cast<TestLoginController>(storyboard->instantiateInitialViewController());
  ASSERT_TRUE(controller);
  controller->view()->layoutIfNeeded();
  auto form = controller->form.lock();
  // With autoresizing turned off, the height constraint decides the form's frame, so changing its
  // constant changes the layout.
  form->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto height = form->panelHeight.lock();
  ASSERT_TRUE(height);
  controller->view()->layoutIfNeeded();
  EXPECT_EQ(form->frame().size.height, 310);
  // Setting the constant to 0 gives a height of 0 at the next layout pass.
  height->setConstant(0);
  controller->view()->layoutIfNeeded();
  EXPECT_EQ(form->frame().size.height, 0);
}

TEST_F(LayoutFileTest, NibsConnectTheirOwnerAndReturnTopLevelObjects) {
  harness->addBundleFile("Cell.nib", std::string(R"({
    "objects": [
      {"class": "UIView", "id": "cell", "frame": "{{0, 0}, {320, 44}}",
       "subviews": [{"class": "UILabel", "id": "title", "frame": "{{10, 0}, {300, 44}}",
                     "properties": {"text": "Hello", "textColor": {"white": 0.2}, "numberOfLines": 2}}]},
      {"class": "UITapGestureRecognizer", "id": "tap"}
    ],
    "owner": {"outlets": {"form": "cell"}}
  })"));
  auto owner = std::make_shared<TestLoginController>();
  // Returns the nib's top-level objects in file order, the view and then the tap recognizer. The
  // label is a subview, not a top-level object, so two objects come back.
  auto top = ui::loadNibNamed("Cell", owner);
  ASSERT_EQ(top.size(), 2u);
  auto cell = std::dynamic_pointer_cast<ui::View>(top[0]);
  ASSERT_TRUE(cell);
  auto label = std::dynamic_pointer_cast<ui::Label>(cell->subviews().at(0));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "Hello");
  EXPECT_EQ(label->numberOfLines(), 2);
  // A colour written as {"white": 0.2} is read as white 0.2 with an alpha of 1.
  EXPECT_TRUE(label->textColor()->isEqual(*ui::Color::colorWithWhite(0.2, 1)));
  EXPECT_TRUE(std::dynamic_pointer_cast<ui::TapGestureRecognizer>(top[1]));
  // The owner's outlet named a plain view, not a login form: refused and logged, no crash.
  EXPECT_EQ(owner->form.lock(), nullptr);
}

TEST_F(LayoutFileTest, BadFilesAreLoggedNeverFatal) {
  ns::LogCapture log;
  // A missing storyboard gives null and a log line rather than a failure.
  EXPECT_EQ(ui::Storyboard::storyboardWithName("Missing", sdk), nullptr);
  EXPECT_TRUE(log.contains("Could not find a storyboard named 'Missing'"));
  auto storyboard = ui::Storyboard::storyboardWithName("ZQUserShow", sdk);
  // An unknown scene identifier likewise gives null and a log line.
  EXPECT_EQ(storyboard->instantiateViewControllerWithIdentifier("Nope"), nullptr);
  EXPECT_TRUE(log.contains("doesn't contain a view controller with identifier 'Nope'"));
  // An unknown class falls back to the plain class, as the platform does.
  auto plain = storyboard->instantiateViewControllerWithIdentifier("Plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->className(), "UIViewController");
  EXPECT_TRUE(log.contains("Unknown class NoSuchController"));

  harness->addBundleFile("Broken.nib", std::string("{ not json"));
  // Text that is not JSON yields no objects.
  EXPECT_TRUE(ui::loadNibNamed("Broken", nullptr).empty());
  // Each object breaks a different rule, and each rule has its own log message. The bare 42 is not
  // an object, so three of the four entries come back.
  harness->addBundleFile("Odd.nib", std::string(R"({"objects": [
    {"class": "UILabel", "properties": {"noSuchKey": 1, "textColor": "not a colour", "frame": 12}},
    {"class": "UIButton", "actions": [{"selector": "x:", "target": "nobody"}], "states": {"weird": {}}},
    {"class": "UIView", "constraints": [{"first": "ghost", "firstAttribute": "width"}]},
    42
  ]})"));
  auto objects = ui::loadNibNamed("Odd", nullptr);
  EXPECT_EQ(objects.size(), 3u);
  EXPECT_TRUE(log.contains("noSuchKey"));
  EXPECT_TRUE(log.contains("unreadable colour"));
  EXPECT_TRUE(log.contains("names no target"));
  EXPECT_TRUE(log.contains("unknown control state"));
  EXPECT_TRUE(log.contains("is not a view"));
}
