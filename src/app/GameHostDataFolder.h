// The data folder the host made for itself goes when the process ends. Its writers stop first:
// a write still queued when the files go would make parts of the folder again and leave it behind.
#pragma once

#include <string>

// Closes `folder`, so nothing in the process makes a folder in it again; closes the image disk
// caches (after the write under way; queued ones then keep nothing); writes the preferences a
// last time and stops their delayed writes; then removes `folder`. Safe to call from any thread,
// more than once. Returns whether the folder is gone.
bool removeDataFolderAfterItsWriters(const std::string& folder);
