/*
 * Loads a button's foreground or background image per control state through the shared web-image
 * flow. Each kind keeps one setter dictionary on the button as an associated object under its own
 * key, made only when a load starts; URL lookups and cancels never create it. A state mask is
 * split into single states, and each state gets its own run of ZQWebImageSetImage with a copy of
 * the same request, so each state has its own setter and sentinel. Buttons give no fade layer, so
 * fade options add no animation.
 */
#include "image/web/UIButtonZQWebImage.h"

#include "platform/runtime/AssociatedObjects.h"

namespace {

// Only the addresses of these two chars matter: they are two distinct associated-object keys, one
// per kind.
char kImageSettersKey = 0;
char kBackgroundImageSettersKey = 0;

enum class Kind { Image, Background };

// Returns the kind's setter dictionary on the button, or null when none exists and create is
// false. With create it makes one and retains it on the button, so later calls for the same kind
// see the same dictionary.
std::shared_ptr<_ZQWebImageSetterDicForButton> settersOf(const ui::Button& button, Kind kind, bool create) {
  const void* key = kind == Kind::Image ? &kImageSettersKey : &kBackgroundImageSettersKey;
  auto dic = objc::getAssociatedObject(button, key).as<_ZQWebImageSetterDicForButton>();
  if (!dic && create) {
    dic = std::make_shared<_ZQWebImageSetterDicForButton>();
    objc::setAssociatedObject(button, key, ns::Value(dic), objc::AssociationPolicy::Retain);
  }
  return dic;
}

// Runs the flow once for each single state in the mask. With a mask of highlighted plus selected,
// the request runs twice, so its completion is called once for each of the two states. A later
// call for only the highlighted state leaves the selected state's request running.
void runButton(const std::shared_ptr<ui::Button>& button, Kind kind, ui::ControlState mask, const ZQWebImageRequest& request) {
  if (!button) return;
  auto dic = settersOf(*button, kind, true);
  for (ui::ControlState state : ZQWebImageSingleStates(mask)) {
    // The state is captured by value, so each state's writer keeps targeting its own state after
    // the loop moves on.
    auto apply = [kind, state](ui::Button& button, const ui::ImageRef& image) {
      if (kind == Kind::Image) {
        button.setImage(image, state);
      } else {
        button.setBackgroundImage(image, state);
      }
    };
    // No fade on buttons.
    auto noFade = [](ui::Button&) -> ca::LayerRef { return nullptr; };
    // ZQWebImageSetImage takes the request by value, so each state gets its own copy, with the
    // shared manager filled in when the manager is null.
    ZQWebImageSetImage(button, apply, noFade, dic->lazySetterForState(state), request);
  }
}

// A button that never loaded this kind has no dictionary, and nothing happens; a state with no
// setter is skipped.
void cancel(const std::shared_ptr<ui::Button>& button, Kind kind, ui::ControlState mask) {
  if (!button) return;
  auto dic = settersOf(*button, kind, false);
  if (!dic) return;
  for (ui::ControlState state : ZQWebImageSingleStates(mask)) {
    if (auto setter = dic->setterForState(state)) setter->cancel();
  }
}

// Answers one URL even for a mask of several states, choosing by priority: highlighted, then
// disabled, then selected, else normal. For highlighted plus selected it reports the highlighted
// setter's URL. It returns null when the kind or that state was never loaded.
ns::URLRef urlFor(const std::shared_ptr<ui::Button>& button, Kind kind, ui::ControlState mask) {
  if (!button) return nullptr;
  auto dic = settersOf(*button, kind, false);
  if (!dic) return nullptr;
  ui::ControlState state = ui::ControlStateNormal;
  if (mask & ui::ControlStateHighlighted) {
    state = ui::ControlStateHighlighted;
  } else if (mask & ui::ControlStateDisabled) {
    state = ui::ControlStateDisabled;
  } else if (mask & ui::ControlStateSelected) {
    state = ui::ControlStateSelected;
  }
  auto setter = dic->setterForState(state);
  return setter ? setter->imageURL() : nullptr;
}

}  // namespace

// This order is the order runButton starts requests in. Normal is added only when none of the low
// eight bits is set, so a mask with only other low bits set yields an empty list, and nothing is
// loaded or cancelled.
std::vector<ui::ControlState> ZQWebImageSingleStates(ui::ControlState mask) {
  std::vector<ui::ControlState> states;
  if (mask & ui::ControlStateHighlighted) states.push_back(ui::ControlStateHighlighted);
  if (mask & ui::ControlStateDisabled) states.push_back(ui::ControlStateDisabled);
  if (mask & ui::ControlStateSelected) states.push_back(ui::ControlStateSelected);
  if ((mask & 0xFF) == 0) states.push_back(ui::ControlStateNormal);
  return states;
}

ns::URLRef ZQ_imageURLForState(const std::shared_ptr<ui::Button>& button, ui::ControlState state) {
  return urlFor(button, Kind::Image, state);
}

void ZQ_setImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url, ui::ControlState state,
                        const ui::ImageRef& placeholder) {
  // The URL overloads fill the request's fields in order: url, placeholder, options, manager,
  // progress, transform, completion. Fields left out keep their defaults, so the manager is null
  // and ZQWebImageSetImage fills in the shared one.
  runButton(button, Kind::Image, state, {url.url(), placeholder});
}

void ZQ_setImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url, ui::ControlState state,
                        ZQImageLoadOptions options) {
  runButton(button, Kind::Image, state, {url.url(), nullptr, options});
}

void ZQ_setImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url, ui::ControlState state,
                        const ui::ImageRef& placeholder, ZQImageLoadOptions options, ZQImageLoadCompletion completion) {
  runButton(button, Kind::Image, state, {url.url(), placeholder, options, nullptr, nullptr, nullptr, std::move(completion)});
}

void ZQ_setImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url, ui::ControlState state,
                        const ui::ImageRef& placeholder, ZQImageLoadOptions options, ZQImageLoadProgress progress,
                        ZQImageLoadTransform transform, ZQImageLoadCompletion completion) {
  runButton(button, Kind::Image, state,
      {url.url(), placeholder, options, nullptr, std::move(progress), std::move(transform), std::move(completion)});
}

void ZQ_setImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url, ui::ControlState state,
                        const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                        const ZQWebImageManagerRef& manager, ZQImageLoadProgress progress,
                        ZQImageLoadTransform transform, ZQImageLoadCompletion completion) {
  runButton(button, Kind::Image, state,
      {url.url(), placeholder, options, manager, std::move(progress), std::move(transform), std::move(completion)});
}

void ZQ_cancelImageRequestForState(const std::shared_ptr<ui::Button>& button, ui::ControlState state) {
  cancel(button, Kind::Image, state);
}

ns::URLRef ZQ_backgroundImageURLForState(const std::shared_ptr<ui::Button>& button, ui::ControlState state) {
  return urlFor(button, Kind::Background, state);
}

void ZQ_setImageWithRequest(const std::shared_ptr<ui::Button>& button, ui::ControlState state,
                            const ZQWebImageRequest& request) {
  runButton(button, Kind::Image, state, request);
}

// Unlike the URL forms, this passes the caller's pixel size and animates flag through unchanged;
// when animates is false, the flow adds the static-only option.
void ZQ_setBackgroundImageWithRequest(const std::shared_ptr<ui::Button>& button, ui::ControlState state,
                                      const ZQWebImageRequest& request) {
  runButton(button, Kind::Background, state, request);
}

void ZQ_setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url,
                                  ui::ControlState state, const ui::ImageRef& placeholder) {
  runButton(button, Kind::Background, state, {url.url(), placeholder});
}

void ZQ_setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url,
                                  ui::ControlState state, ZQImageLoadOptions options) {
  runButton(button, Kind::Background, state, {url.url(), nullptr, options});
}

void ZQ_setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url,
                                  ui::ControlState state, const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                                  ZQImageLoadCompletion completion) {
  runButton(button, Kind::Background, state,
      {url.url(), placeholder, options, nullptr, nullptr, nullptr, std::move(completion)});
}

void ZQ_setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url,
                                  ui::ControlState state, const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                                  ZQImageLoadProgress progress, ZQImageLoadTransform transform,
                                  ZQImageLoadCompletion completion) {
  runButton(button, Kind::Background, state,
      {url.url(), placeholder, options, nullptr, std::move(progress), std::move(transform), std::move(completion)});
}

void ZQ_setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url,
                                  ui::ControlState state, const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                                  const ZQWebImageManagerRef& manager, ZQImageLoadProgress progress,
                                  ZQImageLoadTransform transform, ZQImageLoadCompletion completion) {
  runButton(button, Kind::Background, state,
      {url.url(), placeholder, options, manager, std::move(progress), std::move(transform), std::move(completion)});
}

void ZQ_cancelBackgroundImageRequestForState(const std::shared_ptr<ui::Button>& button, ui::ControlState state) {
  cancel(button, Kind::Background, state);
}
