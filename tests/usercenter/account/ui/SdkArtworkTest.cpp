/*
 * Checks that each image the account screens use loads from the SDK bundle with the expected point
 * size, the right scale for the screen and real drawn content. It also checks that images meant as
 * pairs are not pixel-identical. SetUp empties the named-image cache before installing the bundle,
 * so every test reads the files again. TearDown empties the cache once more, so cached images do
 * not carry over into later tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/ImageNamed.h"
#include "platform/ui/Screen.h"
#include "usercenter/account/SdkBundle.h"
#include "usercenter/account/UiFixture.h"
#include "usercenter/account/session/SdkBundlePaths.h"

namespace {

class SdkArtworkTest : public uctest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    ui::purgeNamedImages();
    uctest::installSdkBundle(*harness);
  }
  void TearDown() override {
    ui::purgeNamedImages();
    UiFixture::TearDown();
  }
};

// Counts pixels that are clearly painted and those that are clearly empty.
void coverage(const ui::ImageRef& image, int* painted, int* empty) {
  // Pixels are copied as straight RGBA with alpha last, so every fourth byte, starting at index 3,
  // is an alpha value.
  ns::Bytes rgba = image->CGImage()->copyPixels(cg::kCGImageAlphaLast | cg::kCGBitmapByteOrderDefault);
  *painted = *empty = 0;
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    // Alpha above 200 counts as painted and exactly 0 counts as empty; partly transparent edge
    // pixels in between count as neither.
    if (rgba[i] > 200) ++*painted;
    if (rgba[i] == 0) ++*empty;
  }
}

TEST_F(SdkArtworkTest, EveryPictureLoadsFromTheSdkBundleAtItsSize) {
  struct Case {
    const char* name;
    cg::Size size;
  } cases[] = {
      {"ZQ_nav_back", {22, 22}},      {"zqr_new_user.png", {20, 20}}, {"zqr_new_phone.png", {20, 20}},
      {"ZQ_User_Protocol", {20, 20}}, {"ZQ_ForgetPwd_Icon", {20, 20}}, {"zq_logo", {120, 40}},
      {"zq_arrow_down", {16, 16}},    {"zq_arrow_up", {16, 16}},       {"zq_eye_closed", {20, 20}},
      {"zq_eye_open", {20, 20}},      {"zq_check_off", {16, 16}},      {"zq_check_on", {16, 16}},
      {"zq_user", {20, 20}},          {"zq_lock", {20, 20}},           {"zq_code", {20, 20}},
  };
  const double screenScale = ui::Screen::mainScreen()->scale();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = SdkBundlePaths::getImagePath(c.name);
    // rfind starting at position 0 can only match at the start, so this checks that the path
    // begins with the bundle folder.
    EXPECT_EQ(path.rfind("ZQSDK.bundle/", 0), 0u);
    auto image = ui::imageNamed(path);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), c.size);
    // The sharper file is chosen on a screen that has the pixels for it.
    EXPECT_EQ(image->scale(), screenScale >= 2 ? 2 : 1);
    // A drawing, not a blank or a filled block.
    int painted = 0, empty = 0;
    coverage(image, &painted, &empty);
    EXPECT_GT(painted, 0);
    EXPECT_GT(empty, 0);
  }
}

TEST_F(SdkArtworkTest, PairedPicturesDiffer) {
  const char* pairs[][2] = {{"zq_arrow_down", "zq_arrow_up"},
                            {"zq_eye_closed", "zq_eye_open"},
                            {"zq_check_off", "zq_check_on"},
                            {"zqr_new_user.png", "zqr_new_phone.png"}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair[0]);
    auto a = ui::imageNamed(SdkBundlePaths::getImagePath(pair[0]));
    auto b = ui::imageNamed(SdkBundlePaths::getImagePath(pair[1]));
    ASSERT_TRUE(a && b);
    const auto info = cg::kCGImageAlphaLast | cg::kCGBitmapByteOrderDefault;
    // The pixel buffers are compared byte for byte in the same format, so two different files with
    // identical pixels would fail.
    EXPECT_NE(a->CGImage()->copyPixels(info), b->CGImage()->copyPixels(info));
  }
}

}  // namespace
