/*
 * Keeps the HUD screen-reader posts in one process-wide deque behind a mutex, which is never
 * freed. Readers receive a copy.
 */
#include "ui/hud/HudAccessibility.h"

#include <deque>
#include <mutex>

namespace {
std::mutex postsMutex;
std::deque<HudAccessibilityPost>& posts() {
  static auto* list = new std::deque<HudAccessibilityPost>;
  return *list;
}
}  // namespace

void hudAccessibilityPostNotification(HudAccessibilityNotification notification,
                                      const std::optional<std::string>& argument) {
  std::lock_guard lock(postsMutex);
  // Once there are more than 100 posts the oldest are dropped, so the 101st post evicts the first.
  posts().push_back({notification, argument});
  while (posts().size() > 100) posts().pop_front();
}

std::vector<HudAccessibilityPost> hudAccessibilityPosts() {
  std::lock_guard lock(postsMutex);
  return {posts().begin(), posts().end()};
}

void hudAccessibilityClearPosts() {
  std::lock_guard lock(postsMutex);
  posts().clear();
}
