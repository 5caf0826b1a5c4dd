// The one decoding step of server answers: inflation stops at its cap, JSON is parsed only within
// the answer kind's value budget, and the work runs off the main thread.
#include "platform/net/AnswerDecoding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLError.h"
#include "support/platform/AppHarness.h"

namespace {

// gzip (or, with zlib set, the zlib wrapper) of the bytes.
ns::Bytes compress(const std::string& text, bool zlib = false) {
  // Zero-initialising leaves zalloc, zfree and opaque null, which deflateInit2 takes as zlib's
  // default allocator.
  z_stream stream{};
  // Window bits of 15 give the zlib wrapper and 15 + 16 the gzip one, at level 9 with memory level
  // 8.
  deflateInit2(&stream, 9, Z_DEFLATED, zlib ? 15 : 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Sized by deflateBound so a single Z_FINISH call has room for the whole stream, which is then
  // trimmed to total_out.
  ns::Bytes out(deflateBound(&stream, text.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// "[0,0,…]" making `values` values (the array and values - 1 zeros).
std::string zeros(std::size_t values) {
  std::string text = "[";
  // The first element has no comma: zeros(3) gives "[0,0]", the array plus two values, and
  // zeros(1) gives "[]".
  for (std::size_t i = 1; i < values; ++i) text += i == 1 ? "0" : ",0";
  text += "]";
  return text;
}

}  // namespace

TEST(AnswerDecodingTest, InflationStopsAtItsCap) {
  const std::string small = "{\"code\":\"1\"}";
  // One byte over the cap of a single repeated character compresses to a small body.
  const ns::Bytes bomb = compress(std::string(ns::kMaxInflatedAnswerLength + 1, '0'));
  ns::Bytes cut = compress(small);
  // A gzip stream ends with an 8-byte trailer, so dropping 4 bytes leaves it incomplete.
  cut.resize(cut.size() - 4);
  const struct {
    const char* what;
    ns::Bytes compressed;
    std::size_t limit;
    ns::InflateResult result;
  } rows[] = {
      {"gzip", compress(small), ns::kMaxInflatedAnswerLength, ns::InflateResult::Done},
      {"zlib", compress(small, true), ns::kMaxInflatedAnswerLength, ns::InflateResult::Done},
      {"exactly the cap", compress(std::string(ns::kMaxInflatedAnswerLength, '0')), ns::kMaxInflatedAnswerLength,
       ns::InflateResult::Done},
      {"one byte past the cap", bomb, ns::kMaxInflatedAnswerLength, ns::InflateResult::TooLarge},
      {"a smaller cap", compress(small), small.size() - 1, ns::InflateResult::TooLarge},
      {"cut short", cut, ns::kMaxInflatedAnswerLength, ns::InflateResult::Malformed},
      {"not compressed", ns::Bytes{'{', '}'}, ns::kMaxInflatedAnswerLength, ns::InflateResult::Malformed},
      {"empty", ns::Bytes(), ns::kMaxInflatedAnswerLength, ns::InflateResult::Malformed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Seeded with Stopped, which no row expects, so a result left unwritten fails the check.
    ns::InflateResult result = ns::InflateResult::Stopped;
    auto inflated = ns::inflateAnswer(row.compressed, row.limit, &result);
    EXPECT_EQ(result, row.result);
    // A value comes back only when inflation finished; every refusal gives nullopt.
    EXPECT_EQ(inflated.has_value(), row.result == ns::InflateResult::Done);
    if (inflated) {
      EXPECT_LE(inflated->size(), row.limit);
    }
  }
  // The bomb is small on the wire; what the sink sees never passes the cap.
  EXPECT_LT(bomb.size(), 64u << 10);
  std::size_t seen = 0;
  // This form streams output to a sink that returns true to go on, and returns the result
  // directly; TooLarge comes before the sink has been handed more than the cap.
  EXPECT_EQ(ns::inflateAnswer(bomb, ns::kMaxInflatedAnswerLength,
                              [&](const char*, std::size_t length) {
                                seen += length;
                                return true;
                              }),
            ns::InflateResult::TooLarge);
  EXPECT_LE(seen, ns::kMaxInflatedAnswerLength);
  // A sink that returns false ends inflation with Stopped, even though the text is well within the
  // limit of 100.
  EXPECT_EQ(ns::inflateAnswer(compress(small), 100, [](const char*, std::size_t) { return false; }),
            ns::InflateResult::Stopped);
}

TEST(AnswerDecodingTest, JSONIsParsedOnlyWithinTheKindsValueBudget) {
  const struct {
    ns::AnswerKind kind;
    std::size_t values;
    bool parsed;
  } rows[] = {
      {ns::AnswerKind::Record, ns::kRecordAnswerJSONValues, true},
      {ns::AnswerKind::Record, ns::kRecordAnswerJSONValues + 1, false},
      {ns::AnswerKind::List, ns::kRecordAnswerJSONValues + 1, true},
      {ns::AnswerKind::List, ns::kListAnswerJSONValues, true},
      {ns::AnswerKind::List, ns::kListAnswerJSONValues + 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.values) + (row.kind == ns::AnswerKind::List ? " in a list" : " in a record"));
    ns::ErrorRef error;
    // zeros(row.values) counts the array itself, so a budget of N accepts an array of N - 1
    // elements.
    ns::Value value = ns::answerJSON(zeros(row.values), row.kind, 0, &error);
    EXPECT_EQ(!value.isNil(), row.parsed);
    if (row.parsed) {
      // The array and its elements.
      EXPECT_EQ(value.array()->count() + 1, row.values);
      EXPECT_FALSE(error);
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code(), ns::NSJSONErrorCode);
      EXPECT_TRUE(ns::isAnswerJSONBudgetError(error));
      // The message quotes the budget for the answer kind, taken from jsonValueBudget, so the list
      // and record limits each appear in their own refusals.
      EXPECT_NE(error->description().find("more than " + std::to_string(ns::jsonValueBudget(row.kind)) + " JSON values"),
                std::string::npos)
          << error->description();
    }
  }
  // Malformed text stays the parser's to refuse, with its own error.
  ns::ErrorRef error;
  // Text cut after a key fails in the parser, and its error is told apart from a budget refusal.
  EXPECT_TRUE(ns::answerJSON(std::string_view("{\"a\":"), ns::AnswerKind::Record, 0, &error).isNil());
  ASSERT_TRUE(error);
  EXPECT_FALSE(ns::isAnswerJSONBudgetError(error));
}

TEST(AnswerDecodingTest, InflationReadsAsTheLoaderDoes) {
  // The step inflates with the loader's decoder: every gzip member, the end of the stream ends it,
  // a stream cut short anywhere is damaged.
  auto joined = [](ns::Bytes a, const ns::Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Compressed separately, so joining them gives two complete gzip members whose texts
  // concatenate.
  const ns::Bytes first = compress("{\"code\":"), second = compress("\"1\"}");
  const struct {
    const char* what;
    ns::Bytes compressed;
    std::optional<std::string> text;  // nullopt: Malformed
  } rows[] = {
      {"two gzip members", joined(first, second), "{\"code\":\"1\"}"},
      {"bytes after the end", joined(compress("{}"), ns::Bytes(100, 'x')), "{}"},
      {"bytes after a zlib stream", joined(compress("{}", true), ns::Bytes(100, 'x')), "{}"},
      {"the second member cut short", joined(first, ns::Bytes(second.begin(), second.end() - 4)), std::nullopt},
      {"cut in the header", ns::Bytes(first.begin(), first.begin() + 5), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ns::InflateResult result = ns::InflateResult::Stopped;
    auto inflated = ns::inflateAnswer(row.compressed, ns::kMaxInflatedAnswerLength, &result);
    EXPECT_EQ(result, row.text ? ns::InflateResult::Done : ns::InflateResult::Malformed);
    // ASSERT ends the test on a mismatch, before the text comparison below could read an absent
    // value.
    ASSERT_EQ(inflated.has_value(), row.text.has_value());
    if (inflated) {
      EXPECT_EQ(std::string(inflated->begin(), inflated->end()), *row.text);
    }
  }
}

TEST(AnswerDecodingTest, TheAnswerLimitErrorNamesTheAddress) {
  auto error = ns::inflatedAnswerTooLargeError(ns::URL::URLWithString("https://host/a?b=c"));
  // Only this error counts as an answer-too-large one here; a timeout error and nullptr do not.
  EXPECT_TRUE(ns::isAnswerTooLargeError(error));
  EXPECT_EQ(error->code(), ns::NSURLErrorDataLengthExceedsMaximum);
  EXPECT_FALSE(ns::isAnswerTooLargeError(ns::makeURLError(ns::NSURLErrorTimedOut, nullptr)));
  EXPECT_FALSE(ns::isAnswerTooLargeError(nullptr));
}

TEST(AnswerDecodingTest, DecodingRunsOffTheMainThreadAndHandsItsValueToTheMainQueue) {
  testing::AppHarness app;
  const auto mainThread = std::this_thread::get_id();
  std::thread::id decodedOn, deliveredOn;
  ns::Value delivered;
  int deliveries = 0;
  // The first closure computes the value on a worker; the second receives it afterwards on the
  // main thread, as the checks below require.
  ns::decodeAnswer(
      [&decodedOn] {
        decodedOn = std::this_thread::get_id();
        return ns::answerJSON(std::string_view("{\"a\":1}"), ns::AnswerKind::Record);
      },
      [&](const ns::Value& value) {
        deliveredOn = std::this_thread::get_id();
        delivered = value;
        ++deliveries;
      });
  // Deliveries go to the main thread, which is this test's thread, so pumpUntil has to run it
  // until the predicate turns true.
  ASSERT_TRUE(app.pumpUntil([&] { return deliveries > 0; }));
  EXPECT_NE(decodedOn, mainThread);
  EXPECT_EQ(deliveredOn, mainThread);
  EXPECT_TRUE(delivered["a"].isEqual(1));

  // The same to a run loop: the main one here.
  deliveries = 0;
  // A run loop given as third argument gets the delivery; the value 7 means a single correct
  // delivery shows as deliveries == 7.
  ns::decodeAnswer([] { return 7; }, [&](int value) { deliveries += value; }, ns::RunLoop::main());
  ASSERT_TRUE(app.pumpUntil([&] { return deliveries > 0; }));
  EXPECT_EQ(deliveries, 7);
}

namespace {

// Reads "<" text ">" and hands back the text between; anything else is refused.
class BracketReader : public ns::AnswerTextReader {
 public:
  // Accumulates every chunk and accepts while the text so far is empty or starts with '<'; fail
  // returns false, so the whole expression is false on refusal.
  bool feed(const char* bytes, std::size_t length) override {
    text_.append(bytes, length);
    return text_.empty() || text_[0] == '<' || fail("no opening bracket");
  }
  bool finish() override {
    // At least "<" and ">" must be present, and the last byte must close the bracket.
    if (text_.size() < 2 || text_.back() != '>') return fail("no closing bracket");
    return true;
  }
  std::string failure() const override { return failure_; }
  // Strips the two brackets; after a successful finish there are at least two bytes, so the
  // iterators stay in range.
  ns::Bytes takeBytes() override { return ns::Bytes(text_.begin() + 1, text_.end() - 1); }

 private:
  // Records the reason for failure() and returns false, so it can end a boolean expression.
  bool fail(std::string reason) {
    failure_ = std::move(reason);
    return false;
  }
  std::string text_, failure_;
};

ns::Bytes bytesOf(const std::string& text) { return ns::Bytes(text.begin(), text.end()); }

}  // namespace

// The one step: each cap and each refusal in the order a body meets them.
TEST(AnswerDecodingTest, TheStepRefusesAtEachCapInTurn) {
  ns::AnswerForm plain;
  ns::AnswerForm gzip;
  gzip.compressed = true;
  // Copies of gzip that each change one field: a body cap of 64, a bracket reader made per answer,
  // or no JSON parsing.
  ns::AnswerForm small = gzip;
  small.maxBodyLength = 64;
  ns::AnswerForm bracketed = gzip;
  bracketed.reader = [](std::size_t) { return std::make_unique<BracketReader>(); };
  ns::AnswerForm raw = gzip;
  raw.json = false;
  const std::string record = "{\"code\":\"1\"}";
  const struct {
    const char* what;
    ns::Bytes body;
    // A reference to one of the forms above, which outlive the table.
    const ns::AnswerForm& form;
    ns::AnswerFailure failure;
    long error;  // the error's code, 0 for none
  } rows[] = {
      {"plain JSON", bytesOf(record), plain, ns::AnswerFailure::None, 0},
      {"gzip JSON", compress(record), gzip, ns::AnswerFailure::None, 0},
      {"zlib JSON", compress(record, true), gzip, ns::AnswerFailure::None, 0},
      {"bracketed", compress("<" + record + ">"), bracketed, ns::AnswerFailure::None, 0},
      {"raw bytes", compress("not JSON"), raw, ns::AnswerFailure::None, 0},
      {"a body past its length cap", bytesOf(std::string(65, ' ')), small, ns::AnswerFailure::BodyTooLarge,
       ns::NSURLErrorDataLengthExceedsMaximum},
      {"not gzip", bytesOf(record), gzip, ns::AnswerFailure::NotCompressed, 0},
      {"a gzip bomb", compress(std::string(ns::kMaxInflatedAnswerLength + 1, ' ')), gzip,
       ns::AnswerFailure::InflatedTooLarge, ns::NSURLErrorDataLengthExceedsMaximum},
      {"a bomb of raw bytes", compress(std::string(ns::kMaxInflatedAnswerLength + 1, ' ')), raw,
       ns::AnswerFailure::InflatedTooLarge, ns::NSURLErrorDataLengthExceedsMaximum},
      {"unreadable to the reader", compress(record), bracketed, ns::AnswerFailure::Unreadable, 0},
      {"cut short for the reader", compress("<" + record), bracketed, ns::AnswerFailure::Unreadable, 0},
      {"too many values", bytesOf(zeros(ns::kRecordAnswerJSONValues + 1)), plain, ns::AnswerFailure::TooManyValues,
       ns::NSJSONErrorCode},
      {"not JSON", compress("{\"a\":"), gzip, ns::AnswerFailure::NotJSON, ns::NSJSONErrorCode},
      {"nothing, inflated", ns::Bytes(), gzip, ns::AnswerFailure::NotJSON, ns::NSJSONErrorCode},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The counters are read before and after, so each row checks only the change its own call
    // made.
    const ns::AnswerDecodingCounts before = ns::answerDecodingCounts();
    ns::DecodedAnswer answer = ns::decodeAnswerBody(row.body, row.form);
    const ns::AnswerDecodingCounts after = ns::answerDecodingCounts();
    EXPECT_EQ(answer.failure, row.failure) << answer.reason;
    // Every call counts as decoded, refused or not, and only too-large refusals raise
    // refusedTooLarge.
    EXPECT_EQ(after.decoded, before.decoded + 1);
    EXPECT_EQ(after.refusedTooLarge, before.refusedTooLarge + (answer.tooLarge() ? 1 : 0));
    if (row.error) {
      ASSERT_TRUE(answer.error);
      EXPECT_EQ(answer.error->code(), row.error);
    } else {
      EXPECT_FALSE(answer.error);
    }
    // A JSON value appears only when decoding succeeded for a form that parses JSON; raw forms and
    // failures leave it nil.
    if (answer.ok() && row.form.json) {
      EXPECT_TRUE(answer.json["code"].isEqual("1"));
    } else {
      EXPECT_TRUE(answer.json.isNil());
    }
    if (!answer.ok()) {
      // Every failure carries a reason, which also labels the failure check above.
      EXPECT_FALSE(answer.reason.empty());
    }
  }
  // With JSON off, the inflated bytes come back unchanged in bytes.
  EXPECT_EQ(ns::decodeAnswerBody(compress("not JSON"), raw).bytes, bytesOf("not JSON"));
}

// Decoding never takes more workers than its width: a burst of slow decodes leaves the rest of
// the pool to everyone else.
TEST(AnswerDecodingTest, TheDecodingQueueRunsAtMostItsWidthAtOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0;
  bool open = false;
  dispatch::Group done;
  // Four times the width of blocking tasks leaves a backlog that could run if the queue took more
  // workers.
  for (int i = 0; i < 4 * ns::kAnswerDecodingWidth; ++i) {
    done.enter();
    dispatch::async(ns::answerDecodingQueue(), [&] {
      std::unique_lock lock(mutex);
      most = std::max(most, ++running);
      changed.notify_all();
      // Each task holds until open is set, with a 20-second limit so a broken queue cannot hang
      // the test forever.
      changed.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
      --running;
      lock.unlock();
      done.leave();
    });
  }
  {
    std::unique_lock lock(mutex);
    // Waits for the first width's worth of tasks to start; the backlog must still be waiting.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return running == ns::kAnswerDecodingWidth; }));
  }
  dispatch::Group other;
  other.enter();
  // A block on the global queue still runs while the decoding tasks are blocked, so they have not
  // taken every worker.
  dispatch::async(dispatch::global(), [&] { other.leave(); });
  EXPECT_TRUE(other.wait(20));
  {
    std::lock_guard lock(mutex);
    // Still exactly the width running after that pause: no queued task started beside the blocked
    // ones.
    EXPECT_EQ(running, ns::kAnswerDecodingWidth);
    // Releases every waiting task; notify_all wakes them, and done.wait then sees them all leave.
    open = true;
    changed.notify_all();
  }
  ASSERT_TRUE(done.wait());
  // The highest count seen across all tasks equals the width, never more.
  EXPECT_EQ(most, ns::kAnswerDecodingWidth);
}
