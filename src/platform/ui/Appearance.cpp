/*
 * Stores appearance values in one process-wide, mutex-guarded list of (class, key, containers,
 * value) entries. setValue replaces the entry with the same class, key and container list, or
 * appends one; value picks the best match for a view's ancestor chain, and reset empties the list.
 */
#include "platform/ui/Appearance.h"

#include <algorithm>
#include <mutex>

namespace ui {

namespace {
struct Entry {
  std::string className, key;
  std::vector<std::string> containers;
  ns::Value value;
};
std::mutex mutex;
std::vector<Entry>& entries() {
  static auto* list = new std::vector<Entry>;
  return *list;
}

// Whether every container class appears in the chain, in order (nearest first).
bool contained(const std::vector<std::string>& containers, const std::vector<std::string>& chain) {
  // Containers must match in order but need not be adjacent: {A, B} against chain {X, A, Y, B}
  // finds A at 1, then B from 2 at 3, so true; against {B, A} it is false.
  std::size_t at = 0;
  for (const auto& c : containers) {
    auto it = std::find(chain.begin() + static_cast<std::ptrdiff_t>(at), chain.end(), c);
    if (it == chain.end()) return false;
    at = static_cast<std::size_t>(it - chain.begin()) + 1;
  }
  return true;
}
}  // namespace

// With equal container counts, the later entry in the list wins because of the >= comparison.
ns::Value Appearance::value(const std::string& className, const std::string& key, const std::vector<std::string>& chain) {
  std::lock_guard lock(mutex);
  const Entry* best = nullptr;
  for (const auto& e : entries())
    if (e.className == className && e.key == key && contained(e.containers, chain))
      if (!best || e.containers.size() >= best->containers.size()) best = &e;
  return best ? best->value : ns::Value();
}

void Appearance::setValue(const std::string& className, const std::string& key, const ns::Value& value,
                          const std::vector<std::string>& whenContainedIn) {
  std::lock_guard lock(mutex);
  auto& list = entries();
  for (auto& e : list)
    if (e.className == className && e.key == key && e.containers == whenContainedIn) {
      e.value = value;
      return;
    }
  list.push_back({className, key, whenContainedIn, value});
}

void Appearance::reset() {
  std::lock_guard lock(mutex);
  entries().clear();
}

}  // namespace ui
