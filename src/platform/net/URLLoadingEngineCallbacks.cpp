// What curl reports while a transfer is on the wire: head lines, body bytes, upload progress and
// upload reads (loading thread, inside curl_multi_perform).
#include "platform/net/URLLoadingEngine.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/net/HTTPCookie.h"

namespace ns {

namespace {

// Whether a head line says the body is chunked, read as curl reads it: a "Transfer-Encoding:"
// line (any case) one of whose comma-separated codings is "chunked".
bool saysChunked(std::string_view line) {
  constexpr std::string_view kName = "transfer-encoding:";
  if (line.size() < kName.size()) return false;
  for (std::size_t i = 0; i < kName.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return false;
  std::string_view codings = line.substr(kName.size());
  while (!codings.empty()) {
    std::size_t comma = codings.find(',');
    std::string_view coding = codings.substr(0, comma);
    codings.remove_prefix(comma == std::string_view::npos ? codings.size() : comma + 1);
    while (!coding.empty() && std::isspace(static_cast<unsigned char>(coding.front()))) coding.remove_prefix(1);
    while (!coding.empty() && std::isspace(static_cast<unsigned char>(coding.back()))) coding.remove_suffix(1);
    if (lowercase(std::string(coding)) == "chunked") return true;
  }
  return false;
}

}  // namespace

size_t URLLoadingEngine::onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<URLTransfer*>(user);
  auto& im = *t->impl_;
  size_t n = size * count;
  // A cancelled transfer reads no further head: a short count ends it, so nothing of an answer
  // that came after the cancel (its cookies, its head for the client) is taken in.
  if (t->cancelled_) return 0;
  AnswerHead::Line line = im.head.take(std::string_view(data, n));
  if (line == AnswerHead::Line::Refused) {
    im.headRefused = true;
    return 0;
  }
  // An interim answer brings the real one no nearer: only lines of the real one count as activity.
  long status = im.head.status;
  if (status < 100 || status >= 200) im.deadline = platformNow() + im.timeout;
  // (curl reads each head, an interim answer's included, for its own coding.)
  if (line == AnswerHead::Line::Status) {
    im.headComplete = false;
    im.chunkedAnswer = false;
  } else if (saysChunked(std::string_view(data, n))) {
    im.chunkedAnswer = true;
  }
  if (line != AnswerHead::Line::End) return n;
  if (status >= 100 && status < 200) {
    // An interim answer; the real one follows. The answer's own head has its bound
    // (AnswerHead::kMaxBytes); interim answers carry nothing for the caller and count toward the
    // answer's limit as its body does.
    im.wireBytes = im.wireBytesBeforeHop + static_cast<std::int64_t>(im.head.bytes);
    if (im.maxAnswer > 0 && im.wireBytes > im.maxAnswer) {
      im.overLimit = true;
      return 0;
    }
    return n;
  }
  if (!im.headComplete) {
    im.headComplete = true;
    if (im.chunkedAnswer) im.chunked.emplace();
    URLLoadingEngine::shared().headComplete(t);
    // An answer that says it is longer than allowed is not read at all.
    if (im.overLimit) return 0;
    // A hop the load goes on from (a redirect, a credential asked for) was read for the load as
    // its body is: its head counts toward the one limit, or a chain of large heads would read the
    // limit many times over. The last answer's head has its own bound.
    if (im.held != URLTransfer::Impl::Held::None) {
      im.wireBytes = im.wireBytesBeforeHop + static_cast<std::int64_t>(im.head.bytes);
      if (im.maxAnswer > 0 && im.wireBytes > im.maxAnswer) {
        im.overLimit = true;
        return 0;
      }
    }
  }
  return n;
}

void URLLoadingEngine::headComplete(URLTransfer* t) {
  auto& im = *t->impl_;
  URLRequestRef request = t->currentRequest();
  auto response = HTTPURLResponse::create(request->URL(), im.head.status, im.head.httpVersion, im.head.fields);
  // (A HEAD answer's length is that of a body it does not have; 204 and 304 have none either.)
  bool hasBody = request->HTTPMethod() != "HEAD" && im.head.status != 204 && im.head.status != 304;
  // Only a body has chunks: a HEAD answer's Transfer-Encoding is that of a body it does not have.
  if (!hasBody) im.chunked.reset();
  if (im.maxAnswer > 0 && hasBody && response->expectedContentLength() > im.maxAnswer - im.wireBytes) {
    im.overLimit = true;
    return;
  }
  im.decoder.reset();
  if (auto coding = response->valueForHTTPHeaderField("Content-Encoding"); coding && hasBody)
    im.decoder = ContentDecoder::forEncoding(*coding, &im.unknownCoding);
  // Every load decodes only within the pass's one budget (see URLLoadingEnginePacing.cpp).
  if (im.decoder) im.decoder->allowWork(0);
  if (request->HTTPShouldHandleCookies()) {
    auto cookies = HTTPCookie::cookiesWithResponseHeaderFields(im.head.fields, request->URL());
    if (!cookies.empty())
      im.cookies().setCookies(cookies, request->URL(), request->mainDocumentURL());
  }
  im.answer = response;
  {
    std::lock_guard lock(t->mutex_);
    t->response_ = response;
  }
  long s = im.head.status;
  bool redirect = (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) &&
                  response->valueForHTTPHeaderField("Location").has_value();
  if (redirect) {
    im.held = URLTransfer::Impl::Held::Redirect;
    im.heldResponse = response;
    return;
  }
  if (s == 401 && im.handlesChallenges && response->valueForHTTPHeaderField("WWW-Authenticate")) {
    im.held = URLTransfer::Impl::Held::Authentication;
    im.heldResponse = response;
    return;
  }
  if (!t->cancelled_ && im.client) im.client->transferDidReceiveResponse(*t, response);
}

size_t URLLoadingEngine::onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<URLTransfer*>(user);
  auto& im = *t->impl_;
  auto& engine = URLLoadingEngine::shared();
  size_t n = size * count;
  if (!im.chunked) im.deadline = platformNow() + im.timeout;
  if (t->cancelled_) {
    // A cancelled transfer reads no further: a short count makes curl end it at once (a write
    // error the cancelled transfer never reports), rather than go on reading whatever its
    // server sends until the cancel reaches this thread. The refused bytes still count as
    // received, so the count says how far the read went.
    t->bytesReceived_ += static_cast<std::int64_t>(n);
    return 0;
  }
  if (im.unknownCoding) {
    im.undecodable = true;
    return 0;
  }
  // Past this pass's share, or still decoding what came before: curl keeps this piece, as it
  // came, until the next pass.
  if (!engine.scheduler_->hasShareLeft(im.share) || (im.decoder && im.decoder->hasBacklog())) {
    im.receivePaused = true;
    engine.markPaced(*t);
    return CURL_WRITEFUNC_PAUSE;
  }
  // The limit counts what comes off the wire as well as what it decodes to: bytes a coding
  // swallows (a header field without end, empty blocks) or chunk framing carries (extensions,
  // trailers) are read all the same.
  im.wireBytes += static_cast<std::int64_t>(n);
  if (im.maxAnswer > 0 && im.wireBytes > im.maxAnswer) {
    im.overLimit = true;
    return 0;
  }
  if (!im.chunked) return engine.takeBody(*t, std::string_view(data, n)) ? n : 0;
  if (im.chunked->ended()) {
    // curl read on past the end ChunkedBody found: the two do not agree where the body ends.
    im.framingRefused = true;
    return 0;
  }
  // The body's bytes of this read, whatever its chunks, are one piece: an answer in one-byte
  // chunks costs what its bytes cost.
  std::string& body = im.dechunked;
  body.clear();
  for (std::string_view in(data, n); !in.empty() && !im.chunked->ended();) {
    std::string_view piece = im.chunked->next(in);
    if (im.chunked->failed()) {
      im.framingRefused = true;
      return 0;
    }
    body.append(piece);
  }
  if (body.empty()) return n;
  // Only the body's own bytes are activity.
  im.deadline = platformNow() + im.timeout;
  return engine.takeBody(*t, body) ? n : 0;
}

bool URLLoadingEngine::takeBody(URLTransfer& t, std::string_view body) {
  auto& im = *t.impl_;
  if (!im.decoder) return deliver(t, body.data(), body.size());
  im.decoder->feed(body.data(), body.size());
  if (im.yieldsToAppLoads()) {
    // Decoded at the start of the next pass, within the one budget all page loads share.
    markPaced(t);
  } else if (!decodeShare(t)) {
    return false;
  }
  if (!im.decoder->wantsInput()) {
    // The body is whole: nothing more is read (hopEnded takes the short count as the end).
    im.bodyEnded = true;
    return false;
  }
  return true;
}

int URLLoadingEngine::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<URLTransfer*>(user);
  auto& im = *t->impl_;
  // A cancelled upload sends no more (a non-zero answer ends the transfer).
  if (t->cancelled_) return 1;
  if (im.pump) {
    // curl counts chunk framing too; the body's own bytes are what the stream gave.
    std::lock_guard lock(im.pump->condition.mutex());
    ulnow = static_cast<curl_off_t>(im.pump->handed);
  }
  if (ulnow > im.lastUploaded) {
    curl_off_t written = ulnow - im.lastUploaded;
    im.lastUploaded = ulnow;
    im.deadline = platformNow() + im.timeout;
    t->bytesSent_ = ulnow;
    std::int64_t expected = im.pump ? static_cast<std::int64_t>(im.streamLength) : static_cast<std::int64_t>(im.body.size());
    if (!t->cancelled_ && im.client) im.client->transferDidSendBodyData(*t, written, ulnow, expected);
  }
  return 0;
}

size_t URLLoadingEngine::onRead(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<URLTransfer*>(user);
  auto& im = *t->impl_;
  if (t->cancelled_) return CURL_READFUNC_ABORT;
  if (!im.pump) return 0;
  return im.pump->take(buffer, size * count);
}

void URLLoadingEngine::bodyBytesArrived(const URLTransferRef& t) {
  auto& im = *t->impl_;
  if (im.easy && !im.suspended) curl_easy_pause(im.easy, CURLPAUSE_CONT);
}

void URLLoadingEngine::stopPump(URLTransfer::Impl& im) {
  if (im.pump) im.pump->stop();
  im.pump.reset();
}

}  // namespace ns
