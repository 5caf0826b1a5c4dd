// ZQRefreshAutoStateFooter shows a title per state; a tap on it at rest starts loading.
#pragma once

#include "ui/refresh/ZQRefreshAppearanceParts.h"
#include "ui/refresh/ZQRefreshAutoFooter.h"

class ZQRefreshAutoStateFooter : public ZQRefreshAutoFooter {
 public:
  using ZQRefreshAutoFooter::ZQRefreshAutoFooter;

  ui::LabelRef stateLabel() { return titles_.label(*this); }
  void setTitle(const std::optional<std::string>& title, ZQRefreshControlState state);
  double labelLeftInset() const { return labelLeftInset_; }
  void setLabelLeftInset(double inset) { labelLeftInset_ = inset; }
  // While refreshing the label shows no text.
  bool isRefreshingTitleHidden() const { return refreshingTitleHidden_; }
  void setRefreshingTitleHidden(bool hidden) { refreshingTitleHidden_ = hidden; }

  void setState(ZQRefreshControlState state) override;
  // The label's tap: at rest, starts loading.
  void stateLabelClick();

 protected:
  void prepare() override;
  void placeSubviews() override;

  double labelLeftInset_ = ZQRefreshLabelLeftInset;

 private:
  ZQRefreshStateTitles titles_;
  bool refreshingTitleHidden_ = false;
};
