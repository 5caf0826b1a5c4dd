/*
 * Loads named pictures from the client's resource bundle by path.
 */
#include "payclient/views/UIImageAPEX.h"

#include "platform/ui/ImageNamed.h"

ui::ImageRef UIImageAPEX::apex_imageFromBundleWithName(const std::string& name) {
  return ui::imageNamed(std::string("APaySDK.bundle") + "/" + name);
}
