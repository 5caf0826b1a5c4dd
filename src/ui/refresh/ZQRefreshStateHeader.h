// ZQRefreshStateHeader shows a title per state and, below it, when the list was last refreshed.
#pragma once

#include <functional>
#include <optional>

#include "ui/refresh/ZQRefreshAppearanceParts.h"
#include "ui/refresh/ZQRefreshHeader.h"

class ZQRefreshStateHeader : public ZQRefreshHeader {
 public:
  using ZQRefreshHeader::ZQRefreshHeader;
  // Turns the date of the last refresh (none before the first) into the line's text.
  using LastUpdatedTimeText = std::function<std::string(std::optional<double> secondsSince1970)>;

  ui::LabelRef stateLabel() { return titles_.label(*this); }
  ui::LabelRef lastUpdatedTimeLabel();
  void setTitle(const std::optional<std::string>& title, ZQRefreshControlState state);
  const LastUpdatedTimeText& lastUpdatedTimeText() const { return lastUpdatedTimeText_; }
  void setLastUpdatedTimeText(LastUpdatedTimeText text) { lastUpdatedTimeText_ = std::move(text); }
  double labelLeftInset() const { return labelLeftInset_; }
  void setLabelLeftInset(double inset) { labelLeftInset_ = inset; }

  // Stores the key and rebuilds the last-updated line.
  void setLastUpdatedTimeKey(const std::string& key) override;
  void setState(ZQRefreshControlState state) override;

  // The built-in line for a date at a moment (both seconds since 1970) in the device's time zone.
  static std::string lastUpdatedTimeLine(std::optional<double> date, double now);

 protected:
  void prepare() override;
  void placeSubviews() override;
  // The widest visible label text, 0 with the state label hidden.
  double textWidth();

  double labelLeftInset_ = ZQRefreshLabelLeftInset;

 private:
  ZQRefreshStateTitles titles_;
  ui::LabelRef timeLabel_;
  LastUpdatedTimeText lastUpdatedTimeText_;
};
