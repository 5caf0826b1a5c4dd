/*
 * Reads a start-up file whole through the file manager's capped regular-file read, turning a
 * failure's errno into one line naming the path.
 */
#include "app/GameHostStartupFile.h"

#include <cerrno>
#include <cstring>

#include "platform/foundation/FileManager.h"

std::optional<std::string> readStartupFile(const std::string& path, std::string* problem) {
  int error = 0;
  auto bytes = ns::FileManager::readRegularFile(path, kStartupFileMaxBytes, &error);
  if (bytes) return std::string(bytes->begin(), bytes->end());
  if (problem) {
    // EINVAL or EISDIR reads as "not a regular file", EFBIG as over the cap in MB (16 << 20
    // shifted right by 20 gives 16), and any other errno as its system text.
    std::string why = error == EINVAL || error == EISDIR ? "not a regular file"
                      : error == EFBIG ? "longer than " + std::to_string(kStartupFileMaxBytes >> 20) + " MB"
                                       : std::string("cannot read (") + std::strerror(error) + ")";
    *problem = path + ": " + why;
  }
  return std::nullopt;
}
