/*
 * Three helpers, each making its subview on first request and adding it to the `owner` passed at
 * that moment, so callers must pass the same view every time. Titles are kept per state in a map
 * and written into one shared label. The arrow is held strongly and the spinner weakly, so a style
 * change can drop the spinner. Gif images are kept as per-state lists with a duration each; they
 * are either scrubbed by pull percent or played.
 */
#include "ui/refresh/ZQRefreshAppearanceParts.h"

#include <algorithm>
#include <cmath>

#include "ui/hud/HudImageRendering.h"
#include "ui/refresh/NSBundleZQRefresh.h"
#include "ui/refresh/UILabelZQRefresh.h"

ui::LabelRef ZQRefreshStateTitles::label(ui::View& owner) {
  if (!label_) {
    label_ = UILabelZQRefresh::ZQ_label();
    owner.addSubview(label_);
  }
  return label_;
}

void ZQRefreshStateTitles::setTitle(const std::optional<std::string>& title, ZQRefreshControlState state) {
  // An absent title leaves any title already stored for the state in place.
  if (!title) return;
  titles_[state] = *title;
}

std::optional<std::string> ZQRefreshStateTitles::titleForState(ZQRefreshControlState state) const {
  auto it = titles_.find(state);
  if (it == titles_.end()) return std::nullopt;
  return it->second;
}

void ZQRefreshStateTitles::show(ui::View& owner, ZQRefreshControlState state) {
  label(owner)->setText(titleForState(state).value_or(""));
}

ui::ImageViewRef ZQRefreshIndicators::arrowView(ui::View& owner) {
  if (!arrow_) {
    // Tinted with the state label's colour: the arrow picture is a template.
    arrow_ = std::make_shared<HudTintedImageView>();
    arrow_->setImage(NSBundleZQRefresh::ZQ_arrowImage());
    owner.addSubview(arrow_);
  }
  return arrow_;
}

std::shared_ptr<ui::ActivityIndicatorView> ZQRefreshIndicators::loadingView(ui::View& owner) {
  // The spinner is held weakly, so once it has been removed from the owner and released, a fresh
  // one is made here.
  auto loading = loading_.lock();
  if (!loading) {
    loading = std::make_shared<ui::ActivityIndicatorView>(style_);
    loading->setHidesWhenStopped(true);
    owner.addSubview(loading);
    loading_ = loading;
  }
  return loading;
}

void ZQRefreshIndicators::setStyle(ui::ActivityIndicatorViewStyle style) {
  style_ = style;
  // The existing spinner is removed rather than restyled; the next loadingView call makes a new
  // one with `style_`.
  if (auto old = loading_.lock()) old->removeFromSuperview();
  loading_.reset();
}

void ZQRefreshIndicators::place(ui::View& owner, cg::Point center, bool withArrow) {
  if (withArrow) {
    auto arrow = arrowView(owner);
    // Only views without constraints are framed here; with no image the arrow gets a zero size.
    if (arrow->constraints().empty()) {
      ui::ImageRef image = arrow->image();
      cg::Rect f = arrow->frame();
      f.size = image ? image->size() : cg::Size();
      arrow->setFrame(f);
      arrow->setCenter(center);
    }
  }
  auto loading = loadingView(owner);
  if (loading->constraints().empty()) loading->setCenter(center);
}

ui::ImageViewRef ZQRefreshGifImages::view(ui::View& owner) {
  if (!view_) {
    view_ = std::make_shared<ui::ImageView>();
    owner.addSubview(view_);
  }
  return view_;
}

std::optional<double> ZQRefreshGifImages::setImages(const std::vector<ui::ImageRef>& images, double duration,
                                                    ZQRefreshControlState state) {
  std::vector<ui::ImageRef> kept;
  // Null images are dropped, so a list made only of nulls counts as empty.
  for (const auto& image : images)
    if (image) kept.push_back(image);
  // No images is no change: what the state already shows stays.
  if (kept.empty()) return std::nullopt;
  // Replaces the state's whole list; it does not append to it.
  images_[state] = kept;
  durations_[state] = duration;
  return kept.front()->size().height;
}

const std::vector<ui::ImageRef>* ZQRefreshGifImages::imagesForState(ZQRefreshControlState state) const {
  auto it = images_.find(state);
  // An empty stored list is treated like no list at all, so callers only need to check for
  // nullptr.
  return it == images_.end() || it->second.empty() ? nullptr : &it->second;
}

void ZQRefreshGifImages::showPullingPercent(ui::View& owner, double percent) {
  const auto* images = imagesForState(ZQRefreshStateIdle);
  if (!images) return;
  auto gif = view(owner);
  gif->stopAnimating();
  // Example: 10 idle images at percent 0.35 gives floor(3.5) = 3, so image 3 is shown; at 1.2 it
  // gives 12, which is capped to the last index, 9.
  double scaled = std::floor(static_cast<double>(images->size()) * percent);
  std::size_t last = images->size() - 1;
  // NaN and negative pulls show the first image, anything past the end the last one.
  std::size_t index = !(scaled > 0) ? 0 : scaled >= static_cast<double>(last) ? last : static_cast<std::size_t>(scaled);
  gif->setImage((*images)[index]);
}

bool ZQRefreshGifImages::play(ui::View& owner, ZQRefreshControlState state) {
  const auto* images = imagesForState(state);
  if (!images) return false;
  auto gif = view(owner);
  gif->stopAnimating();
  // A single image is set as a still picture, so a zero duration never matters for it.
  if (images->size() == 1) {
    gif->setImage(images->front());
  } else {
    gif->setAnimationImages(*images);
    gif->setAnimationDuration(durations_[state]);
    gif->startAnimating();
  }
  return true;
}
