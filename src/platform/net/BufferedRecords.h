// Whether a TLS transfer is read again for records its connection already holds. Each read of a
// TLS connection's socket takes all the socket holds (read-ahead), so the TLS layer may hold whole
// records curl has not read; curl asks the socket before it reads on, and the socket says nothing
// of bytes already taken from it. So the transfer is read again for as long as its TLS layer holds
// bytes and the last read moved that layer on: it began a record (whatever curl made of the
// record's bytes: a head line, a chunk-size line, a trailer, a coded body's header, or part of one
// it keeps until the rest comes), curl took bytes of the record it is in, or the socket gave more.
// A read that moved nothing found part of a record only, and the socket tells when its rest comes.
//
// Plain values only: the loading engine reads them off the connection (URLLoadingEngineReadAhead.cpp)
// and keeps one for each transfer, on its loading thread.
#pragma once

#include <cstdint>
#include <optional>

namespace ns {

class BufferedRecords {
 public:
  // What a transfer's TLS layer shows after curl's reads.
  struct Layer {
    bool holdsBytes = false;          // read from the socket and not yet taken by curl (a record or part of one)
    std::uint64_t socketBytes = 0;    // read from the socket so far
    std::uint64_t recordsBegun = 0;   // records whose reading the layer began
    std::uint64_t leftInRecord = 0;   // decrypted bytes of the record it is in that curl has not taken
    bool operator==(const Layer&) const = default;
  };

  // Whether curl is asked to read the transfer again, the layer being `now`: it holds bytes, and
  // it moved since the last ask (or there was none). An ask notes the layer it was made at.
  bool shouldAsk(const Layer& now);

 private:
  std::optional<Layer> lastAsk_;
};

}  // namespace ns
