// ZQProgressDP is the login form's busy sign: a ring of nine grey dots that shrink one after
// another, with an optional title below whose trailing dots cycle three, two, one every 0.2 s
// ("正在登陆..."). Main thread only; the title tick is a main run-loop timer.
#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/ReplicatorLayer.h"
#include "platform/ui/View.h"

class ZQProgressDP : public ui::View {
 public:
  OBJC_CLASS(ZQProgressDP)
  static constexpr long kDotCount = 9;
  static constexpr double kDotSize = 13;
  static constexpr double kDotCycle = 0.7;  // seconds one dot takes to shrink
  static constexpr double kTitleTick = 0.2;
  static constexpr const char* kDotAnimationKey = "transform.scale";

  // initWithFrame: the view with its ring of dots built (not yet animating).
  static std::shared_ptr<ZQProgressDP> create(const cg::Rect& frame);
  ZQProgressDP() = default;
  explicit ZQProgressDP(const cg::Rect& frame);
  ~ZQProgressDP() override;

  // Starts the dots.
  void show();
  // Starts the dots with the title below them and its 0.2 s tick.
  void showWithTitle(const std::string& title);
  // One title tick: three, two, one trailing dots in turn (by the label's tag).
  void changeLable();
  // Stops and removes the dots, removes the title and ends its tick.
  void dismiss();

  std::string title() const { return title_; }
  void setTitle(const std::string& title) { title_ = title; }
  std::shared_ptr<ui::Label> label() const { return label_.lock(); }
  std::shared_ptr<ns::Timer> timer() const { return timer_.lock(); }
  ca::LayerRef dotLayer() const { return dotLayer_.lock(); }
  std::shared_ptr<ca::ReplicatorLayer> replayer() const { return replayer_.lock(); }

  // Layout files build the ring once the view has its frame.
  void awakeFromNib() override;

 private:
  void setup();
  void initLoadView();
  void showLoadView();
  void dimssLoadView();

  std::string title_;
  std::weak_ptr<ui::Label> label_;
  std::weak_ptr<ns::Timer> timer_;
  std::weak_ptr<ca::Layer> dotLayer_;
  std::weak_ptr<ca::ReplicatorLayer> replayer_;
  bool setUp_ = false;
};
