// Pieces the nine appearances share: the per-state titles of the state kinds, the arrow and
// spinner of the normal kinds, and the per-state image sequences of the gif kinds.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/refresh/ZQRefreshConst.h"

// Titles by state, shown in a state label made on first use.
class ZQRefreshStateTitles {
 public:
  // The label, made by UILabelZQRefresh and added to `owner` on first use.
  ui::LabelRef label(ui::View& owner);
  // A missing title is ignored.
  void setTitle(const std::optional<std::string>& title, ZQRefreshControlState state);
  std::optional<std::string> titleForState(ZQRefreshControlState state) const;
  // The label shows the state's title ("" when none is stored).
  void show(ui::View& owner, ZQRefreshControlState state);

 private:
  ui::LabelRef label_;
  std::map<ZQRefreshControlState, std::string> titles_;
};

// The turning arrow (header and back footer) and the spinner of the normal kinds.
class ZQRefreshIndicators {
 public:
  // The arrow with the refresh bundle's template image, made and added on first use.
  ui::ImageViewRef arrowView(ui::View& owner);
  // The spinner, made in the current style and added on first use; held weakly (the owner's
  // subviews keep it).
  std::shared_ptr<ui::ActivityIndicatorView> loadingView(ui::View& owner);
  ui::ActivityIndicatorViewStyle style() const { return style_; }
  // Forgets the spinner, so that the next one is made in the new style.
  void setStyle(ui::ActivityIndicatorViewStyle style);
  // Places the arrow (sized to its image) and the spinner at `center`, where neither has
  // constraints of its own.
  void place(ui::View& owner, cg::Point center, bool withArrow);

 private:
  ui::ImageViewRef arrow_;
  std::weak_ptr<ui::ActivityIndicatorView> loading_;
  ui::ActivityIndicatorViewStyle style_ = ui::ActivityIndicatorViewStyle::Gray;
};

// Image sequences by state, played in an image view made on first use.
class ZQRefreshGifImages {
 public:
  ui::ImageViewRef view(ui::View& owner);
  // Missing or empty lists store nothing for the state (an empty list forgets what was stored).
  // Returns the first image's height, to let the control grow to it.
  std::optional<double> setImages(const std::vector<ui::ImageRef>& images, double duration, ZQRefreshControlState state);
  const std::vector<ui::ImageRef>* imagesForState(ZQRefreshControlState state) const;
  // Idle images follow the pull: image count x percent, capped at the last.
  void showPullingPercent(ui::View& owner, double percent);
  // One image stands still; several play over the stored duration. False when none is stored.
  bool play(ui::View& owner, ZQRefreshControlState state);

 private:
  ui::ImageViewRef view_;
  std::map<ZQRefreshControlState, std::vector<ui::ImageRef>> images_;
  std::map<ZQRefreshControlState, double> durations_;
};
