#include "app/GameHostSnapshot.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "platform/core/Format.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/Screen.h"

namespace fs = std::filesystem;

bool isSnapshotFileName(const std::string& name) {
  static const std::string kSuffix = ".png";
  if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return false;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  if (name.find("..") != std::string::npos) return false;
  return name.find('\0') == std::string::npos;
}

bool saveScreenSnapshot(const std::string& folder, const std::string& name, std::string& line) {
  ui::ImageRef image;
  cg::DataRef png;
  try {
    image = ui::Screen::mainScreen()->snapshotImage();
    png = image ? ui::imagePNGRepresentation(image) : nullptr;
  } catch (const std::bad_alloc&) {
    // The picture is the one large allocation of a step: without it the step fails, the host stays.
    line = "not enough memory to draw the screen for " + name;
    return false;
  }
  if (!png) {
    cg::Size pixels = ui::Screen::mainScreen()->nativeBounds().size;
    line = ns::format("the screen (%g x %g px) could not be drawn for %@", pixels.width, pixels.height, name);
    return false;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Written beside and renamed, so a reader never sees half a picture.
  fs::path target = fs::path(folder) / name;
  fs::path partial = fs::path(folder) / ("." + name + ".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    if (!out.good()) {
      line = "cannot write " + target.string();
      fs::remove(partial, ec);
      return false;
    }
  }
  fs::rename(partial, target, ec);
  if (ec) {
    line = "cannot write " + target.string() + ": " + ec.message();
    fs::remove(partial, ec);
    return false;
  }
  line = "snapshot " + name + " (" + std::to_string(image->CGImage()->width()) + " x " +
         std::to_string(image->CGImage()->height()) + " px)";
  return true;
}
