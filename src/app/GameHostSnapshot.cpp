#include "app/GameHostSnapshot.h"

#include <filesystem>
#include <new>
#include <string_view>

#include "platform/core/Format.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/Screen.h"

namespace fs = std::filesystem;

namespace {
// Read by the player's thread up to the process's end: a constant with no destructor.
constexpr std::string_view kSuffix = ".png";
}  // namespace

bool isSnapshotFileName(const std::string& name) {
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
  // Made as every folder of the process is, so none is made inside the data folder once it goes.
  ns::ErrorRef error;
  if (!ns::FileManager::defaultManager()->createDirectoryAtPath(folder, true, {}, &error)) {
    line = "cannot make the folder " + folder + (error ? ": " + error->localizedDescription() : std::string());
    return false;
  }
  // Written to a new file of its own beside the target and renamed, so a reader never sees half a
  // picture and nothing already in the folder (a link to another file, a pipe) is written through.
  fs::path target = fs::path(folder) / name;
  if (!ns::FileManager::writeAtomically(target.string(), *png, &error)) {
    line = "cannot write " + target.string() + (error ? ": " + error->localizedDescription() : std::string());
    return false;
  }
  line = "snapshot " + name + " (" + std::to_string(image->CGImage()->width()) + " x " +
         std::to_string(image->CGImage()->height()) + " px)";
  return true;
}
