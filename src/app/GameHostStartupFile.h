// Reading the files the host takes at start (the start-up file, the device profile, trust
// anchors, the player script): each must be a regular file of at most kStartupFileMaxBytes, so a
// folder, a device such as /dev/zero or a pipe is refused with a reason instead of ending the host
// or reading without end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

inline constexpr std::size_t kStartupFileMaxBytes = 16u << 20;
// A start-up file's JSON may make at most this many values (keys included): far more than any
// such file holds, while 16 MB of "[0,0,...]" would make eight million.
inline constexpr std::size_t kStartupFileMaxValues = std::size_t{1} << 16;

// The file's bytes; nullopt with `problem` set to one line naming the path and the reason.
std::optional<std::string> readStartupFile(const std::string& path, std::string* problem);
