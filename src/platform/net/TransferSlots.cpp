/*
 * Keeps counts of held slots per host, per client and overall, and a waiting line per host and
 * client that acquire fills and that release and takeReady empty. acquire either holds a slot at
 * once, where hold raises all three counts together, or queues the id and puts its host in turns_.
 * serve walks turns_ round-robin to hand out freed slots. release undoes whichever of the two the
 * id had, then drops a host record that has nothing held or waiting, which also resets its refusal
 * count.
 */
#include "platform/net/TransferSlots.h"

#include <algorithm>

namespace ns {

namespace {

struct ClientLimits {
  int perHost;
  int total;
};

// Indexed by indexOf(client), so the rows must follow the enum's order: App, Page, Picture.
constexpr std::array<ClientLimits, 3> kLimits{{
    {TransferSlots::kPerHost, TransferSlots::kTotal},
    {TransferSlots::kPagePerHost, TransferSlots::kPageTotal},
    {TransferSlots::kPicturePerHost, TransferSlots::kPictureTotal},
}};

}  // namespace

bool TransferSlots::Host::hasWaiting() const {
  return std::any_of(waiting.begin(), waiting.end(), [](const auto& line) { return !line.empty(); });
}

bool TransferSlots::Host::isUnused() const {
  return !hasWaiting() && std::all_of(inFlight.begin(), inFlight.end(), [](int n) { return n == 0; });
}

bool TransferSlots::hasRoom(const Host& h, Client client) const {
  const std::size_t i = indexOf(client);
  // Three caps must all hold: the process total, the client's count toward this host, and the
  // client's overall count. A page load toward a host that already has 4 page loads in flight gets
  // no room, even if only 10 slots are used in all.
  return inFlight_ < kTotal && h.inFlight[i] < kLimits[i].perHost && inFlightOf_[i] < kLimits[i].total;
}

void TransferSlots::hold(Entry& entry, Host& h) {
  entry.holding = true;
  const std::size_t i = indexOf(entry.client);
  ++h.inFlight[i];
  ++inFlightOf_[i];
  ++inFlight_;
}

TransferSlots::Turn TransferSlots::acquire(Id id, const std::string& host, Client client) {
  if (auto found = entries_.find(id); found != entries_.end())
    return found->second.holding ? Turn::Now : Turn::Waiting;
  Host& h = hosts_[host];
  std::list<Id>& line = h.waiting[indexOf(client)];
  // Nobody jumps the line of its own client.
  if (line.empty() && hasRoom(h, client)) {
    Entry& entry = entries_[id];
    entry.host = host;
    entry.client = client;
    hold(entry, h);
    return Turn::Now;
  }
  // Refusal depends only on this client's own line being full; a lack of room alone just makes the
  // load wait.
  if (line.size() >= kWaitingPerHost) {
    ++h.refused;
    return Turn::Refused;
  }
  Entry& entry = entries_[id];
  entry.host = host;
  entry.client = client;
  // Only a host with nothing waiting yet is added to turns_, so each host appears there at most
  // once.
  if (!h.hasWaiting()) turns_.push_back(host);
  entry.place = line.insert(line.end(), id);
  return Turn::Waiting;
}

void TransferSlots::release(Id id) {
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  std::string host = std::move(found->second.host);
  Host& h = hosts_[host];
  const std::size_t i = indexOf(found->second.client);
  if (found->second.holding) {
    --h.inFlight[i];
    --inFlightOf_[i];
    --inFlight_;
  } else {
    h.waiting[i].erase(found->second.place);
    // The host leaves turns_ only when none of its clients' lines holds anything.
    if (!h.hasWaiting()) turns_.erase(std::find(turns_.begin(), turns_.end(), host));
  }
  entries_.erase(found);
  forgetIfUnused(host);
}

std::vector<TransferSlots::Id> TransferSlots::takeReady() {
  std::vector<Id> ready;
  // The app's loads first, everywhere; then the pictures the app shows; then pages' loads.
  serve(Client::App, ready);
  serve(Client::Picture, ready);
  serve(Client::Page, ready);
  return ready;
}

void TransferSlots::serve(Client client, std::vector<Id>& ready) {
  // Round after round over the hosts that wait, one transfer per host and turn, until every
  // slot is taken or no waiting host has room.
  std::size_t idleTurns = 0;
  // idleTurns counts hosts visited in a row without a slot given. Once it reaches the number of
  // waiting hosts, a whole round found nothing and the loop ends instead of cycling. For example,
  // with 3 waiting hosts all at their per-host cap, three idle turns stop it.
  while (!turns_.empty() && inFlight_ < kTotal && idleTurns < turns_.size()) {
    std::string host = std::move(turns_.front());
    turns_.pop_front();
    Host& h = hosts_[host];
    std::list<Id>& line = h.waiting[indexOf(client)];
    if (!line.empty() && hasRoom(h, client)) {
      Id id = line.front();
      line.pop_front();
      hold(entries_[id], h);
      ready.push_back(id);
      idleTurns = 0;
    } else {
      ++idleTurns;
    }
    // Putting the host back at the end lets the next host take the next slot; a host whose lines
    // are now empty drops out of the rotation.
    if (h.hasWaiting()) turns_.push_back(std::move(host));
  }
}

bool TransferSlots::isWaiting(Id id) const {
  auto found = entries_.find(id);
  return found != entries_.end() && !found->second.holding;
}

std::size_t TransferSlots::refusals(const std::string& host) const {
  auto found = hosts_.find(host);
  return found == hosts_.end() ? 0 : found->second.refused;
}

void TransferSlots::forgetIfUnused(const std::string& host) {
  auto found = hosts_.find(host);
  if (found != hosts_.end() && found->second.isUnused()) hosts_.erase(found);
}

}  // namespace ns
