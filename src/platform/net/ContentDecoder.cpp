// ContentDecoder: zlib streams, one per coding, each pulling its input from the one below it.
#include "platform/net/ContentDecoder.h"

#include <algorithm>
#include <cctype>

namespace ns {

namespace {

// Codings one answer may stack; more is no real server's answer.
constexpr std::size_t kMaxCodings = 5;
// What one layer takes from the layer below it (or from the fed bytes) at a time.
constexpr std::size_t kLayerInput = 16 * 1024;
constexpr unsigned char kGzipMagic0 = 0x1f, kGzipMagic1 = 0x8b;

std::string trimmedLowercase(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  if (b == std::string::npos) return std::string();
  std::string out = s.substr(b, e - b + 1);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

struct ContentDecoder::Layer {
  // Inside a stream (or a gzip member); after a gzip member, until what follows shows whether
  // another member begins; after the end for good.
  enum class State { Running, MemberEnded, Ended };
  Coding coding;
  z_stream z{};
  State state = State::Running;
  bool raw = false;         // deflate data sent without its zlib wrapper, as some servers do
  bool outputFull = false;  // the last inflate filled its output: more may come without input
  bool started = false;     // the first input byte has been seen
  bool gzipFramed = false;  // members follow one another (gzip; a GzipOrZlib stream that began as gzip)
  std::vector<char> in;
  std::size_t inPos = 0;

  explicit Layer(Coding c) : coding(c), gzipFramed(c == Coding::Gzip) {
    // 16: gzip only; 32: gzip or zlib, by the header.
    inflateInit2(&z, c == Coding::Gzip ? 16 + MAX_WBITS : c == Coding::GzipOrZlib ? 32 + MAX_WBITS : MAX_WBITS);
  }
  ~Layer() { inflateEnd(&z); }
  std::size_t available() const { return in.size() - inPos; }
  // Until the zlib wrapper's two header bytes have passed, the input is kept: without the wrapper
  // the same bytes are read again as raw deflate.
  bool mayBeRaw() const { return coding == Coding::Deflate && !raw && z.total_in <= 2 && z.total_out == 0; }
  void restartRaw() {
    inflateEnd(&z);
    z = z_stream{};
    inflateInit2(&z, -MAX_WBITS);
    raw = true;
    inPos = 0;
  }
  // Whether more can come out of this layer without more input from below.
  bool canProgress() const {
    if (state == State::Ended) return false;
    if (outputFull) return true;
    return state == State::Running ? available() > 0 : available() >= 2;
  }
};

std::unique_ptr<ContentDecoder> ContentDecoder::forEncoding(const std::string& contentEncoding, bool* unknown) {
  *unknown = false;
  std::vector<Coding> codings;
  std::size_t start = 0;
  while (start <= contentEncoding.size()) {
    std::size_t comma = contentEncoding.find(',', start);
    if (comma == std::string::npos) comma = contentEncoding.size();
    std::string name = trimmedLowercase(contentEncoding.substr(start, comma - start));
    start = comma + 1;
    if (name.empty() || name == "identity" || name == "none") continue;
    if (name == "gzip" || name == "x-gzip") {
      codings.push_back(Coding::Gzip);
    } else if (name == "deflate") {
      codings.push_back(Coding::Deflate);
    } else {
      *unknown = true;
      return nullptr;
    }
  }
  if (codings.size() > kMaxCodings) {
    *unknown = true;
    return nullptr;
  }
  if (codings.empty()) return nullptr;
  return std::unique_ptr<ContentDecoder>(new ContentDecoder(codings));
}

std::unique_ptr<ContentDecoder> ContentDecoder::forGzipOrZlib() {
  return std::unique_ptr<ContentDecoder>(new ContentDecoder({Coding::GzipOrZlib}));
}

ContentDecoder::ContentDecoder(const std::vector<Coding>& codings) {
  // The coding named last was applied last: it is undone first, on the bytes from the wire.
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) layers_.push_back(std::make_unique<Layer>(*it));
}

ContentDecoder::~ContentDecoder() = default;

void ContentDecoder::feed(const char* data, std::size_t length) {
  if (failed_ || !wantsInput() || length == 0) return;
  fedAny_ = true;
  fed_.insert(fed_.end(), data, data + length);
}

bool ContentDecoder::wantsInput() const { return layers_.front()->state != Layer::State::Ended; }

std::size_t ContentDecoder::decode(char* out, std::size_t capacity) {
  if (failed_) return 0;
  capacity = std::min(capacity, workLeft_);
  std::size_t made = produce(layers_.size() - 1, out, capacity);
  spend(made);
  if (made == 0 && layers_.back()->state == Layer::State::Ended) drainBelowEnded();
  return made;
}

void ContentDecoder::drainBelowEnded() {
  std::size_t index = layers_.size() - 1;
  while (index > 0 && layers_[index]->state == Layer::State::Ended) --index;
  if (layers_[index]->state == Layer::State::Ended) return;
  // Only the layer just below an ended one discards its output; it pulls what it needs itself.
  char scratch[4096];
  while (!failed_ && workLeft_ > 0) {
    std::size_t got = produce(index, scratch, std::min(sizeof scratch, workLeft_));
    if (got == 0) break;
    innerBytes_ += got;
    spend(got);
    if (innerBytes_ > kMaxInnerBytes) failed_ = true;
  }
}

bool ContentDecoder::hasBacklog() const {
  if (failed_) return false;
  for (std::size_t i = layers_.size(); i-- > 0;)
    if (layers_[i]->canProgress()) return true;
  return wantsInput() && !fed_.empty();
}

bool ContentDecoder::complete() const {
  if (failed_) return false;
  if (!fedAny_) return true;
  // A gzip member's first byte with nothing after it is a member cut short too.
  for (const auto& layer : layers_)
    if (layer->state == Layer::State::Running || (layer->state == Layer::State::MemberEnded && layer->available() > 0))
      return false;
  return !hasBacklog();
}

bool ContentDecoder::pull(std::size_t index) {
  Layer& layer = *layers_[index];
  std::size_t want = std::min(kLayerInput, workLeft_);
  if (want == 0) return false;
  // What was read is dropped, except what a deflate stream may have to read again as raw.
  if (!layer.mayBeRaw()) {
    layer.in.erase(layer.in.begin(), layer.in.begin() + static_cast<std::ptrdiff_t>(layer.inPos));
    layer.inPos = 0;
  }
  std::size_t had = layer.in.size(), got;
  if (index == 0) {
    got = std::min(want, fed_.size());
    layer.in.insert(layer.in.end(), fed_.begin(), fed_.begin() + static_cast<std::ptrdiff_t>(got));
    fed_.erase(fed_.begin(), fed_.begin() + static_cast<std::ptrdiff_t>(got));
  } else {
    layer.in.resize(had + want);
    got = produce(index - 1, layer.in.data() + had, want);
    layer.in.resize(had + got);
    innerBytes_ += got;
    if (innerBytes_ > kMaxInnerBytes) failed_ = true;
  }
  spend(got);
  return got > 0 && !failed_;
}

std::size_t ContentDecoder::produce(std::size_t index, char* out, std::size_t capacity) {
  Layer& layer = *layers_[index];
  std::size_t made = 0;
  while (made < capacity && layer.state != Layer::State::Ended && !failed_) {
    if (layer.state == Layer::State::MemberEnded && layer.available() > 0) {
      // Another member begins with the gzip magic; anything else is not part of the body.
      const auto* next = reinterpret_cast<const unsigned char*>(layer.in.data() + layer.inPos);
      if (next[0] != kGzipMagic0 || (layer.available() >= 2 && next[1] != kGzipMagic1)) {
        layer.state = Layer::State::Ended;
        layer.in.clear();
        layer.inPos = 0;
        if (index == 0) fed_.clear();
        break;
      }
    }
    bool needsInput = layer.state == Layer::State::Running ? layer.available() == 0 && !layer.outputFull
                                                           : layer.available() < 2;
    if (needsInput) {
      if (!pull(index)) break;
      continue;
    }
    if (!layer.started && layer.available() > 0) {
      layer.started = true;
      if (layer.coding == Coding::GzipOrZlib)
        layer.gzipFramed = static_cast<unsigned char>(layer.in[layer.inPos]) == kGzipMagic0;
    }
    if (layer.state == Layer::State::MemberEnded) {
      inflateReset(&layer.z);
      layer.state = Layer::State::Running;
    }
    std::size_t available = layer.available(), room = capacity - made;
    layer.z.next_in = reinterpret_cast<Bytef*>(layer.in.data() + layer.inPos);
    layer.z.avail_in = static_cast<uInt>(available);
    layer.z.next_out = reinterpret_cast<Bytef*>(out + made);
    layer.z.avail_out = static_cast<uInt>(room);
    int rc = inflate(&layer.z, Z_NO_FLUSH);
    std::size_t took = available - layer.z.avail_in, gave = room - layer.z.avail_out;
    layer.inPos += took;
    made += gave;
    layer.outputFull = layer.z.avail_out == 0;
    if (rc == Z_STREAM_END) {
      layer.outputFull = false;
      if (layer.gzipFramed) {
        layer.state = Layer::State::MemberEnded;
      } else {
        layer.state = Layer::State::Ended;
        layer.in.clear();
        layer.inPos = 0;
        if (index == 0) fed_.clear();
      }
    } else if (rc == Z_DATA_ERROR && layer.mayBeRaw()) {
      layer.restartRaw();
    } else if (rc == Z_BUF_ERROR || rc == Z_OK) {
      if (took == 0 && gave == 0) {
        // Nothing moved: the output it had is all out. Input it will not take is damage.
        layer.outputFull = false;
        if (layer.available() > 0) failed_ = true;
      }
    } else {
      failed_ = true;
    }
  }
  return made;
}

}  // namespace ns
