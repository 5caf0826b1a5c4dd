// One decoding step for every server answer an SDK reads (decodeAnswerBody). The answer limit
// counts the bytes on the wire, but what a client inflates and parses from them can be far larger
// (60 KB of gzip can inflate to 60 MB, and every JSON value parsed costs tens of bytes), so the
// step refuses a body past its length cap, stops inflation at a cap near the answer limit and
// parses JSON only when its text can make no more values than the answer's kind needs. Clients run
// it on the decoding queue (decodeAnswer), never on the main thread, each with its own AnswerForm.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"

namespace ns {

// The longest body the step reads: the loader's default answer limit, which no client's limit
// passes; clients with a smaller limit pass theirs in their AnswerForm.
inline constexpr auto kMaxAnswerBodyLength = static_cast<std::size_t>(URLRequest::kDefaultMaximumAnswerLength);

// The most bytes an answer may inflate to: twice the clients' 4 MB answer limit, which leaves
// room for the user centre's coded text (about five bytes of text for each byte of its JSON).
inline constexpr std::size_t kMaxInflatedAnswerLength = 8u << 20;

// What an answer holds, for the number of JSON values it may make.
enum class AnswerKind {
  Record,  // one reply: a login, an order, an init, the answer to a report
  List,    // a list of entries: sub-accounts, news, coupons, servers, pay ways
};
// The most JSON values (keys included) an answer of the kind may make.
std::size_t jsonValueBudget(AnswerKind kind);

enum class InflateResult { Done, Malformed, TooLarge, Stopped };

// Inflates a complete gzip or zlib stream with the loader's ContentDecoder (every member of a gzip
// body; bytes after the end ignored), handing the output to `sink` a window at a time (a false
// from the sink stops it). More than `limit` bytes of output stop it as TooLarge; a damaged or
// cut-short stream is Malformed.
InflateResult inflateAnswer(const Bytes& compressed, std::size_t limit,
                            const std::function<bool(const char* bytes, std::size_t length)>& sink);
// The whole inflated stream, or nullopt with the reason in *result.
std::optional<Bytes> inflateAnswer(const Bytes& compressed, std::size_t limit = kMaxInflatedAnswerLength,
                                   InflateResult* result = nullptr);

// The JSON value of an answer, parsed only when the text can make at most jsonValueBudget(kind)
// values; otherwise nil, with *error the JSON reading error (3840) saying so.
Value answerJSON(std::string_view text, AnswerKind kind, NSJSONReadingOptions options = 0, ErrorRef* error = nullptr);
Value answerJSON(const Bytes& data, AnswerKind kind, NSJSONReadingOptions options = 0, ErrorRef* error = nullptr);
// Whether the error is answerJSON's refusal of a text with too many values.
bool isAnswerJSONBudgetError(const ErrorRef& error);

// The error of an answer that inflates past its cap: the answer-limit error (-1103), so the
// request fails as an answer longer than its limit does.
ErrorRef inflatedAnswerTooLargeError(const URLRef& url);
bool isAnswerTooLargeError(const ErrorRef& error);

// Reads an inflated answer a window at a time into the bytes its JSON is in, for answers wrapped
// in more than gzip (the user centre's coded frame).
class AnswerTextReader {
 public:
  virtual ~AnswerTextReader() = default;
  // Takes the next window; false once the text is known to be malformed.
  virtual bool feed(const char* bytes, std::size_t length) = 0;
  // After the last window: true when the text was complete and well formed.
  virtual bool finish() = 0;
  virtual std::string failure() const = 0;
  virtual Bytes takeBytes() = 0;
};

// How one client's answers are read and the caps they are read within.
struct AnswerForm {
  // A gzip or zlib stream, inflated first; an empty body inflates to nothing.
  bool compressed = false;
  std::size_t maxBodyLength = kMaxAnswerBodyLength;
  std::size_t maxInflatedLength = kMaxInflatedAnswerLength;
  // For a compressed body wrapped further: makes the reader of one decode (given the body's length).
  std::function<std::unique_ptr<AnswerTextReader>(std::size_t bodyLength)> reader;
  // Parsed as JSON within jsonValueBudget(kind); false: the bytes come back unparsed.
  bool json = true;
  AnswerKind kind = AnswerKind::Record;
  NSJSONReadingOptions options = 0;
};

enum class AnswerFailure {
  None,
  BodyTooLarge,      // the body is longer than maxBodyLength
  NotCompressed,     // a damaged, cut-short or unknown stream
  InflatedTooLarge,  // it inflates past maxInflatedLength
  Unreadable,        // the reader refused the inflated text (reason says why)
  TooManyValues,     // the JSON text can make more values than the kind's budget
  NotJSON,           // the JSON reader refused it
};

struct DecodedAnswer {
  AnswerFailure failure = AnswerFailure::None;
  Bytes bytes;     // what was read: inflated and unwrapped (the JSON text when parsed)
  Value json;      // the parsed value, nil unless parsed
  ErrorRef error;  // the answer-limit error (-1103) for a body too large, the JSON reading error for JSON
  std::string reason;  // a short text for the client's log line
  bool ok() const { return failure == AnswerFailure::None; }
  bool tooLarge() const { return failure == AnswerFailure::BodyTooLarge || failure == AnswerFailure::InflatedTooLarge; }
};

// The one decoding step: length cap, inflation within its cap, the reader, JSON within its budget.
DecodedAnswer decodeAnswerBody(const Bytes& body, const AnswerForm& form);

// How many bodies the step has read, how many of those on the main thread and how many off the
// decoding queue (which the clients never do: the counts are for tests to see that).
struct AnswerDecodingCounts {
  std::uint64_t decoded = 0;
  std::uint64_t onMainThread = 0;
  std::uint64_t offDecodingQueue = 0;
  std::uint64_t refusedTooLarge = 0;
};
AnswerDecodingCounts answerDecodingCounts();

// The most answers decoded at once: the decoding queue's width, so decoding never takes the whole
// worker pool.
inline constexpr int kAnswerDecodingWidth = 4;

// The queue answers are decoded on (at most kAnswerDecodingWidth at once).
dispatch::QueueRef answerDecodingQueue();

// Runs `decode` on the decoding queue and hands its result to `deliver` on `queue` (the main
// queue unless said otherwise).
template <class Decode, class Deliver>
void decodeAnswer(Decode decode, Deliver deliver, dispatch::QueueRef queue = dispatch::main()) {
  dispatch::async(answerDecodingQueue(), [decode, deliver, queue] {
    auto result = std::make_shared<decltype(decode())>(decode());
    dispatch::async(queue, [deliver, result] { deliver(*result); });
  });
}
// The same, handing the result to a thread's run loop (a connection's delegate thread).
template <class Decode, class Deliver>
void decodeAnswer(Decode decode, Deliver deliver, std::shared_ptr<RunLoop> loop) {
  dispatch::async(answerDecodingQueue(), [decode, deliver, loop] {
    auto result = std::make_shared<decltype(decode())>(decode());
    loop->perform([deliver, result] { deliver(*result); });
  });
}

}  // namespace ns
