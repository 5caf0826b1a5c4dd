// ZQGameOverView is the play-time notice that covers the game once a minor's daily time is used
// up: a dimmed backdrop that takes every touch and a white card with the notice. It has no way to
// close; its owner gives it the full-screen frame and puts it on the game's window.
#pragma once

#include <memory>

#include "platform/ui/View.h"

class ZQGameOverView : public ui::View {
 public:
  OBJC_CLASS(ZQGameOverView)
  static constexpr const char* kTitle = "防沉迷提示";
  static constexpr const char* kMessage = "根据国家规定，未成年玩家每日在线时间受限。您今天的游戏时间已经到达上限。";
  static constexpr double kCardSide = 300;

  // initWithFrame: the backdrop with its card.
  static std::shared_ptr<ZQGameOverView> create(const cg::Rect& frame);
  // The bare view; create builds the card once the view is shared.
  ZQGameOverView() = default;
  explicit ZQGameOverView(const cg::Rect& frame) : ui::View(frame) {}

  // Builds the backdrop, the card, its title and its message.
  void _initUI();

  // Whether a notice covers the game's window now (main thread only).
  static bool isCoveringTheGame();
};
