#include "platform/net/TransferSlots.h"

#include <algorithm>

namespace ns {

bool TransferSlots::hasRoom(const Host& h, bool page) const {
  if (h.inFlight >= kPerHost || inFlight_ >= kTotal) return false;
  return !page || (h.pagesInFlight < kPagePerHost && pagesInFlight_ < kPageTotal);
}

void TransferSlots::hold(Entry& entry, Host& h) {
  entry.holding = true;
  ++h.inFlight;
  ++inFlight_;
  if (entry.page) {
    ++h.pagesInFlight;
    ++pagesInFlight_;
  }
}

TransferSlots::Turn TransferSlots::acquire(Id id, const std::string& host, bool page) {
  if (auto found = entries_.find(id); found != entries_.end())
    return found->second.holding ? Turn::Now : Turn::Waiting;
  Host& h = hosts_[host];
  std::list<Id>& line = page ? h.pageWaiting : h.appWaiting;
  // Nobody jumps the line of its own kind, and a page load never goes before a waiting app load.
  bool clear = line.empty() && (!page || h.appWaiting.empty());
  if (clear && hasRoom(h, page)) {
    Entry& entry = entries_[id];
    entry.host = host;
    entry.page = page;
    hold(entry, h);
    return Turn::Now;
  }
  if (line.size() >= kWaitingPerHost) {
    ++h.refused;
    return Turn::Refused;
  }
  Entry& entry = entries_[id];
  entry.host = host;
  entry.page = page;
  if (!h.hasWaiting()) turns_.push_back(host);
  entry.place = line.insert(line.end(), id);
  return Turn::Waiting;
}

void TransferSlots::release(Id id) {
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  std::string host = std::move(found->second.host);
  Host& h = hosts_[host];
  if (found->second.holding) {
    --h.inFlight;
    --inFlight_;
    if (found->second.page) {
      --h.pagesInFlight;
      --pagesInFlight_;
    }
  } else {
    (found->second.page ? h.pageWaiting : h.appWaiting).erase(found->second.place);
    if (!h.hasWaiting()) turns_.erase(std::find(turns_.begin(), turns_.end(), host));
  }
  entries_.erase(found);
  forgetIfUnused(host);
}

std::vector<TransferSlots::Id> TransferSlots::takeReady() {
  std::vector<Id> ready;
  // The app's loads first, everywhere; pages get what is left within their share.
  serve(false, ready);
  serve(true, ready);
  return ready;
}

void TransferSlots::serve(bool pages, std::vector<Id>& ready) {
  // Round after round over the hosts that wait, one transfer per host and turn, until every
  // slot is taken or no waiting host has room.
  std::size_t idleTurns = 0;
  while (!turns_.empty() && inFlight_ < kTotal && idleTurns < turns_.size()) {
    std::string host = std::move(turns_.front());
    turns_.pop_front();
    Host& h = hosts_[host];
    std::list<Id>& line = pages ? h.pageWaiting : h.appWaiting;
    if (!line.empty() && hasRoom(h, pages)) {
      Id id = line.front();
      line.pop_front();
      hold(entries_[id], h);
      ready.push_back(id);
      idleTurns = 0;
    } else {
      ++idleTurns;
    }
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
  if (found != hosts_.end() && found->second.inFlight == 0 && !found->second.hasWaiting()) hosts_.erase(found);
}

}  // namespace ns
