/*
 * Tests topmostFullScreenKeyWindowIndex, the pure rule behind the key-window override. Given
 * window candidates listed back to front and the screen bounds, it returns the index of the
 * topmost window that is visible, is not one of the skipped class names, and has bounds exactly
 * equal to the screen. It returns nullopt when no window qualifies, which leaves the platform's
 * own answer in place. Candidates are plain values, so no application or real windows are needed.
 */
#include <gtest/gtest.h>

#include "accelerator/KeyWindowRule.h"

using namespace accelerator;

namespace {

const cg::Rect kScreen(0, 0, 375, 667);

KeyWindowCandidate window(std::string cls, cg::Rect bounds, bool hidden = false, double level = 0) {
  // KeyWindowCandidate's field order is class name, hidden, level, bounds; this helper takes the
  // bounds second so that the short cases read more easily.
  return KeyWindowCandidate{std::move(cls), hidden, level, bounds};
}

const KeyWindowCandidate kGame = window("UIWindow", kScreen);
const KeyWindowCandidate kFloating = window("AccTouch", cg::Rect(0, 0, 50, 50), false, 0);
const KeyWindowCandidate kPanel = window("UIWindow", kScreen);
const KeyWindowCandidate kKeyboard = window("UIRemoteKeyboardWindow", kScreen, false, 10000000);
const KeyWindowCandidate kTextEffects = window("UITextEffectsWindow", kScreen, false, 1);
const KeyWindowCandidate kHiddenFull = window("UIWindow", kScreen, true);
const KeyWindowCandidate kOtherOrientation = window("UIWindow", cg::Rect(0, 0, 667, 375));
// The height is off by only half a point, which shows that the comparison is exact, with no
// rounding.
const KeyWindowCandidate kHalfPoint = window("UIWindow", cg::Rect(0, 0, 375, 667.5));
// The class name contains "Keyboard" but is not one of the exact names skipped, so the case
// expects this window to be answered.
const KeyWindowCandidate kKeyboardSubclass = window("MyKeyboardWindow", kScreen);

struct Case {
  const char* what;
  std::vector<KeyWindowCandidate> backToFront;
  // The expected index into backToFront, or nullopt when the platform's answer should stand.
  std::optional<std::size_t> answer;
};

}  // namespace

TEST(KeyWindowRule, AnswersTheTopmostVisibleFullScreenWindow) {
  const Case cases[] = {
      {"the small floating window on top is passed over", {kGame, kFloating}, 0},
      {"the panel's full-screen window is answered while open", {kGame, kFloating, kPanel}, 2},
      {"a hidden full-screen window gives way to a lower visible one", {kGame, kFloating, kHiddenFull}, 0},
      {"a keyboard window on top is passed over", {kGame, kKeyboard}, 0},
      {"a text-effects window on top is passed over", {kGame, kTextEffects, kFloating}, 0},
      {"only the exact class names are skipped", {kGame, kKeyboardSubclass}, 1},
      {"bounds for another orientation do not count", {kOtherOrientation, kFloating}, std::nullopt},
      {"bounds off by half a point do not count", {kHalfPoint}, std::nullopt},
      {"no windows: the platform's answer stands", {}, std::nullopt},
      {"only skipped windows: the platform's answer stands", {kKeyboard, kHiddenFull, kFloating}, std::nullopt},
  };
  // On a failure, each case prints its description.
  for (const Case& c : cases) EXPECT_EQ(topmostFullScreenKeyWindowIndex(c.backToFront, kScreen), c.answer) << c.what;
}

TEST(KeyWindowRule, ComparesTheWholeRectangleWithTheScreen) {
  // A window whose bounds are offset from the screen's origin is not full-screen either.
  EXPECT_EQ(topmostFullScreenKeyWindowIndex({window("UIWindow", cg::Rect(0, 20, 375, 667))}, kScreen), std::nullopt);
  // The same rectangle as the screen, as a control for the offset case above.
  EXPECT_EQ(topmostFullScreenKeyWindowIndex({window("UIWindow", cg::Rect(0, 0, 375, 667))}, kScreen), 0u);
}
