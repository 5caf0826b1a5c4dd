// Layout constraints: the solver meets required relations and prefers higher priorities over
// any number of lower ones; the visual format reads as the platform's does; intrinsic sizes
// take part with hugging and compression resistance; a HUD-like bezel sizes and centres itself;
// a scroll view's content is placed in, and sizes, its content area.
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/automation/UiActions.h"
#include "platform/core/Log.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutSolver.h"
#include "platform/ui/ScrollView.h"

namespace {

using ui::LayoutAttribute;
using ui::LayoutConstraint;
using ui::LayoutRelation;

ui::LayoutConstraintRef eq(const ui::ViewRef& a, LayoutAttribute aa, const ui::ViewRef& b, LayoutAttribute ba,
                           double constant = 0, double multiplier = 1) {
  return LayoutConstraint::constraintWithItem(a, aa, LayoutRelation::Equal, b, ba, multiplier, constant);
}

ui::ViewRef freeView(const ui::ViewRef& parent, cg::Rect frame = {}) {
  auto v = std::make_shared<ui::View>(frame);
  v->setTranslatesAutoresizingMaskIntoConstraints(false);
  parent->addSubview(v);
  return v;
}

}  // namespace

TEST(LayoutSolverTest, HigherPrioritiesWinOutright) {
  using namespace ui::layout;
  Solver s({250, 750});
  Variable x = s.newVariable();
  // Many weak wishes for 0 never outweigh one stronger wish for 100.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(s.addConstraint(Expression(x), Relation::Equal, 250));
  ASSERT_TRUE(s.addConstraint(Expression(x).add(Expression(-100)), Relation::Equal, 750));
  EXPECT_NEAR(s.value(x), 100, 1e-9);
  // A required bound clips the preference.
  ASSERT_TRUE(s.addConstraint(Expression(x).add(Expression(-60)), Relation::LessOrEqual, 1000));
  EXPECT_NEAR(s.value(x), 60, 1e-9);
  // A contradicting required constraint is refused and changes nothing.
  EXPECT_FALSE(s.addConstraint(Expression(x).add(Expression(-80)), Relation::GreaterOrEqual, 1000));
  EXPECT_NEAR(s.value(x), 60, 1e-9);
}

TEST(LayoutSolverTest, SystemsOfEqualitiesAndInequalities) {
  using namespace ui::layout;
  Solver s({});
  Variable a = s.newVariable(), b = s.newVariable(), c = s.newVariable();
  // a + b = 10, b = 2c, c >= 3, a >= 1
  ASSERT_TRUE(s.addConstraint(Expression(a).add(b, 1).add(Expression(-10)), Relation::Equal, 1000));
  ASSERT_TRUE(s.addConstraint(Expression(b).add(c, -2), Relation::Equal, 1000));
  ASSERT_TRUE(s.addConstraint(Expression(c).add(Expression(-3)), Relation::GreaterOrEqual, 1000));
  ASSERT_TRUE(s.addConstraint(Expression(a).add(Expression(-1)), Relation::GreaterOrEqual, 1000));
  EXPECT_NEAR(s.value(a) + s.value(b), 10, 1e-9);
  EXPECT_NEAR(s.value(b), 2 * s.value(c), 1e-9);
  EXPECT_GE(s.value(c), 3 - 1e-9);
  EXPECT_GE(s.value(a), 1 - 1e-9);
}

class ConstraintTest : public UiTest {};

TEST_F(ConstraintTest, EdgesSizesAndCentresPlaceViews) {
  auto parent = std::make_shared<ui::View>(cg::Rect(0, 0, 300, 200));
  auto a = freeView(parent), b = freeView(parent);
  parent->addConstraints({
      eq(a, LayoutAttribute::Left, parent, LayoutAttribute::Left, 20),
      eq(a, LayoutAttribute::Top, parent, LayoutAttribute::Top, 10),
      eq(a, LayoutAttribute::Width, nullptr, LayoutAttribute::NotAnAttribute, 100),
      eq(a, LayoutAttribute::Height, a, LayoutAttribute::Width, 0, 0.5),
      eq(b, LayoutAttribute::Left, a, LayoutAttribute::Right, 8),
      eq(b, LayoutAttribute::Right, parent, LayoutAttribute::Right, -20),
      eq(b, LayoutAttribute::CenterY, a, LayoutAttribute::CenterY),
      eq(b, LayoutAttribute::Height, nullptr, LayoutAttribute::NotAnAttribute, 30),
  });
  parent->layoutIfNeeded();
  EXPECT_EQ(a->frame(), cg::Rect(20, 10, 100, 50));
  EXPECT_EQ(b->frame(), cg::Rect(128, 20, 152, 30));
  // The holder resized: the constraints follow.
  parent->setFrame(cg::Rect(0, 0, 400, 200));
  parent->layoutIfNeeded();
  EXPECT_EQ(b->frame().size.width, 252);
}

TEST_F(ConstraintTest, VisualFormatLanguage) {
  auto parent = std::make_shared<ui::View>(cg::Rect(0, 0, 300, 100));
  auto a = freeView(parent), b = freeView(parent);
  std::map<std::string, ui::ViewRef> views{{"a", a}, {"b", b}};
  ns::Dictionary metrics{{"margin", 10}};
  auto add = [&](const std::string& f) {
    auto cs = LayoutConstraint::constraintsWithVisualFormat(f, 0, metrics, views);
    EXPECT_FALSE(cs.empty()) << f;
    parent->addConstraints(cs);
  };
  add("H:|-margin-[a(==80)]-[b(>=50@750)]-(margin)-|");
  add("V:|-[a(40)]");
  add("V:|-[b(==a)]");
  parent->layoutIfNeeded();
  EXPECT_EQ(a->frame(), cg::Rect(10, 20, 80, 40));
  EXPECT_EQ(b->frame(), cg::Rect(98, 20, 192, 40));
  ns::LogCapture log;
  EXPECT_TRUE(LayoutConstraint::constraintsWithVisualFormat("H:|-[nope]", 0, metrics, views).empty());
  EXPECT_TRUE(LayoutConstraint::constraintsWithVisualFormat("H:|-(>=missingMetric)-[a]", 0, metrics, views).empty());
  EXPECT_TRUE(log.contains("Unable to parse constraint format"));
}

TEST_F(ConstraintTest, IntrinsicSizesHugAndResistCompression) {
  auto parent = std::make_shared<ui::View>(cg::Rect(0, 0, 300, 100));
  auto label = std::make_shared<ui::Label>(cg::Rect());
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  label->setText("Hello");
  parent->addSubview(label);
  parent->addConstraints({eq(label, LayoutAttribute::CenterX, parent, LayoutAttribute::CenterX),
                          eq(label, LayoutAttribute::CenterY, parent, LayoutAttribute::CenterY)});
  parent->layoutIfNeeded();
  cg::Size natural = label->intrinsicContentSize();
  EXPECT_EQ(label->frame().size, natural);
  EXPECT_NEAR(label->center().x, 150, 0.5);
  // A width wish weaker than the compression resistance does not squeeze the text.
  auto narrow = LayoutConstraint::constraintWithItem(label, LayoutAttribute::Width, LayoutRelation::Equal, nullptr,
                                                     LayoutAttribute::NotAnAttribute, 1, 10);
  narrow->setPriority(500);
  parent->addConstraint(narrow);
  parent->layoutIfNeeded();
  EXPECT_EQ(label->frame().size.width, natural.width);
  narrow->setPriority(800);
  parent->layoutIfNeeded();
  EXPECT_EQ(label->frame().size.width, 10);
}

TEST_F(ConstraintTest, ABezelCentresSizesItselfAndYieldsToTheEdges) {
  // The indicator HUD's layout: centre (998), edges at least a margin in (999), a minimum size
  // (997), content stacked inside with equal spacers.
  auto hud = std::make_shared<ui::View>(cg::Rect(0, 0, 375, 812));
  auto bezel = freeView(hud);
  auto label = std::make_shared<ui::Label>(cg::Rect());
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  label->setText("Loading");
  bezel->addSubview(label);
  double margin = 20;
  std::map<std::string, ui::ViewRef> views{{"bezel", bezel}, {"label", label}};
  ns::Dictionary metrics{{"margin", margin}};
  auto centreX = eq(bezel, LayoutAttribute::CenterX, hud, LayoutAttribute::CenterX);
  auto centreY = eq(bezel, LayoutAttribute::CenterY, hud, LayoutAttribute::CenterY);
  centreX->setPriority(998);
  centreY->setPriority(998);
  hud->addConstraints({centreX, centreY});
  for (const char* f : {"|-(>=margin)-[bezel]-(>=margin)-|", "V:|-(>=margin)-[bezel]-(>=margin)-|"}) {
    auto cs = LayoutConstraint::constraintsWithVisualFormat(f, 0, metrics, views);
    for (auto& c : cs) c->setPriority(999);
    hud->addConstraints(cs);
  }
  auto minW = LayoutConstraint::constraintWithItem(bezel, LayoutAttribute::Width, LayoutRelation::GreaterThanOrEqual, nullptr,
                                                   LayoutAttribute::NotAnAttribute, 1, 150);
  auto minH = LayoutConstraint::constraintWithItem(bezel, LayoutAttribute::Height, LayoutRelation::GreaterThanOrEqual, nullptr,
                                                   LayoutAttribute::NotAnAttribute, 1, 100);
  minW->setPriority(997);
  minH->setPriority(997);
  bezel->addConstraints({minW, minH});
  bezel->addConstraints(LayoutConstraint::constraintsWithVisualFormat("|-(>=margin)-[label]-(>=margin)-|", 0, metrics, views));
  bezel->addConstraints({eq(label, LayoutAttribute::CenterX, bezel, LayoutAttribute::CenterX),
                         eq(label, LayoutAttribute::CenterY, bezel, LayoutAttribute::CenterY)});
  hud->layoutIfNeeded();
  EXPECT_EQ(bezel->frame().size, (cg::Size{150, 100}));
  // Centred, to the nearest pixel of the 3x screen.
  EXPECT_NEAR(bezel->center().x, 187.5, 1.0 / 3);
  EXPECT_EQ(bezel->center().y, 406);
  EXPECT_NEAR(label->center().x, 75, 0.5);
  // A host smaller than the minimum: the edges (999) win over the minimum size (997).
  hud->setFrame(cg::Rect(0, 0, 160, 120));
  hud->layoutIfNeeded();
  EXPECT_EQ(bezel->frame(), cg::Rect(20, 20, 120, 80));
}

TEST_F(ConstraintTest, ConflictsAreLoggedAndLayoutGoesOn) {
  ns::LogCapture log;
  auto parent = std::make_shared<ui::View>(cg::Rect(0, 0, 100, 100));
  auto a = freeView(parent);
  parent->addConstraints({eq(a, LayoutAttribute::Width, nullptr, LayoutAttribute::NotAnAttribute, 50),
                          eq(a, LayoutAttribute::Width, nullptr, LayoutAttribute::NotAnAttribute, 70)});
  parent->layoutIfNeeded();
  EXPECT_EQ(a->frame().size.width, 50);
  EXPECT_TRUE(log.contains("Unable to simultaneously satisfy constraints"));
}

// A form in a scroll view pinned to its content edges: the content size follows the laid-out
// form, the form stays put in the content as the view scrolls, and a drag brings its end into
// view. The holder of the constraints is the scroll view itself or a view around it.
class ScrollContentTest : public ConstraintTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ScrollContentTest, ContentEdgesPlaceTheContentAndSizeIt) {
  const bool heldByScrollView = GetParam();
  auto root = showWindow();
  auto scroll = std::make_shared<ui::ScrollView>(cg::Rect(0, 100, 300, 200));
  root->addSubview(scroll);
  auto card = freeView(scroll), button = freeView(scroll), banner = freeView(scroll);
  std::vector<ui::LayoutConstraintRef> constraints{
      eq(card, LayoutAttribute::Top, scroll, LayoutAttribute::Top, 10),
      eq(card, LayoutAttribute::Leading, scroll, LayoutAttribute::Leading, 15),
      eq(card, LayoutAttribute::Width, nullptr, LayoutAttribute::NotAnAttribute, 120),
      eq(card, LayoutAttribute::Height, nullptr, LayoutAttribute::NotAnAttribute, 300),
      eq(button, LayoutAttribute::Top, card, LayoutAttribute::Bottom, 10),
      eq(button, LayoutAttribute::Leading, card, LayoutAttribute::Leading),
      eq(button, LayoutAttribute::Width, card, LayoutAttribute::Width),
      eq(button, LayoutAttribute::Height, nullptr, LayoutAttribute::NotAnAttribute, 40),
      eq(scroll, LayoutAttribute::Bottom, button, LayoutAttribute::Bottom, 15),
      eq(scroll, LayoutAttribute::Trailing, card, LayoutAttribute::Trailing, 15),
      // Sizes between the scroll view and its content are those of its frame.
      eq(banner, LayoutAttribute::Width, scroll, LayoutAttribute::Width),
      eq(banner, LayoutAttribute::Height, nullptr, LayoutAttribute::NotAnAttribute, 5),
      eq(banner, LayoutAttribute::Top, scroll, LayoutAttribute::Top),
      eq(banner, LayoutAttribute::Leading, scroll, LayoutAttribute::Leading),
  };
  (heldByScrollView ? scroll : root)->addConstraints(constraints);
  root->layoutIfNeeded();
  EXPECT_EQ(card->frame(), cg::Rect(15, 10, 120, 300));
  EXPECT_EQ(button->frame(), cg::Rect(15, 320, 120, 40));
  EXPECT_EQ(banner->frame(), cg::Rect(0, 0, 300, 5));
  EXPECT_EQ(scroll->contentSize(), (cg::Size{150, 375}));
  EXPECT_EQ(scroll->maximumContentOffset(), (cg::Point{0, 175}));

  // Scrolled, the content keeps its place in the content area.
  scroll->setContentOffset({0, 100});
  root->setNeedsLayout();
  root->layoutIfNeeded();
  EXPECT_EQ(card->frame(), cg::Rect(15, 10, 120, 300));
  EXPECT_EQ(scroll->contentSize(), (cg::Size{150, 375}));
  scroll->setContentOffset({0, 0});

  // A finger drags the form up until its button shows, and it can be tapped there.
  int taps = 0;
  auto recogniser = std::make_shared<ui::TapGestureRecognizer>();
  recogniser->addHandler([&taps](ui::GestureRecognizer&) { ++taps; });
  button->addGestureRecognizer(recogniser);
  EXPECT_TRUE(scroll->bounds().intersection(button->frame()).isEmpty());
  ASSERT_TRUE(automation::drag(scroll, {150, 150}, {150, -100}));
  pump();
  EXPECT_EQ(scroll->contentOffset(), (cg::Point{0, 175}));
  EXPECT_EQ(scroll->bounds().intersection(button->frame()), button->frame());
  EXPECT_TRUE(automation::tap(button));
  pump();
  EXPECT_EQ(taps, 1);

  // Shorter content shrinks the content size with it.
  constraints[3]->setConstant(100);
  root->layoutIfNeeded();
  EXPECT_EQ(scroll->contentSize(), (cg::Size{150, 175}));
}

INSTANTIATE_TEST_SUITE_P(Holders, ScrollContentTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "heldByScrollView" : "heldAroundIt");
                         });
