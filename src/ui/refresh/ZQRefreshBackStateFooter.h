// ZQRefreshBackStateFooter shows a title per state.
#pragma once

#include "ui/refresh/ZQRefreshAppearanceParts.h"
#include "ui/refresh/ZQRefreshBackFooter.h"

class ZQRefreshBackStateFooter : public ZQRefreshBackFooter {
 public:
  using ZQRefreshBackFooter::ZQRefreshBackFooter;

  ui::LabelRef stateLabel() { return titles_.label(*this); }
  void setTitle(const std::optional<std::string>& title, ZQRefreshControlState state);
  std::optional<std::string> titleForState(ZQRefreshControlState state) const { return titles_.titleForState(state); }
  double labelLeftInset() const { return labelLeftInset_; }
  void setLabelLeftInset(double inset) { labelLeftInset_ = inset; }

  void setState(ZQRefreshControlState state) override;

 protected:
  void prepare() override;
  void placeSubviews() override;
  // The state label's text width, 0 while it is hidden.
  double textWidth();

  // Protected so a subclass's prepare can change it after this class's prepare has set the
  // default.
  double labelLeftInset_ = ZQRefreshLabelLeftInset;

 private:
  // Per-state titles and the state label; setTitle and setState both show the current state's
  // title through it.
  ZQRefreshStateTitles titles_;
};
