// The login window's logo as the application shows it: the image loader the host carries fills
// the account side's image slot, and the logo comes from the user-center server's
// "/appview/kefu/sdk_logo" with the channel and the time; a missing logo leaves the picture empty
// and the login goes on.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

#include "app/GameHostMemory.h"
#include "app/WebImageSetter.h"
#include "image/cache/ZQImageCache.h"
#include "image/web/UIImageViewZQWebImage.h"
#include "image/web/ZQWebImageFlow.h"
#include "platform/core/Log.h"
#include "platform/ui/Button.h"
#include "support/platform/AppHarness.h"
#include "support/platform/LoopbackServer.h"
#include "support/usercenter/UserCenterLogo.h"
#include "usercenter/account/LoginScreenFixture.h"

namespace {

class LoginLogoTest : public uctest::LoginScreenTest {
 protected:
  void SetUp() override {
    LoginScreenTest::SetUp();
    // The image views' URL setter, as the host installs it, in place of the fixture's double.
    fixtureDouble = UserCenterNeighbours::setImageWithURL().exchange(setUserCenterPicture);
  }
  void TearDown() override {
    UserCenterNeighbours::setImageWithURL().exchange(fixtureDouble);
    LoginScreenTest::TearDown();
  }
  std::shared_ptr<ui::ImageView> logo() {
    auto f = form();
    return f ? f->loginPic.lock() : nullptr;
  }
  // Closes the open login window as a finished login does, and lets it go.
  void closeWindow() {
    if (auto open = ZQAlterLoginVC::openLoginVC()) {
      if (auto window = open->keyWindow()) window->setHidden(true);
      open->setKeyWindow(nullptr);
    }
    advance(1);
  }

  std::function<UserCenterNeighbours::SetImageWithURL> fixtureDouble;
};

TEST(LoginLogoSlot, TheHostFillsTheImageSlotWithTheURLSetterAtLoad) {
  testing::AppHarness app;
  // The slot sets images: a placeholder without an address shows at once.
  auto view = std::make_shared<ui::ImageView>(cg::Rect(0, 0, 10, 10));
  auto placeholder = ui::Image::imageWithCGImage(
      cg::Image::create(2, 2, 8, 32, 8, cg::ColorSpace::createDeviceRGB(),
                        cg::kCGBitmapByteOrderDefault | cg::kCGImageAlphaNoneSkipLast,
                        cg::DataProvider::createWithBytes(ns::Bytes(16, 7))));
  ns::LogCapture log;
  UserCenterNeighbours::setImageWithURL()(view, nullptr, placeholder, 10, 10);
  EXPECT_EQ(view->image(), placeholder);
  // The button slots for the floating ball and the user centre too.
  auto button = std::make_shared<ui::Button>(cg::Rect(0, 0, 10, 10));
  UserCenterNeighbours::setButtonBackgroundImageWithURL()(button, nullptr, ui::ControlStateNormal, placeholder, 0, 10,
                                                          10, nullptr);
  UserCenterNeighbours::setButtonImageWithURL()(button, nullptr, ui::ControlStateSelected, placeholder, 0, 10, 10,
                                                nullptr);
  EXPECT_EQ(button->backgroundImageForState(ui::ControlStateNormal), placeholder);
  EXPECT_EQ(button->imageForState(ui::ControlStateSelected), placeholder);
  EXPECT_FALSE(log.contains("is not available"));
}

TEST(UserCenterPictures, TimeStampedAddressesAreCachedUnderOneKeyAndPicturesFitTheirButtons) {
  testing::AppHarness app;
  testing::LoopbackServer server;
  ASSERT_TRUE(server.start());
  const ns::Bytes png = uctest::whitePNG(2048, 2048);
  server.on("GET", "/appview/kefu/sdk_floaticon", [png](const testing::LoopbackRequest&, testing::LoopbackResponse& response) {
    response.setBody(png, "image/png");
  });
  auto cache = ZQImageCache::sharedCache();
  ASSERT_TRUE(cache);
  cache->memoryCache()->removeAllObjects();
  const std::string unstamped = server.url("/appview/kefu/sdk_floaticon?ag=agent");
  // Two starts of the floating ball: each asks anew with its own "time+" stamp.
  for (const char* stamp : {"1700000000", "1700000009"}) {
    SCOPED_TRACE(stamp);
    const std::string address = unstamped + "&time+" + stamp;
    auto button = std::make_shared<ui::Button>(cg::Rect(0, 0, 60, 60));
    bool done = false;
    ns::ErrorRef failure;
    UserCenterNeighbours::setButtonBackgroundImageWithURL()(
        button, ns::URL::URLWithString(address), ui::ControlStateNormal, nullptr, 0x1, 60, 60,
        [&](const std::shared_ptr<ui::Image>&, const ns::ErrorRef& error) {
          done = true;
          failure = error;
        });
    ASSERT_TRUE(app.pumpUntil([&] { return done; }));
    EXPECT_FALSE(failure);
    auto image = button->backgroundImageForState(ui::ControlStateNormal);
    ASSERT_TRUE(image);
    // Decoded for a button of 60 points, not at 2048 pixels.
    const std::size_t side = static_cast<std::size_t>(std::ceil(60 * ui::Screen::mainScreen()->scale()));
    EXPECT_LE(image->CGImage()->width(), side);
    EXPECT_LE(image->CGImage()->height(), side);
    // Stored under the address without its stamp (the memory level adds the button's size to it;
    // it is read here since an earlier test of this program may have closed the data folder).
    const cg::Size pixels = ZQWebImagePixelSize(cg::Size{60, 60});
    ASSERT_TRUE(app.pumpUntil([&] {
      return cache->containsImageForKey(ZQWebImageManager::memoryCacheKey(unstamped, pixels), ZQImageCacheTypeMemory);
    }));
    EXPECT_FALSE(cache->containsImageForKey(ZQWebImageManager::memoryCacheKey(address, pixels), ZQImageCacheTypeMemory));
  }
  EXPECT_EQ(server.requestsFor("/appview/kefu/sdk_floaticon").size(), 2u);
  cache->removeImageForKey(unstamped);
}

TEST_F(LoginLogoTest, TheLogoFromTheServerShowsAtItsSizeInPoints) {
  ns::LogCapture log;
  open();
  auto picture = logo();
  ASSERT_TRUE(picture);
  ASSERT_TRUE(until([&] { return picture->image() != nullptr; }));
  const double scale = ui::Screen::mainScreen()->scale();
  EXPECT_EQ(picture->image()->size(), (cg::Size{uctest::kSdkLogoPixelWidth / scale, uctest::kSdkLogoPixelHeight / scale}));
  auto requests = server.server().requestsFor(uctest::kSdkLogoPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].queryValue("ag"), "agent-plist");
  EXPECT_FALSE(requests[0].queryValue("time").empty());
  EXPECT_FALSE(log.contains("is not available"));
}

TEST_F(LoginLogoTest, AMissingLogoLeavesThePictureEmptyAndTheLoginGoesOn) {
  server.server().on("GET", uctest::kSdkLogoPath, testing::LoopbackServer::status(404));
  open();
  auto picture = logo();
  ASSERT_TRUE(picture);
  ASSERT_TRUE(until([&] { return server.server().requestsFor(uctest::kSdkLogoPath).size() == 1; }));
  advance(1);
  EXPECT_FALSE(picture->image());

  auto f = form();
  ASSERT_TRUE(type(f->loginName, "player01"));
  ASSERT_TRUE(type(f->loginPwd, "pw-001"));
  ASSERT_TRUE(tapButton("登录"));
  EXPECT_TRUE(until([&] { return server.exchangesFor("login/dologin").size() == 1; }));
}

TEST_F(LoginLogoTest, LoginWindowsWithLargeLogosKeepTheImageMemoryBounded) {
  struct Case {
    const char* name;
    std::size_t width, height;
    bool fitsTheLimit;  // its decoded pixels fit the image memory limit
  };
  // Decoded for the logo's view, both fit.
  const std::vector<Case> cases = {
      {"a logo of 8192 x 8192 pixels (256 MB at full size)", 8192, 8192, true},
      {"a logo of 4096 x 2048 pixels", 4096, 2048, true},
  };
  const double scale = ui::Screen::mainScreen()->scale();
  auto cache = ZQImageCache::sharedCache();
  ASSERT_TRUE(cache);
  const std::uint64_t formerLimit = cache->memoryCache()->costLimit();
  GameHostMemory::limitImageMemory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ns::Bytes png = uctest::whitePNG(c.width, c.height);
    server.server().on("GET", uctest::kSdkLogoPath, [png](const testing::LoopbackRequest&, testing::LoopbackResponse& response) {
      response.setBody(png, "image/png");
    });
    cache->memoryCache()->removeAllObjects();
    const std::size_t requestsBefore = server.server().requestsFor(uctest::kSdkLogoPath).size();
    constexpr int kWindows = 3;
    std::set<std::string> addresses;
    for (int i = 0; i < kWindows; ++i) {
      open();
      auto picture = logo();
      ASSERT_TRUE(picture);
      ASSERT_TRUE(until([&] { return picture->image() != nullptr; }));
      // No larger than the logo's view in pixels.
      const cg::ImageRef& shown = picture->image()->CGImage();
      EXPECT_LE(shown->width(), std::ceil(ZQLoginView::kLogoWidth * scale));
      EXPECT_LE(shown->height(), std::ceil(ZQLoginView::kLogoHeight * scale));
      const std::string address = ZQ_imageURL(picture)->absoluteString();
      addresses.insert(address);
      if (c.fitsTheLimit) {
        // Kept in memory under its address, or under it without its time stamp, with the view's size.
        const std::string unstamped = std::regex_replace(address, std::regex("&time=[0-9]+"), "");
        ASSERT_NE(unstamped, address);
        const cg::Size pixels = ZQWebImagePixelSize(cg::Size{ZQLoginView::kLogoWidth, ZQLoginView::kLogoHeight});
        ASSERT_TRUE(until([&] {
          return cache->containsImageForKey(ZQWebImageManager::memoryCacheKey(address, pixels),
                                            ZQImageCacheTypeMemory) ||
                 cache->containsImageForKey(ZQWebImageManager::memoryCacheKey(unstamped, pixels),
                                            ZQImageCacheTypeMemory);
        }));
      }
      closeWindow();
    }
    // Every window asked for its logo anew, with its own time stamp.
    EXPECT_EQ(addresses.size(), static_cast<std::size_t>(kWindows));
    EXPECT_EQ(server.server().requestsFor(uctest::kSdkLogoPath).size() - requestsBefore,
              static_cast<std::size_t>(kWindows));
    // Decoded pixels within the limit, and one logo at most.
    EXPECT_TRUE(until([&] { return cache->memoryCache()->totalCost() <= GameHostMemory::kImageMemoryCostLimit; }))
        << cache->memoryCache()->totalCost();
    if (c.fitsTheLimit) {
      EXPECT_EQ(cache->memoryCache()->totalCount(), 1u);
    } else {
      EXPECT_LE(cache->memoryCache()->totalCount(), 1u);
    }
  }
  cache->memoryCache()->setCostLimit(formerLimit);
}

}  // namespace
