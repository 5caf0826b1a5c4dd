#include "platform/net/TransferSlots.h"

#include <algorithm>

namespace ns {

bool TransferSlots::acquire(Id id, const std::string& host) {
  if (auto found = entries_.find(id); found != entries_.end()) return found->second.holding;
  Host& h = hosts_[host];
  Entry& entry = entries_[id];
  entry.host = host;
  // Nobody jumps the line: while the host has waiting transfers, a new one waits behind them.
  if (h.waiting.empty() && h.inFlight < kPerHost && inFlight_ < kTotal) {
    entry.holding = true;
    ++h.inFlight;
    ++inFlight_;
    return true;
  }
  if (h.waiting.empty()) turns_.push_back(host);
  entry.place = h.waiting.insert(h.waiting.end(), id);
  return false;
}

void TransferSlots::release(Id id) {
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  std::string host = std::move(found->second.host);
  Host& h = hosts_[host];
  if (found->second.holding) {
    --h.inFlight;
    --inFlight_;
  } else {
    h.waiting.erase(found->second.place);
    if (h.waiting.empty()) turns_.erase(std::find(turns_.begin(), turns_.end(), host));
  }
  entries_.erase(found);
  forgetIfUnused(host);
}

std::vector<TransferSlots::Id> TransferSlots::takeReady() {
  std::vector<Id> ready;
  // Round after round over the hosts that wait, one transfer per host and turn, until every
  // slot is taken or no waiting host has room.
  std::size_t idleTurns = 0;
  while (!turns_.empty() && inFlight_ < kTotal && idleTurns < turns_.size()) {
    std::string host = std::move(turns_.front());
    turns_.pop_front();
    Host& h = hosts_[host];
    if (h.inFlight < kPerHost) {
      Id id = h.waiting.front();
      h.waiting.pop_front();
      entries_[id].holding = true;
      ++h.inFlight;
      ++inFlight_;
      ready.push_back(id);
      idleTurns = 0;
    } else {
      ++idleTurns;
    }
    if (!h.waiting.empty()) turns_.push_back(std::move(host));
  }
  return ready;
}

bool TransferSlots::isWaiting(Id id) const {
  auto found = entries_.find(id);
  return found != entries_.end() && !found->second.holding;
}

void TransferSlots::forgetIfUnused(const std::string& host) {
  auto found = hosts_.find(host);
  if (found != hosts_.end() && found->second.inFlight == 0 && found->second.waiting.empty()) hosts_.erase(found);
}

}  // namespace ns
