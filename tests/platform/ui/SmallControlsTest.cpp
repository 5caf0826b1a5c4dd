// The small controls a person flicks: switches, sliders (the speed panel's invisible one),
// segmented and page controls, the activity wheel; display links on the clock; images by name
// with the screen's scale.
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/automation/UiActions.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/ImageNamed.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TouchSynthesizer.h"

class SmallControlsTest : public UiTest {};

TEST_F(SmallControlsTest, SwitchesFlipOnATap) {
  auto root = showWindow();
  // The frame is given zero size, and the switch sizes itself to 51 x 31.
  auto s = std::make_shared<ui::Switch>(cg::Rect(100, 100, 0, 0));
  EXPECT_EQ(s->frame().size, (cg::Size{51, 31}));
  root->addSubview(s);
  std::vector<bool> seen;
  // The handler reads isOn when the value changes, so it records the state after each flip.
  s->addHandler([&](const ui::ControlRef& c, const ui::EventRef&) { seen.push_back(std::static_pointer_cast<ui::Switch>(c)->isOn()); },
                ui::ControlEventValueChanged);
  automation::tap(s);
  automation::tap(s);
  // The switch starts off, so the first tap turns it on and the second turns it off.
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  s->setOn(true);  // programmatic: no event
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(SmallControlsTest, SlidersFollowTheThumbAndIgnoreTouchesElsewhere) {
  // The speed panel's slider: 155 wide, range 0...1.
  auto root = showWindow();
  auto slider = std::make_shared<ui::Slider>(cg::Rect(57.5, 300, 155, 25));
  root->addSubview(slider);
  std::vector<float> values;
  slider->addHandler([&](const ui::ControlRef&, const ui::EventRef&) { values.push_back(slider->value()); }, ui::ControlEventValueChanged);
  // The thumb travels the width minus its own size; a drag that starts at x 14, on the thumb at
  // value 0, and moves half of that travel gives 0.5.
  double usable = 155 - ui::Slider::kThumbSize;
  // Dragging the thumb from the left end halfway along.
  ASSERT_TRUE(automation::drag(slider, {14, 12}, {14 + usable / 2, 12}, 5));
  ASSERT_FALSE(values.empty());
  EXPECT_NEAR(slider->value(), 0.5, 1e-6);
  EXPECT_NEAR(values.back(), 0.5, 1e-6);
  // A touch away from the thumb does not move it.
  values.clear();
  // The thumb now sits near x 14 + usable / 2, so a drag starting at x 150 misses it and sends no
  // event.
  automation::drag(slider, {150, 12}, {20, 12}, 5);
  EXPECT_TRUE(values.empty());
  EXPECT_NEAR(slider->value(), 0.5, 1e-6);
  // Past the end the value stays at the maximum; set values are clamped.
  automation::drag(slider, {14 + usable / 2, 12}, {400, 12}, 5);
  EXPECT_EQ(slider->value(), 1.0f);
  // 7 is past the 0...1 range, so it is clamped to 1.
  slider->setValue(7);
  EXPECT_EQ(slider->value(), 1.0f);
  // Not continuous: one event at the end of the drag.
  slider->setContinuous(false);
  values.clear();
  // With continuous off, the drag from the right end to the left sends only its final value of 0.
  automation::drag(slider, {155 - 14, 12}, {14, 12}, 5);
  EXPECT_EQ(values, (std::vector<float>{0.0f}));
}

TEST_F(SmallControlsTest, SegmentsAreChosenByTap) {
  auto root = showWindow();
  // Three segments over 300 points are about 100 points each, so x 250 picks index 2 and x 50
  // picks index 0.
  auto seg = std::make_shared<ui::SegmentedControl>(std::vector<ns::Value>{"News", "Gifts", "Service"});
  seg->setFrame(cg::Rect(0, 100, 300, 28));
  root->addSubview(seg);
  EXPECT_EQ(seg->selectedSegmentIndex(), ui::SegmentedControlNoSegment);
  std::vector<long> seen;
  seg->addHandler([&](const ui::ControlRef&, const ui::EventRef&) { seen.push_back(seg->selectedSegmentIndex()); },
                  ui::ControlEventValueChanged);
  automation::tapAt(seg, {250, 14});
  // Tapping the segment that is already selected sends no value-changed event.
  automation::tapAt(seg, {250, 14});  // the same segment again: no change
  automation::tapAt(seg, {50, 14});
  EXPECT_EQ(seen, (std::vector<long>{2, 0}));
  // Segment 1 is disabled, so a tap at x 150 leaves the selection at 0.
  seg->setEnabled(false, 1);
  automation::tapAt(seg, {150, 14});
  EXPECT_EQ(seg->selectedSegmentIndex(), 0);
  // Inserting a segment at index 0 shifts the selected segment from 0 to 1.
  seg->insertSegmentWithTitle("First", 0);
  EXPECT_EQ(seg->selectedSegmentIndex(), 1);  // the selection moves with its segment
  EXPECT_EQ(seg->titleForSegmentAtIndex(0), "First");
}

TEST_F(SmallControlsTest, PageControlsAndTheActivityWheel) {
  auto root = showWindow();
  auto pages = std::make_shared<ui::PageControl>(cg::Rect(0, 200, 375, 37));
  pages->setNumberOfPages(3);
  root->addSubview(pages);
  // Starting from page 0, a tap at x 300 gives page 1 and a tap at x 50 gives page 0 again.
  automation::tapAt(pages, {300, 18});
  EXPECT_EQ(pages->currentPage(), 1);
  automation::tapAt(pages, {50, 18});
  EXPECT_EQ(pages->currentPage(), 0);
  // With hidesForSinglePage on, dropping to a single page hides the control.
  pages->setHidesForSinglePage(true);
  pages->setNumberOfPages(1);
  EXPECT_TRUE(pages->isHidden());

  // A WhiteLarge wheel is 37 x 37 and stays hidden until it starts animating.
  auto wheel = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
  EXPECT_EQ(wheel->bounds().size, (cg::Size{37, 37}));
  EXPECT_TRUE(wheel->isHidden());
  wheel->startAnimating();
  EXPECT_FALSE(wheel->isHidden());
  auto spin = std::dynamic_pointer_cast<ca::BasicAnimation>(wheel->layer()->animationForKey("rotation"));
  ASSERT_TRUE(spin);
  // The infinite repeat count keeps the rotation on the layer even after 100 seconds.
  EXPECT_TRUE(std::isinf(spin->repeatCount));
  advance(100);
  EXPECT_TRUE(wheel->layer()->animationForKey("rotation"));  // for ever
  wheel->stopAnimating();
  EXPECT_TRUE(wheel->isHidden());
  EXPECT_FALSE(wheel->layer()->animationForKey("rotation"));
}

TEST_F(SmallControlsTest, DisplayLinksTickAtSixtyFramesOnTheClock) {
  int ticks = 0;
  auto link = ca::DisplayLink::displayLinkWithCallback([&](ca::DisplayLink&) { ++ticks; });
  link->addToRunLoop(ns::RunLoop::main(), ns::NSDefaultRunLoopMode);
  for (int i = 0; i < 60; ++i) advance(1.0 / 60);
  // Sixty steps of 1/60 second give about 60 ticks; the margin of 1 allows for the summed steps
  // landing just before or after a frame.
  EXPECT_NEAR(ticks, 60, 1);
  link->setPaused(true);
  // While paused, a whole second adds no ticks.
  advance(1);
  int paused = ticks;
  EXPECT_NEAR(paused, 60, 1);
  link->setPaused(false);
  // After invalidate the link does not tick, even though it was unpaused first.
  link->invalidate();
  advance(1);
  EXPECT_EQ(ticks, paused);
}

TEST_F(SmallControlsTest, ImagesByNameTakeTheScreensScaleFirst) {
  // The helper encodes a blank w x h image at scale 1 as PNG bytes, to stand as a bundle file.
  auto png = [](int w, int h) {
    ui::graphicsBeginImageContextWithOptions({static_cast<double>(w), static_cast<double>(h)}, false, 1);
    auto img = ui::graphicsGetImageFromCurrentImageContext();
    ui::graphicsEndImageContext();
    auto data = ui::imagePNGRepresentation(img);
    return ns::Bytes(data->begin(), data->end());
  };
  // btn_close has files at all three scales, logo has only @2x, and info is inside a sub-bundle.
  harness->addBundleFile("btn_close.png", png(20, 20));
  harness->addBundleFile("btn_close@2x.png", png(40, 40));
  harness->addBundleFile("btn_close@3x.png", png(60, 60));
  harness->addBundleFile("logo@2x.png", png(100, 50));
  harness->addBundleFile("SResources.bundle/info.png", png(28, 28));
  auto close = ui::imageNamed("btn_close");
  ASSERT_TRUE(close);
  // On the 3x screen the @3x file is chosen: 60 pixels / 3 = 20 points.
  EXPECT_EQ(close->scale(), 3);  // the pinned 3x phone
  EXPECT_EQ(close->size(), (cg::Size{20, 20}));
  auto logo = ui::imageNamed("logo.png");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->scale(), 2);
  // Only the @2x file exists, so 100 x 50 pixels / 2 = 50 x 25 points.
  EXPECT_EQ(logo->size(), (cg::Size{50, 25}));
  // Asking again returns the same image object.
  EXPECT_EQ(ui::imageNamed("logo.png"), logo);  // kept for later asks
  // A name can also be looked up in another bundle, found by its path under the harness's bundle
  // directory.
  EXPECT_TRUE(ui::imageNamed("info", ns::Bundle::bundleWithPath(harness->bundleDirectory() + "/SResources.bundle")));
  EXPECT_EQ(ui::imageNamed("missing"), nullptr);
  // The rectangle text form of the platform.
  EXPECT_EQ(cg::rectFromString("{{0, 64}, {375, 603}}"), cg::Rect(0, 64, 375, 603));
}

TEST_F(SmallControlsTest, AppearanceValuesFollowContainment) {
  // Appearance values are global, so they are reset both before and after the test.
  ui::Appearance::reset();
  ui::Appearance::setValue("UIActivityIndicatorView", "color", ns::Value("everywhere"));
  ui::Appearance::setValue("UIActivityIndicatorView", "color", ns::Value("in the HUD"), {"sd_QVProgressHUD"});
  // A containment chain that includes sd_QVProgressHUD gets the scoped value; a chain without it
  // falls back to the unscoped one, and a property that was never set is nil.
  EXPECT_EQ(ui::Appearance::value("UIActivityIndicatorView", "color", {"UIView", "sd_QVProgressHUD", "UIWindow"}).str(),
            "in the HUD");
  EXPECT_EQ(ui::Appearance::value("UIActivityIndicatorView", "color", {"UIView", "UIWindow"}).str(), "everywhere");
  EXPECT_TRUE(ui::Appearance::value("UIActivityIndicatorView", "tint").isNil());
  ui::Appearance::reset();
}
