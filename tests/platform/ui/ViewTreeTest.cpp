// The view tree: order and move callbacks, lookups, geometry through transforms and anchor
// points, hit testing, autoresizing, fitting sizes, the layout pass, first responders leaving
// with their views, and snapshots drawn from the layer tree.
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace {

// Records the move callbacks it hears, in order.
class RecordingView : public ui::View {
 public:
  using ui::View::View;
  // Shared by every view of a test so the order across views can be checked; while null, note
  // records nothing.
  std::vector<std::string>* log = nullptr;
  // Put before each entry, so a parent's didMoveToSuperview reads "parent.didMoveToSuperview".
  std::string name;
  // Tests compare this count before and after a step rather than with a fixed number, because
  // showing and pumping may already have laid the view out.
  int layouts = 0;
  // A null target is logged with "(nil)", which tells a removal apart from an addition in the log.
  void willMoveToSuperview(const ui::ViewRef& s) override { note(s ? "willMoveToSuperview" : "willMoveToSuperview(nil)"); }
  void didMoveToSuperview() override { note("didMoveToSuperview"); }
  void willMoveToWindow(const ui::WindowRef& w) override { note(w ? "willMoveToWindow" : "willMoveToWindow(nil)"); }
  void didMoveToWindow() override { note("didMoveToWindow"); }
  void didAddSubview(const ui::ViewRef&) override { note("didAddSubview"); }
  void willRemoveSubview(const ui::ViewRef&) override { note("willRemoveSubview"); }
  // The base layout runs first, then the call is counted.
  void layoutSubviews() override {
    ui::View::layoutSubviews();
    ++layouts;
  }

 private:
  void note(const std::string& s) {
    if (log) log->push_back(name + "." + s);
  }
};

// The frame defaults to an empty rect for tests that only look at callbacks.
std::shared_ptr<RecordingView> recording(const std::string& name, std::vector<std::string>* log, cg::Rect frame = {}) {
  auto v = std::make_shared<RecordingView>(frame);
  v->name = name;
  v->log = log;
  return v;
}

// Turns shared pointers into raw ones so subview order can be compared by identity in one
// EXPECT_EQ.
std::vector<ui::View*> raw(const std::vector<ui::ViewRef>& views) {
  std::vector<ui::View*> out;
  for (auto& v : views) out.push_back(v.get());
  return out;
}

}  // namespace

class ViewTreeTest : public UiTest {};

TEST_F(ViewTreeTest, SubviewOrderAndMoveCallbacks) {
  std::vector<std::string> log;
  auto parent = recording("parent", &log);
  auto a = recording("a", &log), b = recording("b", &log), c = recording("c", &log);
  parent->addSubview(a);
  EXPECT_EQ(log, (std::vector<std::string>{"a.willMoveToSuperview", "a.didMoveToSuperview", "parent.didAddSubview"}));
  parent->addSubview(b);
  // Index 0 puts c in front of a and b, giving c, a, b.
  parent->insertSubviewAtIndex(c, 0);
  EXPECT_EQ(raw(parent->subviews()), (std::vector<ui::View*>{c.get(), a.get(), b.get()}));
  parent->bringSubviewToFront(c);
  EXPECT_EQ(raw(parent->subviews()), (std::vector<ui::View*>{a.get(), b.get(), c.get()}));
  parent->sendSubviewToBack(b);
  // Sending b to the back gives b, a, c; placing a above c then moves it to the end: b, c, a.
  parent->insertSubviewAbove(a, c);
  EXPECT_EQ(raw(parent->subviews()), (std::vector<ui::View*>{b.get(), c.get(), a.get()}));
  // a is placed just below b, which restores a, b, c.
  parent->insertSubviewBelow(a, b);
  EXPECT_EQ(raw(parent->subviews()), (std::vector<ui::View*>{a.get(), b.get(), c.get()}));
  // Layers follow the subviews' order.
  ASSERT_EQ(parent->layer()->sublayers().size(), 3u);
  EXPECT_EQ(parent->layer()->sublayers()[0], a->layer());
  EXPECT_EQ(parent->layer()->sublayers()[2], c->layer());

  // Moving into a shown window tells the whole subtree, then leaving does too.
  auto root = showWindow();
  // The adds and showWindow above have already logged, so only the move into the window is
  // checked.
  log.clear();
  root->addSubview(parent);
  // Every will-callback of the subtree, parent first and then a, b, c, comes before any
  // did-callback.
  EXPECT_EQ(log, (std::vector<std::string>{"parent.willMoveToSuperview", "parent.willMoveToWindow", "a.willMoveToWindow",
                                           "b.willMoveToWindow", "c.willMoveToWindow", "parent.didMoveToSuperview",
                                           "parent.didMoveToWindow", "a.didMoveToWindow", "b.didMoveToWindow",
                                           "c.didMoveToWindow"}));
  EXPECT_EQ(a->window(), window);
  log.clear();
  b->removeFromSuperview();
  // The old parent hears of the removal before b does; b's did-callbacks carry no "(nil)" because
  // those overrides take no argument.
  EXPECT_EQ(log, (std::vector<std::string>{"parent.willRemoveSubview", "b.willMoveToSuperview(nil)",
                                           "b.willMoveToWindow(nil)", "b.didMoveToSuperview", "b.didMoveToWindow"}));
  EXPECT_EQ(b->superview(), nullptr);
  EXPECT_EQ(b->window(), nullptr);
  // A view cannot go into its own subtree.
  a->addSubview(parent);
  EXPECT_EQ(parent->superview(), root);
}

// Two views share tag 7: a1 must win because a's subtree is searched before the later sibling b,
// and root itself matches tag 1 before any child.
TEST_F(ViewTreeTest, ViewWithTagSearchesDepthFirst) {
  auto root = std::make_shared<ui::View>(cg::Rect());
  auto a = std::make_shared<ui::View>(cg::Rect()), a1 = std::make_shared<ui::View>(cg::Rect());
  auto b = std::make_shared<ui::View>(cg::Rect());
  root->addSubview(a);
  a->addSubview(a1);
  root->addSubview(b);
  a1->setTag(7);
  b->setTag(7);
  root->setTag(1);
  EXPECT_EQ(root->viewWithTag(7), a1);
  EXPECT_EQ(root->viewWithTag(1), root);
  EXPECT_EQ(root->viewWithTag(99), nullptr);
  EXPECT_TRUE(a1->isDescendantOfView(root));
  EXPECT_FALSE(root->isDescendantOfView(a1));
}

TEST_F(ViewTreeTest, GeometryThroughTransformsAndAnchorPoints) {
  // Center is (10 + 100/2, 20 + 50/2) = (60, 45).
  auto v = std::make_shared<ui::View>(cg::Rect(10, 20, 100, 50));
  EXPECT_EQ(v->center(), (cg::Point{60, 45}));
  EXPECT_EQ(v->bounds(), cg::Rect(0, 0, 100, 50));
  v->setTransform(cg::AffineTransform::makeScale(2, 2));
  // Scaling by 2 about the center gives 200 by 100 with origin (60 - 100, 45 - 50) = (-40, -5),
  // while bounds keep the untransformed size.
  EXPECT_EQ(v->frame(), cg::Rect(-40, -5, 200, 100));
  EXPECT_EQ(v->bounds().size, (cg::Size{100, 50}));
  v->setTransform(cg::AffineTransform::makeTranslation(0, -600));
  // Translation only moves the frame: y is 20 - 600 = -580.
  EXPECT_EQ(v->frame(), cg::Rect(10, -580, 100, 50));
  v->setTransform(cg::AffineTransform::identity());
  // Anchoring the top edge: scaling from zero unfolds downwards from there.
  v->layer()->setAnchorPoint({0.5, 0});
  v->setFrame(cg::Rect(18, 116, 264, 125));
  v->setTransform(cg::AffineTransform::makeScale(1, 0.5));
  // With the anchor on the top edge, halving the height keeps the top at 116 and leaves 125 * 0.5
  // = 62.5.
  EXPECT_EQ(v->frame(), cg::Rect(18, 116, 264, 62.5));

  auto root = showWindow();
  auto outer = std::make_shared<ui::View>(cg::Rect(100, 200, 100, 100));
  auto inner = std::make_shared<ui::View>(cg::Rect(10, 10, 20, 20));
  root->addSubview(outer);
  outer->addSubview(inner);
  // A null view means window coordinates: outer's (100, 200) plus inner's (10, 10) gives (110,
  // 210).
  EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (cg::Point{110, 210}));
  EXPECT_EQ(inner->convertPointFromView({110, 210}, nullptr), (cg::Point{0, 0}));
  EXPECT_EQ(inner->convertRectToView(inner->bounds(), root), cg::Rect(110, 210, 20, 20));
  // Bounds origin shifts what the subviews show (scrolling).
  outer->setBounds(cg::Rect(0, 5, 100, 100));
  // A bounds origin of y = 5 shifts every subview up by 5, from 210 to 205.
  EXPECT_EQ(inner->convertPointToView({0, 0}, root), (cg::Point{110, 205}));
  outer->setTransform(cg::AffineTransform::makeRotation(M_PI / 2));
  // After a quarter turn only the round trip is checked, with a tolerance, since the rotation
  // carries floating-point error.
  cg::Point p = inner->convertPointToView({0, 0}, root);
  cg::Point back = inner->convertPointFromView(p, root);
  EXPECT_NEAR(back.x, 0, 1e-9);
  EXPECT_NEAR(back.y, 0, 1e-9);
}

TEST_F(ViewTreeTest, HitTestingSkipsHiddenTransparentAndInertViews) {
  auto root = showWindow();
  auto back = std::make_shared<ui::View>(cg::Rect(0, 0, 200, 200));
  auto front = std::make_shared<ui::View>(cg::Rect(50, 50, 100, 100));
  root->addSubview(back);
  root->addSubview(front);
  // front was added last, so it sits above back where the two overlap; (10, 10) lies only inside
  // back.
  EXPECT_EQ(root->hitTest({60, 60}, nullptr), front);
  EXPECT_EQ(root->hitTest({10, 10}, nullptr), back);
  struct Case {
    const char* what;
    std::function<void()> change, undo;
  } cases[] = {
      {"hidden", [&] { front->setHidden(true); }, [&] { front->setHidden(false); }},
      {"transparent", [&] { front->setAlpha(0); }, [&] { front->setAlpha(1); }},
      {"no interaction", [&] { front->setUserInteractionEnabled(false); }, [&] { front->setUserInteractionEnabled(true); }},
  };
  // Each case is undone before the next so front is hittable again at the start of every case.
  for (auto& c : cases) {
    c.change();
    EXPECT_EQ(root->hitTest({60, 60}, nullptr), back) << c.what;
    c.undo();
  }
  // A child outside its parent's bounds is not reached through it.
  auto stray = std::make_shared<ui::View>(cg::Rect(150, 150, 100, 100));
  // stray covers root's (200, 200) to (300, 300), outside front's 50 to 150 and back's 0 to 200,
  // so the point falls through to root.
  front->addSubview(stray);
  EXPECT_EQ(root->hitTest({260, 260}, nullptr), root);
  // Labels and image views take no touches by default.
  auto label = std::make_shared<ui::Label>(cg::Rect(0, 0, 40, 40));
  front->addSubview(label);
  // The label covers root's (50, 50) to (90, 90); the touch at (55, 55) goes to front beneath it.
  EXPECT_EQ(root->hitTest({55, 55}, nullptr), front);
}

TEST_F(ViewTreeTest, AutoresizingFollowsTheSuperviewsSize) {
  auto parent = std::make_shared<ui::View>(cg::Rect(0, 0, 300, 200));
  struct Case {
    unsigned mask;
    cg::Rect expected;
  } cases[] = {
      {ui::ViewAutoresizingNone, cg::Rect(10, 10, 100, 50)},
      {ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight, cg::Rect(10, 10, 200, 150)},
      {ui::ViewAutoresizingFlexibleLeftMargin, cg::Rect(110, 10, 100, 50)},
      // Flexible left and right margins share the change by their sizes (10 and 190).
      {ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin, cg::Rect(15, 10, 100, 50)},
  };
  std::vector<ui::ViewRef> children;
  for (auto& c : cases) {
    auto v = std::make_shared<ui::View>(cg::Rect(10, 10, 100, 50));
    v->setAutoresizingMask(c.mask);
    parent->addSubview(v);
    children.push_back(v);
  }
  // The expectations follow straight after, so the new frame must resize the children without a
  // pump.
  parent->setFrame(cg::Rect(0, 0, 400, 300));
  for (std::size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i]->frame(), cases[i].expected) << i;
}

TEST_F(ViewTreeTest, LayoutRunsOncePerPassTopDown) {
  std::vector<std::string> log;
  auto root = showWindow();
  auto parent = recording("parent", &log, cg::Rect(0, 0, 100, 100));
  auto child = recording("child", &log, cg::Rect(0, 0, 10, 10));
  parent->addSubview(child);
  root->addSubview(parent);
  // The first layout of the new subtree runs here, so the baseline below leaves it out.
  pump();
  int before = parent->layouts;
  parent->setNeedsLayout();
  // Two requests before a pass still give a single layoutSubviews call.
  parent->setNeedsLayout();
  EXPECT_TRUE(parent->needsLayout());
  pump();  // the pass at the end of the turn
  EXPECT_EQ(parent->layouts, before + 1);
  EXPECT_FALSE(parent->needsLayout());
  // A size change asks for layout; an explicit layoutIfNeeded runs it at once.
  child->setFrame(cg::Rect(0, 0, 20, 20));
  int childBefore = child->layouts;
  // No pump: layoutIfNeeded must run the pending pass, reaching the child whose size changed.
  parent->layoutIfNeeded();
  EXPECT_EQ(child->layouts, childBefore + 1);
}

TEST_F(ViewTreeTest, SizeToFitUsesTheFittingSize) {
  auto label = std::make_shared<ui::Label>(cg::Rect(5, 6, 1, 1));
  label->setText("fit me");
  label->sizeToFit();
  EXPECT_EQ(label->frame().origin, (cg::Point{5, 6}));
  // sizeToFit keeps the origin (5, 6) and takes the size from sizeThatFits.
  EXPECT_EQ(label->frame().size, label->sizeThatFits({0, 0}));
  auto plain = std::make_shared<ui::View>(cg::Rect(0, 0, 33, 44));
  // A plain view answers with its own size whatever size it is offered.
  EXPECT_EQ(plain->sizeThatFits({1, 1}), (cg::Size{33, 44}));
}

TEST_F(ViewTreeTest, FirstResponderLeavesWithItsViewAndEndEditing) {
  auto root = showWindow();
  auto box = std::make_shared<ui::View>(cg::Rect(0, 0, 200, 200));
  auto field = std::make_shared<ui::TextField>(cg::Rect(10, 10, 100, 30));
  box->addSubview(field);
  root->addSubview(box);
  EXPECT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(field->isFirstResponder());
  // Returns true here because a responder gave up its status.
  EXPECT_TRUE(root->endEditing(false));
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_TRUE(field->becomeFirstResponder());
  // The field leaves the window inside box, and its first-responder status goes with it.
  box->removeFromSuperview();
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(window->firstResponder(), nullptr);
  // Without a window there is nothing to become first responder in.
  EXPECT_FALSE(field->becomeFirstResponder());
}

TEST_F(ViewTreeTest, SnapshotsDrawTheLayerTree) {
  auto root = std::make_shared<ui::View>(cg::Rect(0, 0, 40, 20));
  root->setBackgroundColor(ui::Color::colorWithRed(1, 0, 0, 1));
  auto blue = std::make_shared<ui::View>(cg::Rect(20, 0, 20, 20));
  blue->setBackgroundColor(ui::Color::colorWithRed(0, 0, 1, 1));
  root->addSubview(blue);
  auto hidden = std::make_shared<ui::View>(cg::Rect(0, 0, 10, 10));
  hidden->setBackgroundColor(ui::Color::colorWithRed(0, 1, 0, 1));
  hidden->setHidden(true);
  root->addSubview(hidden);
  ui::ImageRef image = root->snapshotImage(1);
  ASSERT_TRUE(image);
  // Scale 1 gives one pixel per point: 40 wide.
  ASSERT_EQ(image->CGImage()->width(), 40u);
  ns::Bytes px = image->CGImage()->copyPixels(cg::kBitmapPremultipliedFirstHost);
  auto pixel = [&](int x, int y) {
    // Rows are 40 pixels of 4 bytes each; the lambda takes red from the third byte of a pixel and
    // blue from the first.
    std::size_t i = (static_cast<std::size_t>(y) * 40 + x) * 4;
    return std::vector<int>{px[i + 2], px[i + 1], px[i]};  // r g b
  };
  // The hidden green view covers (5, 5) but is not drawn, so root's red shows.
  EXPECT_EQ(pixel(5, 5), (std::vector<int>{255, 0, 0}));
  // blue spans x 20 to 40, so (30, 10) is blue.
  EXPECT_EQ(pixel(30, 10), (std::vector<int>{0, 0, 255}));

  // Text leaves ink where the label draws it.
  auto label = std::make_shared<ui::Label>(cg::Rect(0, 0, 60, 24));
  label->setText("MW");
  label->setFont(ui::Font::boldSystemFontOfSize(20));
  // Scale 2 gives 120 by 48 pixels.
  ui::ImageRef text = label->snapshotImage(2);
  ASSERT_TRUE(text);
  ns::Bytes tp = text->CGImage()->copyPixels(cg::kBitmapPremultipliedFirstHost);
  int inked = 0;
  // Starting at 3 and stepping by 4 reads each pixel's fourth byte; over 100 pixels above half
  // opacity means glyphs were drawn.
  for (std::size_t i = 3; i < tp.size(); i += 4) inked += tp[i] > 128;
  EXPECT_GT(inked, 100);
}
