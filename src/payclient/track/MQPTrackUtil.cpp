/*
 * Rewrites free text so it cannot break the record's bracket-and-comma text form, and keeps
 * records as files in a folder under the caches directory. writeTrackIntoFile names the file after
 * the record's log time and returns that name. readTrackFromFile takes such a name back,
 * unarchives the file and deletes any file that fails to decode. Both resolve paths through
 * pathWithFileName, which calls trackCachePath and so creates the folder on first use.
 */
#include "payclient/track/MQPTrackUtil.h"

#include "payclient/NSStringAPEX.h"
#include "payclient/track/MQPTrackModel.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"

std::string MQPTrackUtil::safeString(const std::optional<std::string>& text) {
  if (!text || text->empty()) return "-";
  // Commas, brackets and parentheses are the separators of the record's text form, so each is
  // swapped for a multi-byte character, and "^" and "#" are dropped.
  std::string s = NSStringAPEX::replaceAll(*text, ",", "\xEF\xBC\x8C");
  s = NSStringAPEX::replaceAll(s, "^", "");
  s = NSStringAPEX::replaceAll(s, "#", "");
  s = NSStringAPEX::replaceAll(s, "[", "\xE3\x80\x90");
  s = NSStringAPEX::replaceAll(s, "]", "\xE3\x80\x91");
  s = NSStringAPEX::replaceAll(s, "(", "\xEF\xBC\x88");
  s = NSStringAPEX::replaceAll(s, ")", "\xEF\xBC\x89");
  // A text made only of dropped characters ends up empty and also yields "-"; for example "#^#"
  // gives "-".
  return s.empty() ? "-" : s;
}

std::optional<std::string> MQPTrackUtil::trackCachePath() {
  if (!ns::Sandbox::isConfigured()) return std::nullopt;
  std::string caches = ns::Sandbox::cachesDirectory();
  if (caches.empty()) return std::nullopt;
  std::string path = ns::stringByAppendingPathComponent(caches, kFolderName);
  auto files = ns::FileManager::defaultManager();
  bool isDirectory = false;
  // An existing plain file with the folder's name is not replaced; the path is refused, and every
  // later write or read gets nullopt.
  if (files->fileExistsAtPath(path, &isDirectory)) return isDirectory ? std::optional(path) : std::nullopt;
  if (!files->createDirectoryAtPath(path, true)) return std::nullopt;
  return path;
}

std::optional<std::string> MQPTrackUtil::pathWithFileName(const std::string& name) {
  auto folder = trackCachePath();
  if (!folder) return std::nullopt;
  return *folder + "/" + name;
}

std::optional<std::string> MQPTrackUtil::writeTrackIntoFile(const std::shared_ptr<MQPTrackModel>& track) {
  if (!track) return std::nullopt;
  // Records whose log times match to the millisecond get the same file name.
  std::string name = std::string(kFilePrefix) + track->logTime() + ".log";
  auto path = pathWithFileName(name);
  if (!path) return std::nullopt;
  ns::FileManager::defaultManager()->createFileAtPath(*path, track->archive());
  return name;
}

std::shared_ptr<MQPTrackModel> MQPTrackUtil::readTrackFromFile(const std::optional<std::string>& name) {
  if (!name || name->empty()) return nullptr;
  auto path = pathWithFileName(*name);
  if (!path) return nullptr;
  auto files = ns::FileManager::defaultManager();
  auto bytes = files->contentsAtPath(*path);
  auto track = bytes ? MQPTrackModel::unarchive(*bytes) : nullptr;
  // A file that cannot be read or unarchived is removed, so a later read of that name finds
  // nothing. A missing file just gives nullptr.
  if (!track && files->fileExistsAtPath(*path)) files->removeItemAtPath(*path);
  return track;
}
