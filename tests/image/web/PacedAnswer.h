// A picture answered in pieces, each sent only once the client has taken every byte before it,
// and a chosen one only once the client has shown a partial picture of those bytes too. The
// client meets each piece on its own however slow the machine is; pauses of real time between
// pieces run together on a busy machine or in a sanitizer build, and a partial picture still
// being made when the rest arrives is rightly never shown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

#include "image/web/ZQWebImageOperation.h"
#include "support/platform/HangGuard.h"
#include "support/platform/LoopbackServer.h"

namespace webtest {

struct Pacing {
  static constexpr std::size_t kLastPiece = SIZE_MAX;
  // The piece that waits for a partial picture (from 1, or kLastPiece); 0 when none does.
  std::size_t partialBefore = 0;
  // Say the whole length (Content-Length) rather than sending chunks.
  bool announceLength = false;
};

class PacedAnswer {
 public:
  explicit PacedAnswer(std::vector<ns::Bytes> pieces, Pacing pacing = {})
      : pieces_(std::make_shared<const std::vector<ns::Bytes>>(std::move(pieces))), pacing_(pacing) {}
  PacedAnswer(const PacedAnswer&) = delete;
  PacedAnswer& operator=(const PacedAnswer&) = delete;
  // Lets every piece go: a sender still waiting (the test ended early) finishes before the server
  // stops, which joins it. The server's threads share the state, so it outlives them either way.
  ~PacedAnswer() {
    {
      std::lock_guard lock(state_->mutex);
      state_->released = true;
    }
    state_->changed.notify_all();
  }

  // The route's handler, for one request.
  testing::LoopbackServer::Handler handler() const {
    return [state = state_, pieces = pieces_, pacing = pacing_](const testing::LoopbackRequest&,
                                                                 testing::LoopbackResponse& response) {
      if (pacing.announceLength) {
        response.streamLength = std::accumulate(pieces->begin(), pieces->end(), std::int64_t{0},
                                                [](std::int64_t sum, const ns::Bytes& piece) {
                                                  return sum + static_cast<std::int64_t>(piece.size());
                                                });
      }
      // Where this answer is; shared, as the server may copy the function.
      struct Cursor {
        std::size_t next = 0;
        std::int64_t sent = 0;
      };
      response.stream = [state, pieces, pacing, cursor = std::make_shared<Cursor>()]() {
        if (cursor->next >= pieces->size()) return ns::Bytes();
        if (cursor->next > 0) {
          const bool awaitsPartial =
              cursor->next == (pacing.partialBefore == Pacing::kLastPiece ? pieces->size() - 1 : pacing.partialBefore);
          std::unique_lock lock(state->mutex);
          state->changed.wait_for(lock, std::chrono::duration<double>(testing::kHangGuard), [&] {
            return state->released || (state->received >= cursor->sent && (!awaitsPartial || state->partials > 0));
          });
        }
        const ns::Bytes& piece = (*pieces)[cursor->next++];
        cursor->sent += static_cast<std::int64_t>(piece.size());
        return piece;
      };
    };
  }

  // A request's progress callback and completion that do what `then` does, then tell the answer
  // how far the client has come.
  ZQImageLoadProgress progress(ZQImageLoadProgress then = nullptr) const {
    return [state = state_, then = std::move(then)](std::int64_t received, std::int64_t expected) {
      if (then) then(received, expected);
      {
        std::lock_guard lock(state->mutex);
        state->received = received;
      }
      state->changed.notify_all();
    };
  }
  ZQImageLoadCompletion completion(ZQImageLoadCompletion then) const {
    return [state = state_, then = std::move(then)](const ui::ImageRef& image, const ns::URLRef& url,
                                                     ZQImageSource source, ZQImageLoadStage stage,
                                                     const ns::ErrorRef& error) {
      then(image, url, source, stage, error);
      if (stage != ZQImageLoadStageProgress) return;
      {
        std::lock_guard lock(state->mutex);
        ++state->partials;
      }
      state->changed.notify_all();
    };
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t received = 0;
    std::size_t partials = 0;
    bool released = false;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::shared_ptr<const std::vector<ns::Bytes>> pieces_;
  Pacing pacing_;
};

}  // namespace webtest
