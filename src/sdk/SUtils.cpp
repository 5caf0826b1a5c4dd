#include "sdk/SUtils.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/MainThread.h"

ui::ImageRef SUtils::imageFromBundle(const std::string& name) {
  auto main = ns::Bundle::mainBundle();
  auto resourcesPath = main ? main->pathForResource("SResources", "bundle") : std::nullopt;
  auto resources = resourcesPath ? ns::Bundle::bundleWithPath(*resourcesPath) : nullptr;
  if (!resources) return nullptr;
  auto path = resources->pathForResource(name, "png");
  return path ? ui::Image::imageWithContentsOfFile(*path) : nullptr;
}

bool SUtils::isNilOrEmptyString(const std::optional<std::string>& string) { return !string || string->empty(); }

void SUtils::showAlert(const std::string& title, const std::string& message) {
  UI_ASSERT_MAIN();
  ui::AlertView::create(title, message, nullptr, std::string("确定"), {})->show();
}
