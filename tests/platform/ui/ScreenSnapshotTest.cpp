// The screen drawn as a person sees it: windows stacked by level, alerts dimming what is behind
// them, hidden and transparent things leaving no trace, at the screen's pixel size.
#include <gtest/gtest.h>

#include <cstdlib>

#include "UiTestSupport.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/web/WebView.h"

namespace {

struct Rgb {
  int r, g, b;
};

// Reads pixels of a snapshot in points (the snapshot is at the screen's scale).
class Pixels {
 public:
  explicit Pixels(const ui::ImageRef& image) : image_(image) {
    // The pixels are copied once, in premultiplied-first host order, and at() reads each four-byte
    // pixel with blue at byte 0, green at byte 1 and red at byte 2.
    bytes_ = image->CGImage()->copyPixels(cg::kBitmapPremultipliedFirstHost);
    width_ = image->CGImage()->width();
    scale_ = image->scale();
  }
  Rgb at(double x, double y) const {
    // Points become pixels by multiplying by the scale and truncating: at scale 3, the point (22,
    // 122) reads pixel (66, 366).
    std::size_t px = static_cast<std::size_t>(x * scale_), py = static_cast<std::size_t>(y * scale_);
    // Rows are taken as width_ pixels of four bytes each, so with a width of 1125 the pixel (66,
    // 366) starts at byte (366 * 1125 + 66) * 4.
    std::size_t i = (py * width_ + px) * 4;
    return {bytes_[i + 2], bytes_[i + 1], bytes_[i]};
  }
  // Pixels in the rect (points) that differ from `background` by more than the tolerance.
  int inkIn(const cg::Rect& r, Rgb background) const {
    int ink = 0;
    // Stepping by 1 / scale points visits each pixel of the rect once: a 200 x 30 point rect at
    // scale 3 visits 600 x 90 = 54000 pixels.
    for (double y = r.minY(); y < r.maxY(); y += 1 / scale_)
      for (double x = r.minX(); x < r.maxX(); x += 1 / scale_) {
        Rgb p = at(x, y);
        // A pixel counts as ink when any channel is more than 40 away from the background, so
        // faint shading does not count.
        if (std::abs(p.r - background.r) > 40 || std::abs(p.g - background.g) > 40 || std::abs(p.b - background.b) > 40)
          ++ink;
      }
    return ink;
  }

 private:
  ui::ImageRef image_;
  ns::Bytes bytes_;
  std::size_t width_ = 0;
  double scale_ = 1;
};

::testing::AssertionResult near(Rgb got, Rgb want) {
  // Each channel may be off by up to 2, which absorbs rounding in colour conversion and blending.
  if (std::abs(got.r - want.r) <= 2 && std::abs(got.g - want.g) <= 2 && std::abs(got.b - want.b) <= 2)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), want (" << want.r
                                       << ", " << want.g << ", " << want.b << ")";
}

// A 20 x 10 image: red on the left half, blue on the right.
ui::ImageRef twoColourImage() {
  // The context is opaque at scale 1, so 20 x 10 points is also 20 x 10 pixels.
  ui::graphicsBeginImageContextWithOptions({20, 10}, true, 1);
  auto ctx = ui::graphicsGetCurrentContext();
  ctx->setFillColor(cg::Color::rgb(1, 0, 0, 1));
  ctx->fillRect(cg::Rect(0, 0, 10, 10));
  ctx->setFillColor(cg::Color::rgb(0, 0, 1, 1));
  ctx->fillRect(cg::Rect(10, 0, 10, 10));
  ui::ImageRef image = ui::graphicsGetImageFromCurrentImageContext();
  ui::graphicsEndImageContext();
  return image;
}

// UiTest supplies showWindow, pump, advance and harness.
class ScreenSnapshotTest : public UiTest {};

TEST_F(ScreenSnapshotTest, DrawsTheWindowsAsStackedWithAnAlertOnTop) {
  auto root = showWindow();
  root->setBackgroundColor(ui::Color::whiteColor());

  auto label = std::make_shared<ui::Label>(cg::Rect(20, 60, 200, 30));
  label->setText("Hello MW");
  label->setFont(ui::Font::boldSystemFontOfSize(20));
  root->addSubview(label);

  auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
  button->setFrame(cg::Rect(20, 120, 160, 44));
  button->setBackgroundColor(ui::Color::colorWithRed(0, 0.5, 0, 1));
  button->setTitle("Pay now", ui::ControlStateNormal);
  button->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
  root->addSubview(button);

  auto imageView = std::make_shared<ui::ImageView>(cg::Rect(20, 200, 100, 50));
  imageView->setImage(twoColourImage());
  root->addSubview(imageView);

  // Nothing of these may show.
  auto transparent = std::make_shared<ui::View>(cg::Rect(200, 200, 60, 60));
  transparent->setBackgroundColor(ui::Color::colorWithRed(1, 0, 1, 1));
  // A magenta view at alpha 0 must leave the white behind it untouched, as checked at (230, 230).
  transparent->setAlpha(0);
  root->addSubview(transparent);
  auto offScreen = std::make_shared<ui::View>(cg::Rect(400, 0, 100, 100));
  offScreen->setBackgroundColor(ui::Color::colorWithRed(1, 0, 1, 1));
  root->addSubview(offScreen);
  auto hiddenWindow = std::make_shared<ui::Window>(cg::Rect(0, 400, 375, 100));
  hiddenWindow->setBackgroundColor(ui::Color::colorWithRed(1, 0, 1, 1));
  // The window sits at status-bar level, above the page, and is then hidden, so being skipped
  // shows that hiding wins over level.
  hiddenWindow->setWindowLevel(ui::WindowLevelStatusBar);
  hiddenWindow->makeKeyAndVisible();
  hiddenWindow->setHidden(true);
  // The pump lets the new views and windows settle before the snapshot is taken.
  pump();

  auto screen = ui::Screen::mainScreen();
  ui::ImageRef shot = screen->snapshotImage();
  ASSERT_TRUE(shot);
  // The snapshot's pixel size is the screen's bounds times its scale: for example, 375 points at
  // scale 3 gives 1125 pixels.
  EXPECT_EQ(shot->CGImage()->width(), static_cast<std::size_t>(screen->bounds().size.width * screen->scale()));
  EXPECT_EQ(shot->CGImage()->height(), static_cast<std::size_t>(screen->bounds().size.height * screen->scale()));
  Pixels before(shot);
  const Rgb white{255, 255, 255};
  EXPECT_TRUE(near(before.at(300, 30), white));
  // More than 50 differing pixels inside the label's frame shows that its text was drawn, not only
  // the background.
  EXPECT_GT(before.inkIn(cg::Rect(20, 60, 200, 30), white), 50) << "the label's text";
  // A green of 0.5 is 127.5 out of 255, which lies within 2 of 128.
  EXPECT_TRUE(near(before.at(22, 122), Rgb{0, 128, 0}));
  EXPECT_GT(before.inkIn(cg::Rect(20, 120, 160, 44), Rgb{0, 128, 0}), 50) << "the button's title";
  // The image view spans x 20 to 120 while its image is 20 wide, so x 30 falls in the red left
  // half and x 110 falls in the blue right half.
  EXPECT_TRUE(near(before.at(30, 225), Rgb{255, 0, 0}));
  EXPECT_TRUE(near(before.at(110, 225), Rgb{0, 0, 255}));
  EXPECT_TRUE(near(before.at(230, 230), white)) << "a view of alpha 0";
  EXPECT_TRUE(near(before.at(300, 450), white)) << "a hidden window";
  EXPECT_TRUE(near(before.at(370, 50), white)) << "a view off the screen";

  auto alert = ui::AlertView::create("Paid", "Thank you", nullptr, std::string("OK"), {});
  alert->show();
  pump();
  Pixels after(screen->snapshotImage());
  // The alert's backdrop (black at 0.4) darkens the page; its box is near-white in the centre.
  EXPECT_TRUE(near(after.at(300, 30), Rgb{153, 153, 153}));
  // Black at 0.4 over a colour keeps 0.6 of it: 255 * 0.6 = 153, so pure red becomes (153, 0, 0).
  EXPECT_TRUE(near(after.at(30, 225), Rgb{153, 0, 0}));
  cg::Rect box = screen->bounds();
  // 120 points left of the centre lies inside the alert's box but away from its text, where it
  // should be plain near-white.
  EXPECT_TRUE(near(after.at(box.midX() - 120, box.midY()), Rgb{247, 247, 247}));
  EXPECT_GT(after.inkIn(cg::Rect(box.midX() - 100, box.midY() - 60, 200, 120), Rgb{247, 247, 247}), 50)
      << "the alert's title, message and button";
  // The alert is dismissed without animation and then pumped, so it is gone before the test ends.
  alert->dismissWithClickedButtonIndex(0, false);
  pump();
}

TEST_F(ScreenSnapshotTest, AWebViewIsDrawnAsItsBackgroundAndThePictureIsAPngOfThePixelSize) {
  auto root = showWindow();
  auto web = std::make_shared<ui::WebView>(cg::Rect(0, 0, ui::Screen::mainScreen()->bounds().size.width, 300));
  web->setBackgroundColor(ui::Color::colorWithRed(0, 0, 1, 1));
  web->loadHTMLString("<html><body><p>A page</p></body></html>", nullptr);
  root->addSubview(web);
  // The test stops here if pumpUntil reports false, before any load has finished.
  ASSERT_TRUE(harness->pumpUntil([&] { return !web->isLoading(); }));

  auto screen = ui::Screen::mainScreen();
  ui::ImageRef shot = screen->snapshotImage();
  ASSERT_TRUE(shot);
  // Only the blue background is expected at (100, 100): the page's content does not appear in the
  // snapshot.
  EXPECT_TRUE(near(Pixels(shot).at(100, 100), Rgb{0, 0, 255}));

  // Encoding to PNG and decoding again must keep the full pixel size, not a size in points.
  cg::DataRef png = ui::imagePNGRepresentation(shot);
  ASSERT_TRUE(png);
  ui::ImageRef decoded = ui::Image::imageWithData(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->CGImage()->width(), static_cast<std::size_t>(screen->bounds().size.width * screen->scale()));
  EXPECT_EQ(decoded->CGImage()->height(), static_cast<std::size_t>(screen->bounds().size.height * screen->scale()));
}

TEST_F(ScreenSnapshotTest, NoWindowsGiveADarkScreen) {
  // With no window shown, the snapshot is all black.
  ui::ImageRef shot = ui::Screen::mainScreen()->snapshotImage();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(near(Pixels(shot).at(10, 10), Rgb{0, 0, 0}));
}

}  // namespace
