/*
 * Holds the process-wide emulated network settings under one mutex and notifies token-keyed
 * observers after each setter. Host names are lowercased both when stored and when looked up.
 * Observers run on the calling thread, after the lock has been released.
 */
#include "platform/system/NetworkState.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace sys {

namespace {
// Casting to unsigned char keeps bytes above 127 valid input for tolower.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
}  // namespace

NetworkState& NetworkState::shared() {
  // Created on first use and never destroyed, so observers and readers can use it at any point
  // until the process ends.
  static NetworkState* s = new NetworkState;
  return *s;
}

bool NetworkState::isOffline() const {
  std::lock_guard lock(mutex_);
  return offline_;
}

void NetworkState::setOffline(bool offline) {
  {
    std::lock_guard lock(mutex_);
    // Setting the value it already has returns without notifying observers.
    if (offline_ == offline) return;
    offline_ = offline;
  }
  changed();
}

bool NetworkState::isHostUnreachable(const std::string& host) const {
  std::lock_guard lock(mutex_);
  return unreachable_.count(lower(host)) > 0;
}

// Unlike the scalar setters, this one notifies even when the set does not change, for example when
// a host that was never marked is cleared.
void NetworkState::setHostUnreachable(const std::string& host, bool unreachable) {
  {
    std::lock_guard lock(mutex_);
    if (unreachable)
      unreachable_.insert(lower(host));
    else
      unreachable_.erase(lower(host));
  }
  changed();
}

std::optional<std::string> NetworkState::hostAddress(const std::string& host) const {
  std::lock_guard lock(mutex_);
  auto found = addresses_.find(lower(host));
  if (found == addresses_.end()) return std::nullopt;
  return found->second;
}

void NetworkState::setHostAddress(const std::string& host, const std::string& address) {
  {
    std::lock_guard lock(mutex_);
    // An empty address removes the host's entry; any other address replaces it.
    if (address.empty())
      addresses_.erase(lower(host));
    else
      addresses_[lower(host)] = address;
  }
  changed();
}

RadioKind NetworkState::radio() const {
  std::lock_guard lock(mutex_);
  return radio_;
}

void NetworkState::setRadio(RadioKind kind) {
  {
    std::lock_guard lock(mutex_);
    if (radio_ == kind) return;
    radio_ = kind;
  }
  changed();
}

RouteSource NetworkState::routeSource() const {
  std::lock_guard lock(mutex_);
  return routes_;
}

void NetworkState::setRouteSource(RouteSource source) {
  {
    std::lock_guard lock(mutex_);
    if (routes_ == source) return;
    routes_ = source;
  }
  changed();
}

// Always notifies, even when nothing differed. Routes go to Emulated here, while a freshly
// constructed object starts with Kernel routes.
void NetworkState::reset() {
  {
    std::lock_guard lock(mutex_);
    offline_ = false;
    routes_ = RouteSource::Emulated;
    radio_ = RadioKind::WiFi;
    unreachable_.clear();
    addresses_.clear();
  }
  changed();
}

int NetworkState::addObserver(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  int token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void NetworkState::removeObserver(int token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
}

// Observers are copied under the lock and called after it is released. An observer can therefore
// read state or remove itself without deadlocking on the non-recursive mutex. One removed during
// the loop may still receive this round's call.
void NetworkState::changed() {
  std::vector<std::function<void()>> copy;
  {
    std::lock_guard lock(mutex_);
    for (auto& [_, o] : observers_) copy.push_back(o);
  }
  for (auto& o : copy) o();
}

}  // namespace sys
