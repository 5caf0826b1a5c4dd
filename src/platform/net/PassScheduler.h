// How one pass of the loading thread is shared out among its transfers, so that a pass stays short
// however many transfers there are and whatever their bodies, and a small answer waits at most a
// pass or two for its turn.
//
// Each transfer may hand on a share of its body in a pass: so many decoded bytes and so many
// pieces (hand-offs), whichever ends first; a body that comes in tiny pieces costs a pass at least
// what its pieces cost. Decoding costs follow the coded input, not the output, so the pass also
// has one budget of decoding work for all transfers together. Transfers held back at their share
// wait in line; at the start of the next pass the app's own go on first, each with an even slice
// of the budget (a floor at least), then the page loads with what is left (a floor however busy
// the app is, at most a cap). One the budget does not reach comes first in the next pass.
//
// Plain values only: no sockets, no clock. The loading engine keeps one, on its loading thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ns {

// What one transfer has used of a pass. The transfer keeps it; the scheduler reads and charges it,
// and a share counted for an older pass reads as unused.
struct PassShare {
  std::uint64_t pass = 0;
  std::int64_t bytes = 0;
  std::size_t pieces = 0;
  // The decoding work left of the slice this transfer was given in `pass`, if it was given one.
  std::optional<std::size_t> sliceLeft;
  // In the scheduler's waiting line.
  bool waiting = false;
};

class PassScheduler {
 public:
  struct Limits {
    // What one transfer may hand on in a pass: decoded bytes (a piece more at most: pieces are not
    // split) and pieces.
    std::int64_t shareBytes = 256 << 10;
    std::size_t sharePieces = 64;
    // The decoding work all transfers together may do in a pass.
    std::size_t work = 1u << 20;
    // What page loads may do of it: what the app's transfers left, at most pageWork, at least
    // pageFloor.
    std::size_t pageWork = 256u << 10;
    std::size_t pageFloor = 64u << 10;
    // The least a waiting transfer is given of the budget (unless the budget is spent).
    std::size_t sliceFloor = 16u << 10;
  };
  using Id = const void*;

  PassScheduler() = default;
  explicit PassScheduler(Limits limits) : limits_(limits) {}
  const Limits& limits() const { return limits_; }

  // A new pass: every share and the work budget start afresh.
  void startPass();
  std::uint64_t pass() const { return pass_; }

  // The decoded bytes the transfer may still hand on in this pass (at most pieces are left too).
  std::int64_t bytesLeft(PassShare& share) const;
  // Whether the transfer may hand on another piece in this pass.
  bool hasShareLeft(PassShare& share) const;
  // `bytes` were handed on, as a piece of their own or (`newPiece` false) added to the last one.
  void handedOn(PassShare& share, std::size_t bytes, bool newPiece = true) const;

  // The decoding work the transfer may do now: what is left of the slice it was given in this
  // pass, or else what the pass's budget has left.
  std::size_t workLeft(PassShare& share) const;
  void spendWork(PassShare& share, std::size_t work);
  std::size_t passWorkLeft() const { return limits_.work - std::min(workSpent_, limits_.work); }

  // The waiting line: transfers held back for a later pass, in the order they go on.
  void wait(Id id, PassShare& share);
  void leave(Id id, PassShare& share);
  bool anyWaiting(const std::function<bool(Id)>& runnable) const;
  // Empties the line, in its order; each share leaves it.
  std::vector<Id> takeWaiting(const std::function<PassShare&(Id)>& shareOf);

  // One waiting transfer at the start of a pass.
  struct Turn {
    Id id;
    PassShare* share;
    bool pageLoad;  // a page's load, decoding: served after the app's own
    bool decoding;  // has coded bytes to decode (otherwise it needs no work to go on)
  };
  // Lets the transfers go on, the app's first, each with its slice of the budget (`goOn` does the
  // work, charging it through spendWork); those the budget does not reach wait first in line.
  void serve(const std::vector<Turn>& turns, const std::function<void(const Turn&, std::size_t work)>& goOn);

 private:
  void refresh(PassShare& share) const;

  Limits limits_;
  std::uint64_t pass_ = 1;
  std::size_t workSpent_ = 0;
  std::vector<Id> waiting_;
};

}  // namespace ns
