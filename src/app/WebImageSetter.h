// The image view setter the host gives the user-center screens for their pictures (the login
// window's logo, list icons).
#pragma once

#include <memory>

#include "platform/foundation/URL.h"
#include "platform/ui/ImageView.h"

// The view's size in points bounds the picture's decoded pixels.
void setUserCenterPicture(const std::shared_ptr<ui::ImageView>& view, const ns::URLRef& url,
                          const std::shared_ptr<ui::Image>& placeholder, double pointWidth, double pointHeight);
