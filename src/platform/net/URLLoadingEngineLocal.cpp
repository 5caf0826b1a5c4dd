// Loads that need no network: files, data: addresses and answers the URL cache holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include <cerrno>

#include "platform/foundation/Base64.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/net/URLError.h"
#include "platform/net/URLLoadingEngine.h"
#include "platform/net/URLResponse.h"

namespace ns {

namespace {

// A kept answer as a load that serves it sees it: an object of its own that no load read, while
// the kept one still says what the load that brought it read.
URLResponseRef asServed(const URLResponse& kept) {
  if (auto http = dynamic_cast<const HTTPURLResponse*>(&kept))
    return HTTPURLResponse::create(http->URL(), http->statusCode(), http->HTTPVersion(), http->headerFields());
  return std::make_shared<URLResponse>(kept.URL(), kept.MIMEType(), kept.expectedContentLength(),
                                       kept.textEncodingName());
}

}  // namespace

void URLLoadingEngine::serveFile(const URLTransferRef& t) {
  const URLRef& url = t->currentRequest()->URL();
  std::string path = url->path();
  // Opened without waiting (a fifo or a terminal would hold this thread, and every transfer
  // with it) and read only when it is a regular file: a device or a pipe has no end to read to.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return failCode(t, NSURLErrorFileDoesNotExist);
    return failCode(t, NSURLErrorNoPermissionsToReadFile);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool directory = S_ISDIR(st.st_mode);
    ::close(fd);
    return failCode(t, directory ? NSURLErrorFileIsDirectory : NSURLErrorNoPermissionsToReadFile);
  }
  const std::int64_t maxAnswer = t->impl_->maxAnswer;
  if (maxAnswer > 0 && st.st_size > maxAnswer) {
    ::close(fd);
    return failCode(t, NSURLErrorDataLengthExceedsMaximum);
  }
  auto response = std::make_shared<URLResponse>(url, MIMETypeForPathExtension(url->pathExtension()),
                                                static_cast<long long>(st.st_size), std::nullopt);
  {
    std::lock_guard lock(t->mutex_);
    t->response_ = response;
  }
  auto client = t->impl_->client;
  if (!t->cancelled_ && client) client->transferDidReceiveResponse(*t, response);
  constexpr std::size_t kChunk = 256 * 1024;
  bool failed = false;
  while (!t->cancelled_) {
    Bytes chunk(kChunk);
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    chunk.resize(static_cast<std::size_t>(n));
    t->bytesReceived_ += static_cast<std::int64_t>(chunk.size());
    // A file that grows while it is read (or reports no size) still stops at the limit.
    if (maxAnswer > 0 && t->bytesReceived_ > maxAnswer) {
      ::close(fd);
      return failCode(t, NSURLErrorDataLengthExceedsMaximum);
    }
    if (client) client->transferDidReceiveData(*t, std::move(chunk));
  }
  ::close(fd);
  if (failed) return failCode(t, NSURLErrorResourceUnavailable);
  finish(t);
}

void URLLoadingEngine::serveCached(const URLTransferRef& t) {
  if (t->cancelled_) return;
  (*active_)[t.get()] = t;
  auto& im = *t->impl_;
  im.phase = TransferPhase::Running;
  CachedURLResponseRef cached = std::move(im.cachedAnswer);
  if (!cached || !cached->response()) return failCode(t, NSURLErrorResourceUnavailable);
  URLResponseRef response = asServed(*cached->response());
  {
    std::lock_guard lock(t->mutex_);
    t->response_ = response;
  }
  auto client = im.client;
  if (!t->cancelled_ && client) {
    Bytes body = cached->data();
    client->transferDidReceiveResponse(*t, response);
    t->bytesReceived_ += static_cast<std::int64_t>(body.size());
    if (!body.empty() && !t->cancelled_) client->transferDidReceiveData(*t, std::move(body));
  }
  finish(t);
}

void URLLoadingEngine::serveData(const URLTransferRef& t) {
  // data:[<media type>][;base64],<data>
  const URLRef& url = t->currentRequest()->URL();
  std::string specifier = url->resourceSpecifier();
  std::size_t comma = specifier.find(',');
  if (comma == std::string::npos) return failCode(t, NSURLErrorBadURL);
  std::string meta = specifier.substr(0, comma);
  bool isBase64 = meta.size() >= 7 && lowercase(meta.substr(meta.size() - 7)) == ";base64";
  if (isBase64) meta.erase(meta.size() - 7);
  std::optional<std::string> mime, charset;
  parseContentType(meta.empty() ? "text/plain;charset=US-ASCII" : meta, mime, charset);
  if (!mime) mime = "text/plain";
  auto decoded = stringByReplacingPercentEscapesUsingEncoding(specifier.substr(comma + 1), NSISOLatin1StringEncoding);
  std::string raw;
  if (decoded) {
    // Back to the bytes the escapes stood for (Latin-1 maps each byte to one character).
    raw = *encodeText(*decoded, NSISOLatin1StringEncoding);
  } else {
    return failCode(t, NSURLErrorBadURL);
  }
  Bytes body;
  if (isBase64) {
    // Whole padded groups, blanks between them skipped.
    auto decoded = base64Decoded(raw, {.skipBlanks = true, .requirePadding = true});
    if (!decoded) return failCode(t, NSURLErrorCannotDecodeRawData);
    body = std::move(*decoded);
  } else {
    body.assign(raw.begin(), raw.end());
  }
  auto response = std::make_shared<URLResponse>(url, mime, static_cast<long long>(body.size()), charset);
  {
    std::lock_guard lock(t->mutex_);
    t->response_ = response;
  }
  auto client = t->impl_->client;
  if (!t->cancelled_ && client) {
    client->transferDidReceiveResponse(*t, response);
    t->bytesReceived_ += static_cast<std::int64_t>(body.size());
    if (!body.empty()) client->transferDidReceiveData(*t, std::move(body));
  }
  finish(t);
}

}  // namespace ns
