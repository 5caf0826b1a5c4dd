// The emulated device's network: whether it is offline and which hosts cannot be reached. URL
// loading fails requests before any socket is opened when offline (-1009) or when the host is
// marked unreachable (-1003); reachability monitors report the same state. Tests flip it.
// Where routes come from: the kernel's routing table (how the host runs) or the emulated
// device, on which every name the emulated network resolves and every address is routed (how
// tests that simulate run; `reset` brings the emulated routes back).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <map>

namespace sys {

enum class RadioKind { WiFi, Cellular };
enum class RouteSource { Kernel, Emulated };

class NetworkState {
 public:
  static NetworkState& shared();

  bool isOffline() const;
  void setOffline(bool offline);
  bool isHostUnreachable(const std::string& host) const;
  void setHostUnreachable(const std::string& host, bool unreachable);
  // A name the emulated network resolves itself, in any case but otherwise as a URL writes it
  // ("www.example.co.uk." and "www.example.co.uk" are two entries): loads of that host connect to `address` (IPv4, on
  // the URL's port) instead. Lets a test reach its loopback server under any name. An empty
  // address removes the entry.
  std::optional<std::string> hostAddress(const std::string& host) const;
  void setHostAddress(const std::string& host, const std::string& address);
  // Whether the device's connection is Wi-Fi or cellular while online.
  RadioKind radio() const;
  void setRadio(RadioKind kind);
  RouteSource routeSource() const;
  void setRouteSource(RouteSource source);
  // Back to online, Wi-Fi, every host reachable and resolved by the system, emulated routes.
  void reset();

  // Called (on the thread that changed the state) after every change; returns a token.
  int addObserver(std::function<void()> observer);
  void removeObserver(int token);

 private:
  void changed();
  mutable std::mutex mutex_;
  bool offline_ = false;
  RadioKind radio_ = RadioKind::WiFi;
  RouteSource routes_ = RouteSource::Kernel;
  std::set<std::string> unreachable_;
  std::map<std::string, std::string> addresses_;
  std::map<int, std::function<void()>> observers_;
  int nextToken_ = 1;
};

}  // namespace sys
