// The status HUD's pictures come from the resource bundle "SResources" (type "bundle") inside
// the application bundle: "info", "success", "error" and the spinner's "angle-mask", PNG files
// drawn by tools/MakeHudImages.cpp and kept in resources/SResources.bundle.
#pragma once

#include <string>

#include "platform/graphics/UIImage.h"

// The PNG image `name` of the "SResources" bundle; nullptr when the bundle or the file is missing
// or unreadable.
ui::ImageRef hudSResourcesImage(const std::string& name);
