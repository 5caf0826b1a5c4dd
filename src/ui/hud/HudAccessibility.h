// What the HUDs tell the screen reader: that the screen changed and what to announce. The
// emulated device has no screen reader, so the posts are kept in order for whoever listens
// (tests read them back).
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class HudAccessibilityNotification { ScreenChanged, Announcement };

struct HudAccessibilityPost {
  HudAccessibilityNotification notification;
  std::optional<std::string> argument;
  bool operator==(const HudAccessibilityPost&) const = default;
};

void hudAccessibilityPostNotification(HudAccessibilityNotification notification,
                                      const std::optional<std::string>& argument);
// The posts so far (the last 100), oldest first, and forgetting them.
std::vector<HudAccessibilityPost> hudAccessibilityPosts();
void hudAccessibilityClearPosts();
