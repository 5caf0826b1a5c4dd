// The image view setter the host gives the user-center screens for their pictures (the login
// window's logo, list icons).
#pragma once

#include <memory>

#include "platform/foundation/URL.h"
#include "platform/ui/ImageView.h"

void setUserCenterPicture(const std::shared_ptr<ui::ImageView>& view, const ns::URLRef& url,
                          const std::shared_ptr<ui::Image>& placeholder);
