// How much of a body each transfer hands on in one pass of the loading thread, and how a transfer
// held back at its share goes on in the next pass; see URLLoadingEngine.h.
#include <algorithm>

#include "platform/net/URLLoadingEngine.h"

namespace ns {

std::int64_t URLLoadingEngine::shareLeft(URLTransfer::Impl& im) {
  if (im.pass != pass_) {
    im.pass = pass_;
    im.passBytes = 0;
  }
  return kPassShare - im.passBytes;
}

bool URLLoadingEngine::deliver(URLTransfer& t, const char* data, std::size_t length) {
  auto& im = *t.impl_;
  if (t.cancelled_) return false;
  shareLeft(im);
  im.passBytes += static_cast<std::int64_t>(length);
  if (im.passBytes > t.largestPassReceived_.load()) t.largestPassReceived_ = im.passBytes;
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
  t.bytesReceived_ += static_cast<std::int64_t>(length);
  if (im.client) im.client->transferDidReceiveData(t, Bytes(data, data + length));
  return true;
}

std::size_t URLLoadingEngine::passWorkLeft() {
  if (workPass_ != pass_) {
    workPass_ = pass_;
    passWorkSpent_ = 0;
  }
  return kPassWork - std::min(passWorkSpent_, kPassWork);
}

bool URLLoadingEngine::decodeShare(URLTransfer& t) {
  std::size_t work = passWorkLeft();
  // Bytes curl hands on while the transfer is being resumed come out of its slice.
  if (sliceEnd_) work = std::min(work, *sliceEnd_ - std::min(passWorkSpent_, *sliceEnd_));
  return decodeShare(t, work);
}

bool URLLoadingEngine::decodeShare(URLTransfer& t, std::size_t work) {
  auto& im = *t.impl_;
  passWorkLeft();
  // Whatever the decoder had left from before is not this pass's to spend.
  im.decoder->allowWork(work);
  ContentDecoder* decoder = im.decoder.get();
  auto charge = [this, decoder, work] {
    passWorkSpent_ += work - std::min(work, decoder->workLeft());
    decoder->allowWork(0);
  };
  char piece[16 * 1024];
  for (std::int64_t left = shareLeft(im); left > 0; left = shareLeft(im)) {
    std::size_t n = decoder->decode(piece, std::min(sizeof piece, static_cast<std::size_t>(left)));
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

void URLLoadingEngine::markPaced(URLTransfer& t) {
  auto& im = *t.impl_;
  if (im.paced) return;
  im.paced = true;
  paced_.push_back(&t);
}

void URLLoadingEngine::unpace(URLTransfer& t) {
  auto& im = *t.impl_;
  if (!im.paced) return;
  im.paced = false;
  paced_.erase(std::remove(paced_.begin(), paced_.end(), &t), paced_.end());
}

bool URLLoadingEngine::hasRunnablePaced() const {
  return std::any_of(paced_.begin(), paced_.end(), [](URLTransfer* t) { return !t->impl_->suspended; });
}

void URLLoadingEngine::resumePaced() {
  if (paced_.empty()) return;
  std::vector<URLTransfer*> waiting;
  waiting.swap(paced_);
  std::vector<URLTransferRef> app, pages;
  for (URLTransfer* raw : waiting) {
    auto it = active_.find(raw);
    if (it == active_.end() || !raw->impl_->paced) continue;
    URLTransferRef t = it->second;
    auto& im = *t->impl_;
    im.paced = false;
    if (im.suspended) {
      markPaced(*t);  // it goes on when let go
      continue;
    }
    // Held back by the engine, not by its server: not idle.
    im.deadline = platformNow() + im.timeout;
    (im.pageLoad && im.decoder ? pages : app).push_back(t);
  }
  std::vector<URLTransfer*> unserved;
  // Gives each transfer with bytes to decode an even slice of `budget` (a floor at least), in
  // order; those the budget does not reach wait, first in line for the next pass.
  auto serve = [this, &unserved](const std::vector<URLTransferRef>& list, std::size_t budget) {
    std::size_t decoding = 0;
    for (const auto& t : list) decoding += t->impl_->decoder ? 1 : 0;
    const std::size_t slice = std::max(budget / std::max<std::size_t>(decoding, 1), kSliceFloor);
    for (const auto& t : list) {
      auto& im = *t->impl_;
      if (im.decoder && budget == 0) {
        im.paced = true;
        unserved.push_back(t.get());
        continue;
      }
      std::size_t given = std::min(slice, budget);
      std::size_t spentBefore = passWorkSpent_;
      sliceEnd_ = spentBefore + given;
      resumeOne(t, given);
      sliceEnd_.reset();
      budget -= std::min(budget, passWorkSpent_ - spentBefore);
    }
  };
  // The app's own transfers first: no page's bodies come before them.
  serve(app, passWorkLeft());
  // Then the page loads, with what the app's left (a floor at least).
  if (!pages.empty()) serve(pages, std::clamp(passWorkLeft(), kPagePassFloor, kPagePassWork));
  paced_.insert(paced_.begin(), unserved.begin(), unserved.end());
}

void URLLoadingEngine::resumeOne(const URLTransferRef& t, std::size_t work) {
  auto& im = *t->impl_;
  if (im.decoder && im.decoder->hasBacklog()) {
    if (!decodeShare(*t, work)) {
      if (im.easy)
        completed(im.easy, CURLE_WRITE_ERROR);
      else
        hopEnded(t, CURLE_WRITE_ERROR);
      return;
    }
  }
  if (im.decoder && !im.decoder->wantsInput() && im.easy) return endBody(t);
  if (im.paced) return;  // more than this pass's share is still to come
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
