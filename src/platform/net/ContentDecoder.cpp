// ContentDecoder: zlib streams, one per coding, each pulling its input from the one below it.
#include "platform/net/ContentDecoder.h"

#include <algorithm>
#include <cctype>

namespace ns {

namespace {

// Codings one answer may stack; more is no real server's answer.
constexpr std::size_t kMaxCodings = 5;
// What one layer takes from the layer below it at a time.
constexpr std::size_t kLayerInput = 16 * 1024;

std::string trimmedLowercase(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  if (b == std::string::npos) return std::string();
  std::string out = s.substr(b, e - b + 1);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

struct ContentDecoder::Layer {
  Coding coding;
  z_stream z{};
  bool raw = false;         // deflate data sent without its zlib wrapper, as some servers do
  bool ended = false;
  bool outputFull = false;  // the last inflate filled its output: more may come without input
  std::vector<char> in;
  std::size_t inPos = 0;

  explicit Layer(Coding c) : coding(c) { inflateInit2(&z, c == Coding::Gzip ? 16 + MAX_WBITS : MAX_WBITS); }
  ~Layer() { inflateEnd(&z); }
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

ContentDecoder::ContentDecoder(const std::vector<Coding>& codings) {
  // The coding named last was applied last: it is undone first, on the bytes from the wire.
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) layers_.push_back(std::make_unique<Layer>(*it));
}

ContentDecoder::~ContentDecoder() = default;

void ContentDecoder::feed(const char* data, std::size_t length) {
  if (failed_ || layers_.front()->ended) return;
  fed_.insert(fed_.end(), data, data + length);
}

std::size_t ContentDecoder::decode(char* out, std::size_t capacity) {
  if (failed_) return 0;
  return produce(layers_.size() - 1, out, capacity);
}

bool ContentDecoder::hasBacklog() const {
  if (failed_) return false;
  for (std::size_t i = layers_.size(); i-- > 0;) {
    const Layer& layer = *layers_[i];
    if (layer.ended) return false;
    if (layer.inPos < layer.in.size() || layer.outputFull) return true;
  }
  return !fed_.empty();
}

std::size_t ContentDecoder::produce(std::size_t index, char* out, std::size_t capacity) {
  Layer& layer = *layers_[index];
  std::size_t made = 0;
  while (made < capacity && !layer.ended && !failed_) {
    if (layer.inPos == layer.in.size() && !layer.outputFull) {
      if (!layer.mayBeRaw()) {
        layer.in.clear();
        layer.inPos = 0;
      }
      std::size_t had = layer.in.size();
      if (index == 0) {
        layer.in.insert(layer.in.end(), fed_.begin(), fed_.end());
        fed_.clear();
      } else {
        std::size_t want = std::min(kLayerInput, innerAllowance_);
        if (want == 0) break;
        layer.in.resize(had + want);
        std::size_t got = produce(index - 1, layer.in.data() + had, want);
        layer.in.resize(had + got);
        innerAllowance_ -= got;
      }
      if (layer.in.size() == had) break;
    }
    std::size_t available = layer.in.size() - layer.inPos, room = capacity - made;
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
      layer.ended = true;
      layer.outputFull = false;
      layer.in.clear();
      layer.inPos = 0;
      if (index == 0) fed_.clear();
    } else if (rc == Z_DATA_ERROR && layer.mayBeRaw()) {
      layer.restartRaw();
    } else if (rc == Z_BUF_ERROR || rc == Z_OK) {
      if (took == 0 && gave == 0) {
        // Nothing moved: the output it had is all out. Input it will not take is damage.
        layer.outputFull = false;
        if (layer.inPos < layer.in.size()) failed_ = true;
      }
    } else {
      failed_ = true;
    }
  }
  return made;
}

}  // namespace ns
