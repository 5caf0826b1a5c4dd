// Which transfers may be on the wire now. The loading engine opens connections for at most
// kPerHost transfers toward one host (scheme, host and port) and kTotal in all, as browsers do:
// however many loads a caller starts, the process's sockets stay few. The others wait in the
// order they came, and the hosts with waiting transfers take turns at a freed slot, so a flood
// toward one host never holds back another.
//
// Loads a web page brought about, and the picture loader's, take at most kPagePerHost of a host's
// slots and kPageTotal in all (together): the rest are kept for the app's own loads, so no page
// and no server naming slow pictures on the app's own host, however many loads it leaves hanging,
// keeps the app's requests off the wire. When a slot frees, a waiting app load gets it before any
// waiting page or picture load.
//
// The waiting line is bounded: at most kWaitingPerHost app loads and as many page loads wait
// for one host; a load beyond that is refused (the newest, never one already waiting).
// Loading thread only.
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
  static constexpr int kPagePerHost = 4;
  static constexpr int kPageTotal = 48;
  static constexpr std::size_t kWaitingPerHost = 256;

  enum class Turn {
    Now,      // `id` holds a slot for its host until released
    Waiting,  // `id` waits behind the others
    Refused,  // the host's waiting line is full: `id` neither holds nor waits
  };

  // Whether `id` may go now. An id that already holds a slot keeps it; one that waits keeps its
  // place. `page`: the load gives way to the app's own (a page's or a picture's).
  Turn acquire(Id id, const std::string& host, bool page = false);
  // Gives up the slot or the place in line of `id`; nothing when it has neither.
  void release(Id id);
  // Waiting ids that may go now, in the order they go; each holds its slot from here.
  std::vector<Id> takeReady();

  bool isWaiting(Id id) const;
  // How many loads toward `host` were refused since it last had nothing on the wire or waiting.
  std::size_t refusals(const std::string& host) const;

 private:
  struct Host {
    int inFlight = 0;
    int pagesInFlight = 0;
    std::list<Id> appWaiting;
    std::list<Id> pageWaiting;
    std::size_t refused = 0;
    bool hasWaiting() const { return !appWaiting.empty() || !pageWaiting.empty(); }
  };
  struct Entry {
    std::string host;
    bool page = false;
    bool holding = false;
    std::list<Id>::iterator place;  // in its host's line while waiting
  };

  bool hasRoom(const Host& h, bool page) const;
  void hold(Entry& entry, Host& h);
  // One round-robin pass over the hosts with waiting loads of the kind, as long as slots are free.
  void serve(bool pages, std::vector<Id>& ready);
  void forgetIfUnused(const std::string& host);

  int inFlight_ = 0;
  int pagesInFlight_ = 0;
  std::unordered_map<std::string, Host> hosts_;
  std::unordered_map<Id, Entry> entries_;
  std::list<std::string> turns_;  // hosts with waiting transfers, the next to be served first
};

}  // namespace ns
