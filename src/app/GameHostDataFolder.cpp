#include "app/GameHostDataFolder.h"

#include <filesystem>
#include <system_error>

#include "image/cache/ZQDiskCache.h"
#include "platform/core/ClosedFolders.h"
#include "platform/foundation/UserDefaults.h"

namespace fs = std::filesystem;

bool removeDataFolderAfterItsWriters(const std::string& folder) {
  // First nothing makes folders in it any more, then the writers with queued work stop.
  core::closeFolders({folder});
  ZQDiskCache::closeAll();
  ns::UserDefaults::closeStandardUserDefaults();
  if (folder.empty()) return true;
  // A cache's background emptying of its trash may still take files away while the folder goes;
  // a removal that trips over one tries again.
  constexpr int kAttempts = 3;
  std::error_code ec;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    ec.clear();
    fs::remove_all(folder, ec);
    if (!fs::exists(fs::symlink_status(folder, ec))) return true;
  }
  return false;
}
