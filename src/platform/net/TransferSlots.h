// Which transfers may be on the wire now. The loading engine opens connections for at most a few
// transfers toward one host (scheme, host and port) and kTotal in all, as browsers do: however
// many loads a caller starts, the process's sockets stay few. The others wait in the order they
// came, and the hosts with waiting transfers take turns at a freed slot, so a flood toward one
// host never holds back another.
//
// Each client has slots of its own, as each of the phone's sessions has its own connections: the
// app's own loads, a web page's and the picture loader's. A page that leaves loads hanging on the
// app's own host, or a server that names slow pictures there, fills only its own client's slots,
// never the app's requests' nor the other's. Pages and pictures together take at most
// kPageTotal + kPictureTotal of the process's slots, so the rest are always the app's; when the
// process's slots are all taken and one frees, a waiting app load gets it first, then a picture,
// then a page's load.
//
// The waiting line is bounded: at most kWaitingPerHost loads of one client wait for one host; a
// load beyond that is refused (the newest, never one already waiting).
// Loading thread only.
#pragma once

#include <array>
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace ns {

class TransferSlots {
 public:
  using Id = const void*;

  // The client a load belongs to.
  enum class Client { App, Page, Picture };

  static constexpr int kTotal = 64;
  static constexpr int kPerHost = 6;  // the app's own loads toward one host
  static constexpr int kPagePerHost = 4;
  static constexpr int kPageTotal = 32;
  static constexpr int kPicturePerHost = 4;
  static constexpr int kPictureTotal = 16;
  static constexpr std::size_t kWaitingPerHost = 256;

  enum class Turn {
    Now,      // `id` holds a slot for its host until released
    Waiting,  // `id` waits behind the others
    Refused,  // the host's waiting line is full: `id` neither holds nor waits
  };

  // Whether `id` may go now. An id that already holds a slot keeps it; one that waits keeps its
  // place.
  Turn acquire(Id id, const std::string& host, Client client = Client::App);
  // Gives up the slot or the place in line of `id`; nothing when it has neither.
  void release(Id id);
  // Waiting ids that may go now, in the order they go; each holds its slot from here.
  std::vector<Id> takeReady();

  bool isWaiting(Id id) const;
  // How many loads toward `host` were refused since it last had nothing on the wire or waiting.
  std::size_t refusals(const std::string& host) const;

 private:
  static constexpr std::size_t kClients = 3;
  static std::size_t indexOf(Client client) { return static_cast<std::size_t>(client); }

  struct Host {
    std::array<int, kClients> inFlight{};
    std::array<std::list<Id>, kClients> waiting;
    std::size_t refused = 0;
    bool hasWaiting() const;
    bool isUnused() const;
  };
  struct Entry {
    std::string host;
    Client client = Client::App;
    bool holding = false;
    std::list<Id>::iterator place;  // in its host's line while waiting
  };

  bool hasRoom(const Host& h, Client client) const;
  void hold(Entry& entry, Host& h);
  // One round-robin pass over the hosts with waiting loads of the client, as long as slots are free.
  void serve(Client client, std::vector<Id>& ready);
  void forgetIfUnused(const std::string& host);

  int inFlight_ = 0;
  std::array<int, kClients> inFlightOf_{};
  std::unordered_map<std::string, Host> hosts_;
  std::unordered_map<Id, Entry> entries_;
  std::list<std::string> turns_;  // hosts with waiting transfers, the next to be served first
};

}  // namespace ns
