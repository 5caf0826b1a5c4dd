/*
 * Finds a PNG inside the nested "SResources" bundle, returning nullptr at the first step that
 * fails: main bundle, bundle path, bundle, then file.
 */
#include "ui/hud/HudResources.h"

#include "platform/foundation/Bundle.h"

ui::ImageRef hudSResourcesImage(const std::string& name) {
  auto main = ns::Bundle::mainBundle();
  auto bundlePath = main ? main->pathForResource("SResources", "bundle") : std::nullopt;
  auto bundle = bundlePath ? ns::Bundle::bundleWithPath(*bundlePath) : nullptr;
  if (!bundle) return nullptr;
  auto path = bundle->pathForResource(name, "png");
  return path ? ui::Image::imageWithContentsOfFile(*path) : nullptr;
}
