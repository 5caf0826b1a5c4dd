// One decoding step for every server answer an SDK reads. The answer limit counts the bytes on the
// wire, but what a client inflates and parses from them can be far larger (60 KB of gzip can
// inflate to 60 MB, and every JSON value parsed costs tens of bytes), so inflation stops at a cap
// near the answer limit and JSON is parsed only when its text can make no more values than the
// answer's kind needs. Both run on a background queue (decodeAnswer), never on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/URL.h"

namespace ns {

// The most bytes an answer may inflate to: twice the clients' 4 MB answer limit, which leaves
// room for the user centre's coded text (about five bytes of text for each byte of its JSON).
inline constexpr std::size_t kMaxInflatedAnswerLength = 8u << 20;

// What an answer holds, for the number of JSON values it may make.
enum class AnswerKind {
  Record,  // one reply: a login, an order, an init, the answer to a report
  List,    // a list of entries: sub-accounts, news, coupons, servers, pay ways
};
inline constexpr std::size_t kRecordAnswerJSONValues = 65536;
inline constexpr std::size_t kListAnswerJSONValues = 262144;
// The most JSON values (keys included) an answer of the kind may make.
std::size_t jsonValueBudget(AnswerKind kind);

enum class InflateResult { Done, Malformed, TooLarge, Stopped };

// Inflates a complete gzip or zlib stream, handing the output to `sink` a window at a time (a false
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

// The queue answers are decoded on.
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
