// Folders the process is about to remove. Once a folder is closed nothing in the process makes a
// folder inside it again, so a writer still running while it goes finds its own folder gone and
// keeps nothing, instead of making the path again and leaving it behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace core {

// Closes `roots` (absolute paths), after the folder making under way has finished.
void closeFolders(const std::vector<std::string>& roots);
// Opens every closed folder again.
void reopenFolders();

// Runs `makeFolders` (which makes the folder `path` and those above it) unless `path` is a closed
// folder or lies inside one; then returns false with errno EACCES. Every place that makes
// folders goes through here.
bool makeFoldersUnlessClosed(const std::string& path, const std::function<bool()>& makeFolders);

}  // namespace core
