// Saving what the person would see: the whole screen as a PNG file in the host's snapshot folder.
#pragma once

#include <string>

// Whether a player script may name this file: a plain file name ending in ".png", no folders.
bool isSnapshotFileName(const std::string& name);

// Draws the screen and writes it as folder/name (the folder is made when missing). On success
// `line` is "snapshot name.png (W x H px)"; on failure it says what went wrong.
bool saveScreenSnapshot(const std::string& folder, const std::string& name, std::string& line);
