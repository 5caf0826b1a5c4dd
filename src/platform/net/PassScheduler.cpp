#include "platform/net/PassScheduler.h"

namespace ns {

void PassScheduler::startPass() {
  ++pass_;
  workSpent_ = 0;
}

void PassScheduler::refresh(PassShare& share) const {
  if (share.pass == pass_) return;
  share.pass = pass_;
  share.bytes = 0;
  share.pieces = 0;
  share.sliceLeft.reset();
}

std::int64_t PassScheduler::bytesLeft(PassShare& share) const {
  refresh(share);
  return limits_.shareBytes - share.bytes;
}

bool PassScheduler::hasShareLeft(PassShare& share) const {
  return bytesLeft(share) > 0 && share.pieces < limits_.sharePieces;
}

void PassScheduler::handedOn(PassShare& share, std::size_t bytes, bool newPiece) const {
  refresh(share);
  share.bytes += static_cast<std::int64_t>(bytes);
  if (newPiece) ++share.pieces;
}

std::size_t PassScheduler::workLeft(PassShare& share) const {
  refresh(share);
  // A slice is the transfer's own, page loads' floor included, even when the app spent the rest.
  return share.sliceLeft ? *share.sliceLeft : passWorkLeft();
}

void PassScheduler::spendWork(PassShare& share, std::size_t work) {
  refresh(share);
  workSpent_ += work;
  if (share.sliceLeft) *share.sliceLeft -= std::min(work, *share.sliceLeft);
}

void PassScheduler::wait(Id id, PassShare& share) {
  if (share.waiting) return;
  share.waiting = true;
  waiting_.push_back(id);
}

void PassScheduler::leave(Id id, PassShare& share) {
  if (!share.waiting) return;
  share.waiting = false;
  waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), id), waiting_.end());
}

bool PassScheduler::anyWaiting(const std::function<bool(Id)>& runnable) const {
  return std::any_of(waiting_.begin(), waiting_.end(), runnable);
}

std::vector<PassScheduler::Id> PassScheduler::takeWaiting(const std::function<PassShare&(Id)>& shareOf) {
  std::vector<Id> taken;
  taken.swap(waiting_);
  for (Id id : taken) shareOf(id).waiting = false;
  return taken;
}

void PassScheduler::serve(const std::vector<Turn>& turns,
                          const std::function<void(const Turn&, std::size_t work)>& goOn) {
  std::vector<Id> unserved;
  // Gives each transfer an even slice of `budget` among those that decode (a floor at least), in
  // order; a decoding one the budget does not reach waits.
  auto round = [&](bool pageLoads, std::size_t budget) {
    std::size_t decoding = 0;
    for (const Turn& turn : turns) decoding += turn.pageLoad == pageLoads && turn.decoding ? 1 : 0;
    const std::size_t slice = std::max(budget / std::max<std::size_t>(decoding, 1), limits_.sliceFloor);
    for (const Turn& turn : turns) {
      if (turn.pageLoad != pageLoads) continue;
      if (turn.decoding && budget == 0) {
        turn.share->waiting = true;
        unserved.push_back(turn.id);
        continue;
      }
      const std::size_t given = std::min(slice, budget);
      refresh(*turn.share);
      turn.share->sliceLeft = given;
      const std::size_t spentBefore = workSpent_;
      goOn(turn, given);
      budget -= std::min(budget, workSpent_ - spentBefore);
    }
  };
  // The app's own transfers first: no page's bodies come before them.
  round(false, passWorkLeft());
  // Then the page loads, with what the app's left (a floor at least).
  if (std::any_of(turns.begin(), turns.end(), [](const Turn& turn) { return turn.pageLoad; }))
    round(true, std::clamp(passWorkLeft(), limits_.pageFloor, limits_.pageWork));
  waiting_.insert(waiting_.begin(), unserved.begin(), unserved.end());
}

}  // namespace ns
