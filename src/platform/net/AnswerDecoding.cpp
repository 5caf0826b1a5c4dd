/*
 * Carries out decodeAnswerBody. It counts the call and refuses a body over maxBodyLength. unwrap
 * then inflates the body under maxInflatedLength and, if there is one, passes it through the
 * form's reader. JSON is parsed only after answerJSON's value-bound check. Every refusal goes
 * through refused, which also attaches the answer-limit error and counts it when the failure is a
 * size one. The four counters are process-wide atomics shared by every decoding thread, and the
 * decoding queue is made once, on first use.
 */
#include "platform/net/AnswerDecoding.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/foundation/JSONValueBound.h"
#include "platform/net/ContentDecoder.h"
#include "platform/net/URLError.h"

namespace ns {

namespace {

constexpr const char* kBudgetKey = "AnswerJSONValueBudget";

std::atomic<std::uint64_t> gDecoded{0}, gOnMain{0}, gOffQueue{0}, gRefusedTooLarge{0};

// tooLarge() reads the failure just set, so only BodyTooLarge and InflatedTooLarge get the error
// (with no URL) and the count.
DecodedAnswer refused(DecodedAnswer answer, AnswerFailure failure, std::string reason) {
  answer.failure = failure;
  answer.reason = std::move(reason);
  if (answer.tooLarge()) {
    answer.error = inflatedAnswerTooLargeError(nullptr);
    ++gRefusedTooLarge;
  }
  return answer;
}

// The body inflated (and read further by the form's reader); the refusal when it cannot be.
DecodedAnswer unwrap(const Bytes& body, const AnswerForm& form) {
  DecodedAnswer answer;
  // An empty compressed body skips inflation. With a reader, the reader is made with length 0 and
  // finished without any window, so it decides whether empty text is acceptable.
  if (!form.compressed || body.empty()) {
    if (form.compressed && form.reader) {
      auto reader = form.reader(0);
      if (!reader->finish()) return refused(std::move(answer), AnswerFailure::Unreadable, reader->failure());
      answer.bytes = reader->takeBytes();
      return answer;
    }
    answer.bytes = body;
    return answer;
  }
  std::unique_ptr<AnswerTextReader> reader = form.reader ? form.reader(body.size()) : nullptr;
  Bytes& out = answer.bytes;
  // Without a reader, four times the body is reserved, within the cap: a 10 KB body reserves 40
  // KB.
  if (!reader) out.reserve(std::min(form.maxInflatedLength, body.size() * 4));
  InflateResult result = inflateAnswer(body, form.maxInflatedLength, [&](const char* bytes, std::size_t length) {
    if (reader) return reader->feed(bytes, length);
    out.insert(out.end(), bytes, bytes + length);
    return true;
  });
  switch (result) {
    case InflateResult::TooLarge:
      return refused(std::move(answer), AnswerFailure::InflatedTooLarge, "the body inflates beyond its limit");
    case InflateResult::Malformed: return refused(std::move(answer), AnswerFailure::NotCompressed, "the body is not gzip data");
    // Only a reader's feed can return false, so Stopped always has a reader here.
    case InflateResult::Stopped: return refused(std::move(answer), AnswerFailure::Unreadable, reader->failure());
    case InflateResult::Done: break;
  }
  if (reader) {
    if (!reader->finish()) return refused(std::move(answer), AnswerFailure::Unreadable, reader->failure());
    out = reader->takeBytes();
  }
  return answer;
}

}  // namespace

std::size_t jsonValueBudget(AnswerKind kind) {
  return kind == AnswerKind::List ? kListAnswerJSONValues : kRecordAnswerJSONValues;
}

InflateResult inflateAnswer(const Bytes& compressed, std::size_t limit,
                            const std::function<bool(const char* bytes, std::size_t length)>& sink) {
  if (compressed.empty()) return InflateResult::Malformed;
  // The loader's decoder, so an answer reads here as it reads on the wire: every gzip member, the
  // end of the stream ends it, a stream cut short is damaged.
  auto decoder = ContentDecoder::forGzipOrZlib();
  decoder->feed(reinterpret_cast<const char*>(compressed.data()), compressed.size());
  // A window at a time, so nothing beyond the cap is ever held.
  std::array<char, 32 * 1024> window;
  std::size_t total = 0;
  // The limit is checked before the sink sees a window, so the window that crosses it is never
  // delivered. With an 8 MiB cap, 256 full windows pass and the next one refuses.
  while (std::size_t produced = decoder->decode(window.data(), window.size())) {
    total += produced;
    if (total > limit) return InflateResult::TooLarge;
    if (!sink(window.data(), produced)) return InflateResult::Stopped;
  }
  // Running out of output is not enough: complete() says whether the stream really ended, so a
  // cut-short body is Malformed.
  return decoder->complete() ? InflateResult::Done : InflateResult::Malformed;
}

std::optional<Bytes> inflateAnswer(const Bytes& compressed, std::size_t limit, InflateResult* result) {
  Bytes out;
  out.reserve(std::min(limit, compressed.size() * 4));
  InflateResult outcome = inflateAnswer(compressed, limit, [&out](const char* bytes, std::size_t length) {
    out.insert(out.end(), bytes, bytes + length);
    return true;
  });
  if (result) *result = outcome;
  if (outcome != InflateResult::Done) return std::nullopt;
  return out;
}

Value answerJSON(std::string_view text, AnswerKind kind, NSJSONReadingOptions options, ErrorRef* error) {
  std::size_t budget = jsonValueBudget(kind);
  // The bound is checked before parsing, so an oversized text is refused without building any
  // values.
  if (jsonValueBound(text) > budget) {
    // The reason is the error's description too, so every client's failure line says it.
    const std::string reason = "The answer makes more than " + std::to_string(budget) + " JSON values.";
    if (error)
      *error = Error::make(NSCocoaErrorDomain, NSJSONErrorCode,
                           Dictionary{{NSDebugDescriptionErrorKey, reason},
                                      {NSLocalizedDescriptionKey, reason},
                                      {kBudgetKey, Value(static_cast<std::uint64_t>(budget))}});
    return Value();
  }
  return JSONSerialization::JSONObjectWithData(text, options, error);
}

Value answerJSON(const Bytes& data, AnswerKind kind, NSJSONReadingOptions options, ErrorRef* error) {
  return answerJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), kind, options, error);
}

bool isAnswerJSONBudgetError(const ErrorRef& error) {
  // The budget key in userInfo tells this refusal apart from the parser's own errors, which share
  // the code.
  return error && error->code() == NSJSONErrorCode && !error->userInfo()[kBudgetKey].isNil();
}

ErrorRef inflatedAnswerTooLargeError(const URLRef& url) { return makeURLError(NSURLErrorDataLengthExceedsMaximum, url); }

bool isAnswerTooLargeError(const ErrorRef& error) {
  return error && error->domain() == NSURLErrorDomain && error->code() == NSURLErrorDataLengthExceedsMaximum;
}

DecodedAnswer decodeAnswerBody(const Bytes& body, const AnswerForm& form) {
  ++gDecoded;
  if (RunLoop::isMainThread()) ++gOnMain;
  if (!dispatch::isCurrent(answerDecodingQueue())) ++gOffQueue;
  if (body.size() > form.maxBodyLength)
    return refused(DecodedAnswer(), AnswerFailure::BodyTooLarge, "the body is longer than its limit");
  DecodedAnswer answer = unwrap(body, form);
  if (!answer.ok() || !form.json) return answer;
  answer.json = answerJSON(answer.bytes, form.kind, form.options, &answer.error);
  if (answer.json.isNil()) {
    answer.failure = isAnswerJSONBudgetError(answer.error) ? AnswerFailure::TooManyValues : AnswerFailure::NotJSON;
    answer.reason = answer.error ? answer.error->description() : std::string("(null)");
  }
  return answer;
}

AnswerDecodingCounts answerDecodingCounts() {
  // Each counter is loaded on its own, so the four values may come from slightly different
  // moments.
  return AnswerDecodingCounts{gDecoded, gOnMain, gOffQueue, gRefusedTooLarge};
}

dispatch::QueueRef answerDecodingQueue() {
  // Allocated once and never freed, so the queue outlives static destruction. Static
  // initialisation gives every caller the same queue.
  static auto* queue = new dispatch::QueueRef(
      dispatch::createConcurrent("com.gamehost.answer-decoding", kAnswerDecodingWidth));
  return *queue;
}

}  // namespace ns
