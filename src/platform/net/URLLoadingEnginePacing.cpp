// How much of a body each transfer hands on in one pass of the loading thread, and how a transfer
// held back at its share goes on in the next pass; PassScheduler decides the shares, see
// URLLoadingEngine.h.
#include <algorithm>

#include "platform/net/URLLoadingEngine.h"

namespace ns {

bool URLLoadingEngine::deliver(URLTransfer& t, const char* data, std::size_t length) {
  auto& im = *t.impl_;
  if (t.cancelled_) return false;
  // A pass's bytes are one piece (below); a held answer's are kept whole.
  scheduler_->handedOn(im.share, length, im.passPiece.empty() || im.held != URLTransfer::Impl::Held::None);
  if (im.share.bytes > t.largestPassReceived_.load()) t.largestPassReceived_ = im.share.bytes;
  // Counted after decoding, so a small compressed body stops inflating here at the limit.
  im.answerBytes += static_cast<std::int64_t>(length);
  if (im.maxAnswer > 0 && im.answerBytes > im.maxAnswer) {
    im.overLimit = true;
    return false;
  }
  if (im.held != URLTransfer::Impl::Held::None) {
    im.heldBody.insert(im.heldBody.end(), data, data + length);
    return true;
  }
  // What the pass gives the transfer goes on as one piece when the pass ends, however many reads,
  // records or chunks it came in.
  if (im.passPiece.empty()) piecesOfThePass_->push_back(t.shared_from_this());
  im.passPiece.insert(im.passPiece.end(), data, data + length);
  return true;
}

void URLLoadingEngine::handOnPiece(URLTransfer& t) {
  auto& im = *t.impl_;
  if (im.passPiece.empty()) return;
  Bytes piece = std::move(im.passPiece);
  im.passPiece.clear();
  if (t.cancelled_) return;
  t.bytesReceived_ += static_cast<std::int64_t>(piece.size());
  if (im.client) im.client->transferDidReceiveData(t, std::move(piece));
}

void URLLoadingEngine::handOnPieces() {
  std::vector<URLTransferRef> pieces;
  pieces.swap(*piecesOfThePass_);
  for (const auto& t : pieces) handOnPiece(*t);
}

bool URLLoadingEngine::decodeShare(URLTransfer& t) {
  auto& im = *t.impl_;
  PassScheduler& scheduler = *scheduler_;
  const std::size_t work = scheduler.workLeft(im.share);
  // Whatever the decoder had left from before is not this pass's to spend.
  im.decoder->allowWork(work);
  ContentDecoder* decoder = im.decoder.get();
  auto charge = [&scheduler, &im, decoder, work] {
    scheduler.spendWork(im.share, work - std::min(work, decoder->workLeft()));
    decoder->allowWork(0);
  };
  char piece[16 * 1024];
  while (scheduler.hasShareLeft(im.share)) {
    const auto left = static_cast<std::size_t>(scheduler.bytesLeft(im.share));
    std::size_t n = decoder->decode(piece, std::min(sizeof piece, left));
    bool stop = n > 0 && !deliver(t, piece, n);
    if (!stop && decoder->failed()) stop = im.undecodable = true;
    if (stop) {
      charge();
      return false;
    }
    if (n == 0) break;
  }
  charge();
  if (decoder->hasBacklog()) markPaced(t);
  return true;
}

void URLLoadingEngine::markPaced(URLTransfer& t) { scheduler_->wait(&t, t.impl_->share); }

void URLLoadingEngine::unpace(URLTransfer& t) { scheduler_->leave(&t, t.impl_->share); }

bool URLLoadingEngine::hasRunnablePaced() const {
  return scheduler_->anyWaiting([](PassScheduler::Id id) {
    return !static_cast<const URLTransfer*>(id)->impl_->suspended;
  });
}

void URLLoadingEngine::resumePaced() {
  PassScheduler& scheduler = *scheduler_;
  auto waiting = scheduler.takeWaiting([](PassScheduler::Id id) -> PassShare& {
    return static_cast<URLTransfer*>(const_cast<void*>(id))->impl_->share;
  });
  if (waiting.empty()) return;
  std::vector<URLTransferRef> held;  // kept alive while they go on
  std::vector<PassScheduler::Turn> turns;
  for (PassScheduler::Id id : waiting) {
    auto it = active_->find(static_cast<URLTransfer*>(const_cast<void*>(id)));
    if (it == active_->end()) continue;
    URLTransferRef t = it->second;
    auto& im = *t->impl_;
    if (im.suspended) {
      markPaced(*t);  // it goes on when let go
      continue;
    }
    // Held back by the engine, not by its server: not idle.
    im.deadline = platformNow() + im.timeout;
    turns.push_back(PassScheduler::Turn{t.get(), &im.share, im.yieldsToAppLoads() && im.decoder, im.decoder != nullptr});
    held.push_back(std::move(t));
  }
  scheduler.serve(turns, [this](const PassScheduler::Turn& turn, std::size_t) {
    auto* raw = static_cast<URLTransfer*>(const_cast<void*>(turn.id));
    resumeOne(raw->shared_from_this());
  });
}

void URLLoadingEngine::resumeOne(const URLTransferRef& t) {
  auto& im = *t->impl_;
  if (im.decoder && im.decoder->hasBacklog()) {
    if (!decodeShare(*t)) {
      if (im.easy)
        completed(im.easy, CURLE_WRITE_ERROR);
      else
        hopEnded(t, CURLE_WRITE_ERROR);
      return;
    }
  }
  if (im.decoder && !im.decoder->wantsInput() && im.easy) return endBody(t);
  if (im.share.waiting) return;  // more than this pass's share is still to come
  if (im.endedWith) {
    hopEnded(t, *im.endedWith);
  } else if (im.receivePaused && im.easy) {
    im.receivePaused = false;
    // curl hands on the piece it kept before this returns.
    CURLcode rc = curl_easy_pause(im.easy, CURLPAUSE_CONT);
    if (rc != CURLE_OK) completed(im.easy, rc);
  }
}

void URLLoadingEngine::endBody(const URLTransferRef& t) {
  auto& im = *t->impl_;
  im.bodyEnded = true;
  // Whatever curl still holds or would read is after the body: the hop ends once the decoded rest
  // is handed on.
  completed(im.easy, CURLE_OK);
}

}  // namespace ns
