// The URL-loading engine: one thread owning a libcurl multi handle runs every transfer of the
// process. Front ends talk to it only by posting commands (start, cancel, answers), so nothing
// they do blocks it and nothing it does waits for them.
//
// TLS trust is ours, not curl's: curl's own peer and host checks are off, and a certificate-verify
// callback installed on each connection's SSL_CTX turns the peer chain into a sec::Trust. Without
// a front end that judges trust, the callback applies the default handling on the spot (chain to
// a system or device anchor, host name). With one, the answer has to come from another thread, and
// the handshake cannot wait for it: this curl cannot suspend a handshake, and blocking the callback
// would stall every other transfer (and deadlock a synchronous request made from the thread that
// must answer). So the callback records the chain and fails that handshake before any request
// byte is sent; the transfer then waits, off the wire, for the answer. An accepted trust is
// remembered by the exact chain (a SHA-256 over its DER certificates) and the transfer connects
// again; the new handshake passes only if the server presents that same chain. TLS session
// resumption is off so that no connection skips the callback. A connection that default handling
// accepted is kept for later transfers under default handling; one an owner accepted goes back
// to that owner's own pool (a libcurl share handle holding only connections), never to the common
// one, and an owner that names no pool gets a new connection for each transfer.
//
// Connections are few whatever the callers start: TransferSlots lets a handful of transfers per
// host (and a few dozen in all) be on the wire, and the rest wait, in order, without a socket; a
// share of the slots is kept for the app's own loads, which web pages' loads cannot take, and a
// host's waiting line is bounded (the newest load beyond it is refused). A
// transfer holds its slot while it has a curl handle; one that waits for its front end (a
// redirect, a challenge, a new body stream) gives it up, so a front end that answers late (or a
// synchronous load on the thread that must answer) never blocks the others.
//
// Each pass of the loading thread hands on a bounded share of each transfer's body: so many
// decoded bytes and so many pieces (PassScheduler). A few KB of gzip can inflate to megabytes,
// and curl would inflate all it read in one go, so the engine takes the coded bytes from curl and
// undoes the coding itself (ContentDecoder), a pass's share at a time; a transfer past its share
// is paused (curl keeps the one piece it offered, still coded) and goes on at the start of the
// next pass. What decoding costs follows its input, not its output (empty deflate blocks decode
// to nothing), so it is also bounded in work, by one budget a pass for every transfer together:
// the app's own transfers waiting for their share are served first, each an even slice of it,
// then the page loads get what is left (a floor at least, a cap at most), and what a pass still
// has goes to the bytes curl reads in it (a page's load only feeds its decoder then). A transfer
// the budget does not reach comes first in the next pass. So a pass stays short however many
// transfers there are and whatever their bodies, and a small answer waits at most a pass for its
// turn. A transfer held back this way is busy, not idle: its time-out restarts as it goes on.
//
// An answer's limit counts every byte read for it from the wire after its head (interim answers
// before it, a chunked body's framing and trailers, the body as coded; the head has a bound of its
// own) as well as the decoded ones, over the whole load (the answers of its redirects too), and the
// end of the outermost coding ends the body: what follows is not read. curl hands on a chunked
// body with its framing, which the engine takes off itself (ChunkedBody), so no byte curl reads
// escapes the count and a size line is bounded. curl finds the body's end too: when curl and
// ChunkedBody do not agree on where it is, the answer is refused (-1011). Only the body's own
// bytes are activity, so framing that carries none does not hold a transfer past its time-out.
//
// What a pass gives a transfer is handed on as one piece when the pass ends, however many reads,
// TLS records or chunks it came in, so handing on a body in one-byte records or chunks costs what
// handing on the same bytes plain costs. Each read of a TLS connection's socket takes all the
// socket holds (read-ahead), not a record's header and then its body, so tiny records cost no
// system call each to receive; curl cannot see records read that way, so the engine has it read
// them (URLLoadingEngineReadAhead.cpp) for as long as a read moves the TLS layer on, whatever curl
// hands on (it keeps a head line until its end comes): only part of a record waits for the socket.
// What is left per record is curl's own: it decrypts each record on its own and asks the socket
// whether more has come before it reads the next.
//
// Time-outs follow the platform clock: each transfer has an idle deadline (time-out interval after
// its last activity; a transfer waiting for a slot has not started and is not idle). Interim
// answers (1xx) are not activity: a server that sends "100 Continue" for ever still times out. A
// watchdog thread sleeps on a core::Condition until the earliest deadline (a manual clock wakes it
// when advanced) and then wakes the engine, which fails late transfers with -1001. The whole-load
// limit, the shorter of the session's resource limit and the request's answer deadline, is set
// once when the load begins and counts from when the load was asked for, its owner's waiting
// included. Time a load spends waiting for the loading thread itself never counts: a start
// command posted while a pass was under way moves both deadlines on by the rest of that pass, and
// deadlines are judged by the time the pass began reading its sockets, so an answer that arrived
// while the thread was busy with others is read before its load can be late.
//
// A body stream (an upload produced while it is sent) is read by a pump thread of its own, never
// on the loading thread: a stream may take its time (a throttled multipart body pauses between
// reads on the platform clock). The pump fills a bounded buffer; curl's read callback takes from
// it and, when it is empty, pauses the upload until the pump has more.
//
// This header is the engine's inside, shared by its source files: the per-transfer state and the
// engine's class. Nothing outside platform/net includes it.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>
#include <openssl/x509_vfy.h>

#include <cctype>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/net/AnswerHead.h"
#include "platform/net/AsciiCase.h"
#include "platform/net/BufferedRecords.h"
#include "platform/net/ChunkedBody.h"
#include "platform/net/ContentDecoder.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/LoadingThreadOnly.h"
#include "platform/net/PassScheduler.h"
#include "platform/net/TransferSlots.h"
#include "platform/net/URLBodyPump.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLTransfer.h"
#include "platform/security/Trust.h"

namespace ns {

inline constexpr int kMaxRedirects = 16;
inline constexpr int kMaxTrustRetries = 3;
// How a pass is shared out. The decoding work (ContentDecoder::allowWork) of a pass: 1 MB of the
// costliest input (empty dynamic-Huffman deflate blocks) takes about a tenth of a second.
inline constexpr PassScheduler::Limits kPassLimits{.shareBytes = URLTransfer::kBodyShareOfAPass,
                                                  .sharePieces = URLTransfer::kPiecesOfAPass,
                                                  .work = 1u << 20,
                                                  .pageWork = 256u << 10,
                                                  .pageFloor = 64u << 10,
                                                  .sliceFloor = 16u << 10};

// A hop from https to http when the load's first request refuses that.
inline bool isDowngrade(const URLTransfer& t, const URLRequest& from, const URL& to) {
  auto fromScheme = from.URL() ? from.URL()->scheme() : std::nullopt;
  return t.originalRequest()->refusesInsecureRedirects() && fromScheme && lowercase(*fromScheme) == "https" &&
         lowercase(to.scheme().value_or("")) == "http";
}

inline bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

inline double platformNow() { return core::Clock::current().now(); }

enum class TransferPhase { Idle, Running, AwaitingRedirect, AwaitingChallenge, AwaitingBodyStream, Done };

struct URLTransfer::Impl {
  std::shared_ptr<URLTransferClient> client;
  TransferPhase phase = TransferPhase::Idle;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_slist* connectTo = nullptr;  // where a name the emulated network resolves is reached
  Bytes body;  // what curl uploads; must outlive the easy handle
  std::string host;
  int port = 0;
  std::string scheme;
  bool handlesChallenges = false;
  TransferSlots::Client slotClient = TransferSlots::Client::App;  // whose connection slots it takes
  // A page's or a picture's load, not the app's own: it gives way to the app's loads.
  bool yieldsToAppLoads() const { return slotClient != TransferSlots::Client::App; }
  std::weak_ptr<const void> connectionOwner;  // whose pool the connection comes from (judged by its owner)
  bool inPool = false;                        // the easy handle joined connectionOwner's pool
  double timeout = URLRequest::kDefaultTimeoutInterval;
  // Platform time when the load was asked for (its owner's start, or earlier when the owner kept
  // it waiting): time-outs count from there, but for the time its start command, posted at
  // postedAt, then waited for the loading thread to end a pass.
  double startedAt = std::numeric_limits<double>::quiet_NaN();
  double postedAt = std::numeric_limits<double>::quiet_NaN();
  double deadline = std::numeric_limits<double>::infinity();
  double resourceTimeout = std::numeric_limits<double>::infinity();
  double resourceDeadline = std::numeric_limits<double>::infinity();
  bool suspended = false;
  std::shared_ptr<HTTPCookieStorage> cookieStorage;  // null: the shared jar
  std::shared_ptr<URLCache> cache;                   // null: no cache
  bool frontEndStores = false;
  CachedURLResponseRef cachedAnswer;                 // served without a request
  std::shared_ptr<BodyPump> pump;
  curl_off_t streamLength = -1;

  double earliestDeadline() const { return std::min(deadline, resourceDeadline); }
  HTTPCookieStorage& cookies() const {
    return cookieStorage ? *cookieStorage : *HTTPCookieStorage::sharedHTTPCookieStorage();
  }

  // The response head being read, and the answer made of it (told its received length at the end).
  AnswerHead head;
  URLResponseRef answer;
  bool headComplete = false;
  // A redirect or an authentication request is held back (with its body) until the front end
  // decides whether to follow it or take it as the answer.
  enum class Held { None, Redirect, Authentication } held = Held::None;
  HTTPURLResponseRef heldResponse;
  Bytes heldBody;
  // HTTP authentication.
  std::string authorization;  // the Authorization field a credential gave
  long authFailures = 0;
  enum class Asking { Trust, Authentication } asking = Asking::Trust;
  int redirects = 0;
  // The answer-size limit of the original request (URLRequest::answerLimit), the decoded body
  // bytes of the load so far, the bytes read from the wire for it but its answers' heads (interim
  // answers, framing, the bodies as coded), what of that the hops before this one read, and
  // whether the hop was stopped for passing the limit with either. Both counts run over the whole
  // load: a redirect's answer (or one to a refused credential) is read for it too, so hops do not
  // multiply the limit.
  std::int64_t maxAnswer = URLRequest::kDefaultMaximumAnswerLength;
  std::int64_t answerBytes = 0;
  std::int64_t wireBytes = 0;
  std::int64_t wireBytesBeforeHop = 0;
  bool overLimit = false;
  // The head passed its bound (AnswerHead::kMaxBytes): the answer is refused (-1011).
  bool headRefused = false;
  // The head says the body is chunked (as curl reads it); the framing's reader once the body
  // begins, and whether it could not read the framing (-1011).
  bool chunkedAnswer = false;
  std::optional<ChunkedBody> chunked;
  bool framingRefused = false;
  // What one read de-chunks (kept between reads for its capacity).
  std::string dechunked;
  // The body bytes this pass gave the transfer, handed on as one piece when the pass ends.
  Bytes passPiece;
  // The outermost coding ended: the body is whole, and what the server sends after it is not read.
  bool bodyEnded = false;
  // The body's content coding, undone here rather than by curl (see the top of this file), and
  // whether it could not be (damaged, or a coding not known): -1016.
  std::unique_ptr<ContentDecoder> decoder;
  bool unknownCoding = false;
  bool undecodable = false;
  // Pacing: what the transfer used of the pass (and whether it waits for the next), whether curl
  // holds its received bytes until the next pass, and the end curl reported while decoded bytes
  // were still to come.
  PassShare share;
  bool receivePaused = false;
  std::optional<CURLcode> endedWith;
  // Read-ahead (see the top of this file): where the connection's TLS layer stood when the engine
  // last asked curl to read the records it holds for this hop.
  BufferedRecords bufferedRecords;

  // Upload progress.
  curl_off_t lastUploaded = 0;

  // Trust.
  std::string approvedChain;     // SHA-256 of the chain the owner or default handling accepted
  std::string pendingChain;      // the chain waiting for the owner's answer
  sec::TrustRef pendingTrust;
  sec::TrustRef rejectedTrust;   // default handling refused this chain
  int trustRetries = 0;
};

// -------------------------------------------------------------------------------------------------

class URLLoadingEngine {
 public:
  static URLLoadingEngine& shared() {
    // Made once and never destroyed: its threads serve the process until it exits.
    static URLLoadingEngine* engine = new URLLoadingEngine();
    return *engine;
  }

  void post(std::function<void()> command) {
    {
      std::lock_guard lock(commandsMutex_);
      commands_.push_back(std::move(command));
    }
    curl_multi_wakeup(multi_);
  }

  // At exit: the loading thread finishes the step it is in and stops for good, so that nothing
  // uses the TLS library while its own exit handler (registered before ours, so run after it)
  // frees its tables. Waits a bounded real time: a step may be waiting for the exiting thread.
  void parkForExit();
  // The loading thread and its watchdog as one: stop() asks both to end (from any thread, at
  // once); join() waits up to `seconds` of real time for both and joins them. The process's exit
  // does both before its hooks run; nothing loads after.
  void stop();
  bool join(double seconds);

  // Loading thread.
  void begin(const URLTransferRef& t);
  // A load the URL cache answers: its stored answer, or -1008 when there is none.
  void serveCached(const URLTransferRef& t);
  void abort(const URLTransferRef& t);
  void follow(const URLTransferRef& t, URLRequestRef request);
  void answerChallenge(const URLTransferRef& t, URLSessionAuthChallengeDisposition disposition,
                       const URLCredentialRef& credential);
  void bodyStreamProvided(const URLTransferRef& t, InputStreamRef stream);
  void suspend(const URLTransferRef& t, bool suspended);
  void bodyBytesArrived(const URLTransferRef& t);

 private:
  URLLoadingEngine();
  void run();
  void watch();
  void startHop(const URLTransferRef& t);
  void startNetwork(const URLTransferRef& t);
  // The transfer holds a slot: its curl handle goes on the wire.
  void connect(const URLTransferRef& t);
  // Waiting transfers whose turn has come go on the wire.
  void startWaiting();
  static std::string slotKey(const URLTransfer::Impl& im);
  // The host's waiting line is full: the load fails at once (-1004, the limit in its description),
  // and the refusal is counted in the log.
  void refuseWaiting(const URLTransferRef& t);
  void serveFile(const URLTransferRef& t);
  void serveData(const URLTransferRef& t);
  bool configure(const URLTransferRef& t);
  void releaseEasy(URLTransfer& t);
  // The share handle holding the connections of the transfer's owner (made on first use), or null.
  CURLSH* joinConnectionPool(URLTransfer::Impl& im);
  void leaveConnectionPool(URLTransfer::Impl& im);
  void completed(CURL* easy, CURLcode result);
  // How the hop ends once curl is done with it and every decoded byte is handed on.
  void hopEnded(const URLTransferRef& t, CURLcode result);
  // Pacing (see the top of this file). Hands on decoded bytes (to the held body, or to the piece
  // the client gets when the pass ends); false when the transfer must stop (cancelled, over its
  // answer limit).
  bool deliver(URLTransfer& t, const char* data, std::size_t length);
  // The client gets what the pass gave the transfer, as one piece: before the transfer's end is
  // told, and for every transfer when the pass ends.
  void handOnPiece(URLTransfer& t);
  void handOnPieces();
  // Decodes what the decoder holds, up to the pass's share and with the decoding work the
  // transfer may do now (PassScheduler::workLeft), charged to the pass; false when the transfer
  // must stop.
  bool decodeShare(URLTransfer& t);
  void markPaced(URLTransfer& t);
  void unpace(URLTransfer& t);
  // At the start of a pass: the paced transfers go on with a new share, the app's own first, then
  // the page loads, each with a slice of the pass's decoding budget.
  void resumePaced();
  // One paced transfer goes on, within its slice of the pass.
  void resumeOne(const URLTransferRef& t);
  // The decoder's outermost coding ended: curl stops reading the body.
  void endBody(const URLTransferRef& t);
  bool hasRunnablePaced() const;
  // After curl's reads of a pass: reads again, a bounded number of rounds, the transfers whose TLS
  // layer holds records it read ahead, and leaves those still holding some asked to read in the
  // next pass (readAgain_).
  void readBufferedRecords();
  // Asks curl to read each transfer whose TLS layer holds bytes and moved on since it was last
  // asked (BufferedRecords); whether it asked any.
  bool askToReadBuffered();
  // Connections made with `ctx` count the records they read, the progress the read-ahead judges.
  static void countRecordsRead(SSL_CTX* ctx);
  void finish(const URLTransferRef& t);
  void fail(const URLTransferRef& t, const ErrorRef& error);
  void failCode(const URLTransferRef& t, long code, const Dictionary& extra = Dictionary());
  void handleRedirect(const URLTransferRef& t);
  void deliverHeld(const URLTransferRef& t);
  void askForAuthentication(const URLTransferRef& t);
  void askForTrust(const URLTransferRef& t);
  void applyDefaultTrust(const URLTransferRef& t);
  // Fails the transfers whose deadlines had passed by `readAt`, the time this pass began reading
  // their sockets: what arrived before then has been read.
  void checkDeadlines(double readAt);
  void networkChanged();

  static size_t onHeader(char* data, size_t size, size_t count, void* user);
  static size_t onData(char* data, size_t size, size_t count, void* user);
  // Hands on bytes of the body as they came (coded, without chunk framing); false when reading
  // stops (over the limit, cancelled, undecodable, or the coding's end reached).
  bool takeBody(URLTransfer& t, std::string_view body);
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);
  static size_t onRead(char* buffer, size_t size, size_t count, void* user);
  void stopPump(URLTransfer::Impl& im);
  static CURLcode onSSLContext(CURL* easy, void* sslContext, void* user);
  static int onVerify(X509_STORE_CTX* store, void* user);
  void headComplete(URLTransfer* t);

  CURLM* multi_ = nullptr;
  std::mutex commandsMutex_;
  std::vector<std::function<void()>> commands_;
  LoadingThreadOnly<std::map<URLTransfer*, URLTransferRef>> active_{"URLLoadingEngine::active_"};
  LoadingThreadOnly<std::map<CURL*, URLTransfer*>> byEasy_{"URLLoadingEngine::byEasy_"};
  LoadingThreadOnly<TransferSlots> slots_{"URLLoadingEngine::slots_"};
  LoadingThreadOnly<PassScheduler> scheduler_{"URLLoadingEngine::scheduler_", PassScheduler(kPassLimits)};
  // Transfers with a piece to hand on when the pass ends.
  LoadingThreadOnly<std::vector<URLTransferRef>> piecesOfThePass_{"URLLoadingEngine::piecesOfThePass_"};
  // Transfers were asked to read buffered records in the next pass: it starts at once.
  bool readAgain_ = false;  // loading thread only
  // Platform time when the last pass's work ended (before the thread waits for more).
  double lastPassEndedAt_ = -std::numeric_limits<double>::infinity();  // loading thread only
  // Connections accepted by an owner that judges trust itself, per owner. Keyed by the owner's
  // control block, which the key keeps from being reused by a new owner; a pool goes once its
  // owner is gone and no easy handle uses it.
  struct ConnectionPool {
    CURLSH* share = nullptr;
    int users = 0;
  };
  using ConnectionPools =
      std::map<std::weak_ptr<const void>, ConnectionPool, std::owner_less<std::weak_ptr<const void>>>;
  LoadingThreadOnly<ConnectionPools> pools_{"URLLoadingEngine::pools_"};

  core::Condition watchCondition_;
  double nextDeadline_ = std::numeric_limits<double>::infinity();
  // The deadline the watchdog sleeps until: only an earlier one needs to wake it.
  double watchingUntil_ = std::numeric_limits<double>::infinity();
  std::thread thread_;
  std::thread watchdog_;

  std::mutex parkMutex_;
  std::condition_variable parkedCondition_;
  bool parkRequested_ = false;
  bool parked_ = false;
  std::thread::id loadingThread_;
  bool watchStopped_ = false;  // under watchCondition_'s lock
  bool watchEnded_ = false;    // under watchCondition_'s lock
  bool watchEnded();
};

}  // namespace ns
