// The HUDs' own views and helpers on their own: the pie, ring and bar progress drawings in real
// pixels, the spinner and ring layers' lifecycle, the activity indicator, the radial gradient,
// template pictures, tangent arcs and the display link.
#include <cmath>
#include <numbers>

#include "HudTestSupport.h"
#include "ui/hud/HudActivityIndicatorView.h"
#include "ui/hud/HudDisplayLink.h"
#include "ui/hud/HudImageRendering.h"
#include "ui/hud/HudPath.h"
#include "ui/hud/HudResources.h"
#include "ui/hud/SPWIndefiniteAnimatedView.h"
#include "ui/hud/SPWProgressAnimatedView.h"
#include "ui/hud/SPWRadialGradientLayer.h"
#include "ui/hud/sd_QVBarProgressView.h"
#include "ui/hud/sd_QVRoundProgressView.h"

namespace {

// A point `radius` from the centre of a square of `side`, `turn` clockwise from the top.
cg::Point around(double side, double radius, double turn) {
  double a = turn * 2 * std::numbers::pi;
  return cg::Point{side / 2 + radius * std::sin(a), side / 2 - radius * std::cos(a)};
}

}  // namespace

class HudViewsTest : public HudTest {};

TEST_F(HudViewsTest, RoundProgressDrawsAPieOrARing) {
  struct Case {
    bool annular;
    double radius;  // where the progress stroke lies
    int restAlphaAtMost, restAlphaAtLeast;
  } cases[] = {
      // The pie: a 4-point arc inside the outline; nothing where it has not reached.
      {false, 15, 5, 0},
      // The ring: 2 points wide over a faint full circle (white at 0.1).
      {true, 17.5, 40, 15},
  };
  for (auto& c : cases) {
    auto view = std::make_shared<sd_QVRoundProgressView>();
    EXPECT_EQ(view->frame().size, (cg::Size{37, 37}));
    view->setAnnular(c.annular);
    view->setProgress(0.25f);
    Pixels px(view->snapshotImage(4));
    cg::Point done = around(37, c.radius, 0.125), rest = around(37, c.radius, 0.6);
    Pixels::RGBA filled = px.at(done.x, done.y);
    EXPECT_GT(filled.a, 240) << c.annular;
    EXPECT_GT(filled.r, 240) << c.annular;
    int restAlpha = px.at(rest.x, rest.y).a;
    EXPECT_LE(restAlpha, c.restAlphaAtMost) << c.annular;
    EXPECT_GE(restAlpha, c.restAlphaAtLeast) << c.annular;
  }

  // The pie's outline circle is drawn whatever the progress.
  auto empty = std::make_shared<sd_QVRoundProgressView>();
  Pixels px(empty->snapshotImage(4));
  cg::Point edge = around(37, 17.5, 0.5);
  EXPECT_GT(px.at(edge.x, edge.y).a, 200);
  EXPECT_EQ(px.at(18.5, 18.5).a, 0);
}

TEST_F(HudViewsTest, RoundProgressColoursRedrawOnlyWhenTheyChange) {
  auto view = std::make_shared<sd_QVRoundProgressView>();
  view->layer()->displayIfNeeded();
  view->setProgressTintColor(ui::Color::colorWithWhite(1, 1));  // equal to the default
  EXPECT_FALSE(view->layer()->needsDisplay());
  view->setProgressTintColor(ui::Color::colorWithRed(1, 0, 0, 1));
  EXPECT_TRUE(view->layer()->needsDisplay());
  view->setProgress(1);
  Pixels px(view->snapshotImage(4));
  cg::Point p = around(37, 15, 0.8);
  EXPECT_EQ(px.at(p.x, p.y).r, 255);
  EXPECT_EQ(px.at(p.x, p.y).g, 0);
}

TEST_F(HudViewsTest, BarProgressFillsFromTheLeftInsideItsOutline) {
  struct Case {
    float progress;
    std::vector<double> filledX, emptyX;
  } cases[] = {
      {0.0f, {}, {4.5, 30, 60, 110}},
      {0.01f, {4.5}, {30, 60, 110}},  // 1.2 points: the left cap only
      {0.5f, {4.5, 30, 55}, {65, 90, 110}},
      {1.0f, {4.5, 30, 60, 110, 115}, {}},  // into the right cap
  };
  for (auto& c : cases) {
    auto bar = std::make_shared<sd_QVBarProgressView>(cg::Rect(0, 0, 120, 10));
    EXPECT_EQ(bar->intrinsicContentSize(), (cg::Size{120, 10}));
    bar->setProgress(c.progress);
    Pixels px(bar->snapshotImage(4));
    for (double x : c.filledX) EXPECT_GT(px.at(x, 5).a, 200) << c.progress << " at " << x;
    for (double x : c.emptyX) EXPECT_LT(px.at(x, 5).a, 30) << c.progress << " at " << x;
    // The outline is there at every progress.
    EXPECT_GT(px.at(60, 2).a, 200) << c.progress;
    EXPECT_GT(px.at(60, 8).a, 200) << c.progress;
  }
}

TEST_F(HudViewsTest, TangentArcsRoundACorner) {
  cg::Path path;
  path.moveTo({0, 10});
  hudAddArcToPoint(path, {0, 0}, {10, 0}, 5);
  EXPECT_NEAR(path.currentPoint().x, 5, 1e-9);
  EXPECT_NEAR(path.currentPoint().y, 0, 1e-9);
  // A line to where the arc begins, then the quarter circle round (5, 5).
  ASSERT_GE(path.elements().size(), 3u);
  EXPECT_EQ(path.elements()[1].op, cg::Path::Op::Line);
  EXPECT_NEAR(path.elements()[1].p[0].y, 5, 1e-9);
  double mid = 5 - 5 / std::sqrt(2.0);
  bool passesMiddle = false;
  for (double t = 0; t <= 1; t += 0.01) {
    const auto& e = path.elements().back();
    cg::Point p0 = path.elements()[path.elements().size() - 2].op == cg::Path::Op::Curve
                       ? path.elements()[path.elements().size() - 2].p[2]
                       : path.elements()[1].p[0];
    double u = 1 - t;
    double x = u * u * u * p0.x + 3 * u * u * t * e.p[0].x + 3 * u * t * t * e.p[1].x + t * t * t * e.p[2].x;
    double y = u * u * u * p0.y + 3 * u * u * t * e.p[0].y + 3 * u * t * t * e.p[1].y + t * t * t * e.p[2].y;
    if (std::hypot(x - mid, y - mid) < 0.05) passesMiddle = true;
  }
  EXPECT_TRUE(passesMiddle);

  // Points in line make a plain line to the corner.
  cg::Path straight;
  straight.moveTo({0, 0});
  hudAddArcToPoint(straight, {5, 0}, {10, 0}, 3);
  EXPECT_EQ(straight.elements().size(), 2u);
  EXPECT_EQ(straight.currentPoint(), (cg::Point{5, 0}));
}

TEST_F(HudViewsTest, SpinnerAndRingLayersFollowTheirViews) {
  auto parent = std::make_shared<ui::View>(cg::Rect(0, 0, 200, 200));
  auto spinner = std::make_shared<SPWIndefiniteAnimatedView>(cg::Rect());
  spinner->setStrokeThickness(2);
  spinner->setRadius(18);
  spinner->setStrokeColor(ui::Color::whiteColor());
  EXPECT_EQ(spinner->sizeThatFits({}), (cg::Size{48, 48}));
  parent->addSubview(spinner);
  auto layer = spinner->indefiniteAnimatedLayer();
  EXPECT_EQ(layer->superlayer(), spinner->layer());
  EXPECT_EQ(layer->bounds().size, (cg::Size{48, 48}));
  EXPECT_EQ(layer->lineCap, ca::kCALineCapRound);
  // It turns once a second, its stroke ends chasing each other.
  ASSERT_TRUE(layer->mask());
  EXPECT_TRUE(layer->mask()->contents());  // the "angle-mask" picture
  auto rotate = std::dynamic_pointer_cast<ca::BasicAnimation>(layer->mask()->animationForKey("rotate"));
  ASSERT_TRUE(rotate);
  EXPECT_EQ(rotate->keyPath, "transform.rotation");
  EXPECT_EQ(rotate->duration, 1);
  EXPECT_TRUE(std::isinf(rotate->repeatCount));
  EXPECT_TRUE(layer->animationForKey("progress"));

  spinner->sizeToFit();
  spinner->setCenter({100, 100});
  EXPECT_EQ(layer->position(), (cg::Point{24, 24}));
  // A new radius rebuilds the layer; leaving the superview drops it.
  spinner->setRadius(24);
  EXPECT_NE(spinner->indefiniteAnimatedLayer(), layer);
  EXPECT_FALSE(layer->superlayer());
  auto rebuilt = spinner->indefiniteAnimatedLayer();
  spinner->removeFromSuperview();
  EXPECT_FALSE(rebuilt->superlayer());

  auto ring = std::make_shared<SPWProgressAnimatedView>(cg::Rect());
  ring->setStrokeThickness(2);
  ring->setRadius(24);
  parent->addSubview(ring);
  EXPECT_EQ(ring->ringAnimatedLayer()->strokeEnd, 1);  // the whole ring until told otherwise
  ring->setStrokeEnd(0.4);
  EXPECT_EQ(ring->ringAnimatedLayer()->strokeEnd, 0.4);
  EXPECT_EQ(ring->ringAnimatedLayer()->lineWidth, 2);
}

TEST_F(HudViewsTest, TheActivityIndicatorSpinsOnlyWhileAnimating) {
  HudActivityIndicatorView large(HudActivityIndicatorViewStyle::WhiteLarge);
  auto indicator = std::make_shared<HudActivityIndicatorView>(HudActivityIndicatorViewStyle::WhiteLarge);
  EXPECT_EQ(indicator->frame().size, (cg::Size{37, 37}));
  EXPECT_EQ(indicator->intrinsicContentSize(), (cg::Size{37, 37}));
  EXPECT_TRUE(indicator->isHidden());
  indicator->startAnimating();
  EXPECT_FALSE(indicator->isHidden());
  EXPECT_TRUE(indicator->layer()->animationForKey("rotate"));
  indicator->setColor(ui::Color::colorWithRed(1, 0, 0, 1));
  Pixels px(indicator->snapshotImage(2));
  // The leading spoke, straight up from the centre, is solid red.
  Pixels::RGBA spoke = px.at(18.5, 6);
  EXPECT_GT(spoke.a, 200);
  EXPECT_EQ(spoke.r, 255);
  EXPECT_EQ(px.at(18.5, 18.5).a, 0);
  indicator->stopAnimating();
  EXPECT_TRUE(indicator->isHidden());
  EXPECT_FALSE(indicator->layer()->animationForKey("rotate"));
  EXPECT_EQ(HudActivityIndicatorView(HudActivityIndicatorViewStyle::Gray).intrinsicContentSize(), (cg::Size{20, 20}));
}

TEST_F(HudViewsTest, TheRadialGradientDarkensAwayFromItsCentre) {
  auto view = std::make_shared<ui::View>(cg::Rect(0, 0, 200, 400));
  auto gradient = SPWRadialGradientLayer::layer();
  gradient->setFrame(view->bounds());
  gradient->gradientCenter = cg::Point{100, 150};
  view->layer()->addSublayer(gradient);
  Pixels px(view->snapshotImage(1));
  // Radius: the shorter side, 200; alpha 0 at the centre, 0.75 at the radius and beyond.
  EXPECT_LE(px.at(100, 150).a, 2);
  EXPECT_NEAR(px.at(100, 250).a, 0.75 * 0.5 * 255, 3);
  EXPECT_NEAR(px.at(100, 390).a, 0.75 * 255, 2);
  EXPECT_EQ(px.at(100, 390).r, 0);
}

TEST_F(HudViewsTest, TemplatePicturesAreTintedSilhouettes) {
  ui::ImageRef picture = hudSResourcesImage("success");
  ASSERT_TRUE(picture);
  EXPECT_EQ(hudImageRenderingMode(picture), HudImageRenderingMode::Automatic);
  ui::ImageRef tinted = hudImageWithRenderingMode(picture, HudImageRenderingMode::AlwaysTemplate);
  EXPECT_EQ(tinted->CGImage(), picture->CGImage());
  EXPECT_EQ(hudImageRenderingMode(tinted), HudImageRenderingMode::AlwaysTemplate);
  EXPECT_FALSE(hudImageWithRenderingMode(nullptr, HudImageRenderingMode::AlwaysTemplate));
  EXPECT_FALSE(hudSResourcesImage("no-such-picture"));

  auto view = std::make_shared<HudTintedImageView>(cg::Rect(0, 0, 28, 28));
  view->setTintColor(ui::Color::colorWithRed(0, 1, 0, 1));
  view->setImage(tinted);
  Pixels px(view->snapshotImage(2));
  Pixels::RGBA ring = px.at(2, 14);  // the left of the picture's ring
  EXPECT_GT(ring.a, 200);
  EXPECT_EQ(ring.g, 255);
  EXPECT_EQ(ring.r, 0);
  // The same picture not marked as a template keeps its own black.
  view->setImage(picture);
  Pixels plain(view->snapshotImage(2));
  EXPECT_EQ(plain.at(2, 14).g, 0);
  EXPECT_GT(plain.at(2, 14).a, 200);
}

TEST_F(HudViewsTest, ADisplayLinkCallsBackEachFrameUntilInvalidated) {
  int frames = 0;
  auto link = HudDisplayLink::displayLinkWithTarget([&] { ++frames; });
  link->addToRunLoop(ns::RunLoop::main(), ns::NSDefaultRunLoopMode);
  std::weak_ptr<HudDisplayLink> weak = link;
  link.reset();  // the run loop keeps it
  // Frame by frame for a second; a frame that could not be drawn in time is skipped, not owed.
  for (int i = 0; i < 60; ++i) advance(HudDisplayLink::kFrameInterval);
  EXPECT_NEAR(frames, 60, 1);
  advance(1.0);
  EXPECT_NEAR(frames, 61, 1);
  ASSERT_TRUE(weak.lock());
  weak.lock()->invalidate();
  for (int i = 0; i < 60; ++i) advance(HudDisplayLink::kFrameInterval);
  EXPECT_NEAR(frames, 61, 1);
  settle();
  EXPECT_FALSE(weak.lock());
}
