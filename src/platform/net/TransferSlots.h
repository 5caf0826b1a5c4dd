// Which transfers may be on the wire now. The loading engine opens connections for at most
// kPerHost transfers toward one host (scheme, host and port) and kTotal in all, as browsers do:
// however many loads a caller starts, the process's sockets stay few. The others wait in the
// order they came, and the hosts with waiting transfers take turns at a freed slot, so a flood
// toward one host never holds back another. Loading thread only.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace ns {

class TransferSlots {
 public:
  using Id = const void*;

  static constexpr int kPerHost = 6;
  static constexpr int kTotal = 64;

  // True when `id` may go now (it then holds a slot for `host` until released); false when it
  // waits behind the others. An id that already holds a slot keeps it.
  bool acquire(Id id, const std::string& host);
  // Gives up the slot or the place in line of `id`; nothing when it has neither.
  void release(Id id);
  // Waiting ids that may go now, in the order they go; each holds its slot from here.
  std::vector<Id> takeReady();

  bool isWaiting(Id id) const;

 private:
  struct Host {
    int inFlight = 0;
    std::list<Id> waiting;
  };
  struct Entry {
    std::string host;
    bool holding = false;
    std::list<Id>::iterator place;  // in its host's line while waiting
  };

  void forgetIfUnused(const std::string& host);

  int inFlight_ = 0;
  std::unordered_map<std::string, Host> hosts_;
  std::unordered_map<Id, Entry> entries_;
  std::list<std::string> turns_;  // hosts with waiting transfers, the next to be served first
};

}  // namespace ns
