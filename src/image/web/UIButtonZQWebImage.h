// UIButton(ZQWebImage): a button's image and background image per control state from a URL, with
// the image view's flow. A state mask is split into single states (highlighted, disabled,
// selected, and normal when none of the low eight bits is set), each with its own request. The
// fade option has no effect on buttons.
#pragma once

#include <vector>

#include "image/web/ZQWebImageFlow.h"
#include "platform/ui/Button.h"

// The image kind.
ns::URLRef ZQ_imageURLForState(const std::shared_ptr<ui::Button>& button, ui::ControlState state);
void ZQ_setImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url, ui::ControlState state,
                        const ui::ImageRef& placeholder);
void ZQ_setImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url, ui::ControlState state,
                        ZQImageLoadOptions options);
void ZQ_setImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url, ui::ControlState state,
                        const ui::ImageRef& placeholder, ZQImageLoadOptions options, ZQImageLoadCompletion completion);
void ZQ_setImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url, ui::ControlState state,
                        const ui::ImageRef& placeholder, ZQImageLoadOptions options, ZQImageLoadProgress progress,
                        ZQImageLoadTransform transform, ZQImageLoadCompletion completion);
// A null manager means the shared one.
void ZQ_setImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url, ui::ControlState state,
                        const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                        const ZQWebImageManagerRef& manager, ZQImageLoadProgress progress,
                        ZQImageLoadTransform transform, ZQImageLoadCompletion completion);
// Every field of the request given (the form that carries the button's pixel size).
void ZQ_setImageWithRequest(const std::shared_ptr<ui::Button>& button, ui::ControlState state,
                            const ZQWebImageRequest& request);
void ZQ_cancelImageRequestForState(const std::shared_ptr<ui::Button>& button, ui::ControlState state);

// The background-image kind.
ns::URLRef ZQ_backgroundImageURLForState(const std::shared_ptr<ui::Button>& button, ui::ControlState state);
void ZQ_setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url,
                                  ui::ControlState state, const ui::ImageRef& placeholder);
void ZQ_setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url,
                                  ui::ControlState state, ZQImageLoadOptions options);
void ZQ_setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url,
                                  ui::ControlState state, const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                                  ZQImageLoadCompletion completion);
void ZQ_setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url,
                                  ui::ControlState state, const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                                  ZQImageLoadProgress progress, ZQImageLoadTransform transform,
                                  ZQImageLoadCompletion completion);
void ZQ_setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const ZQWebImageURL& url,
                                  ui::ControlState state, const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                                  const ZQWebImageManagerRef& manager, ZQImageLoadProgress progress,
                                  ZQImageLoadTransform transform, ZQImageLoadCompletion completion);
void ZQ_setBackgroundImageWithRequest(const std::shared_ptr<ui::Button>& button, ui::ControlState state,
                                      const ZQWebImageRequest& request);
void ZQ_cancelBackgroundImageRequestForState(const std::shared_ptr<ui::Button>& button, ui::ControlState state);

// The single states a mask stands for, in the order they are handled.
std::vector<ui::ControlState> ZQWebImageSingleStates(ui::ControlState mask);
