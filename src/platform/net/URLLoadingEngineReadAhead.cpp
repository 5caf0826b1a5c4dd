// TLS read-ahead: each read from a connection's socket takes all the socket holds, so a body in
// tiny records costs a read per block rather than two per record. curl cannot see what its TLS
// layer read ahead (it asks only whether the record it is in has bytes left, then the socket), so
// after its reads of a pass it would leave those records waiting for bytes that may never come.
// The engine asks curl to read such a transfer again, a bounded number of rounds in the pass and
// then at the start of the next pass, for as long as each read moves the TLS layer on
// (BufferedRecords): what is left is part of a record whose rest the socket will bring. Progress
// is the layer's, not what curl hands on: curl keeps a head line until its end comes, and a line
// may come in many records.
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>

#include "platform/net/URLLoadingEngine.h"

namespace ns {

namespace {

// The rounds of reading buffered records within one pass. A round reads a record or more for each
// transfer it reaches, as one of curl's own reads of a socket does up to a hundred.
constexpr int kReadAheadRounds = 100;

SSL* tlsOf(CURL* easy) {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info) return nullptr;
  if (info->backend != CURLSSLBACKEND_OPENSSL) return nullptr;
  return static_cast<SSL*>(info->internals);
}

// Each connection counts the records it began reading in a slot of its own (the count itself, not
// a pointer: nothing to free), for as long as the connection lives, whichever transfer uses it.
int recordCountSlot() {
  static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return slot;
}

std::uint64_t recordsBegun(SSL* ssl) {
  return reinterpret_cast<std::uintptr_t>(SSL_get_ex_data(ssl, recordCountSlot()));
}

// The TLS layer tells of each record header it reads.
void countRecord(int writing, int, int contentType, const void*, std::size_t, SSL* ssl, void*) {
  if (writing || contentType != SSL3_RT_HEADER) return;
  SSL_set_ex_data(ssl, recordCountSlot(), reinterpret_cast<void*>(recordsBegun(ssl) + 1));
}

}  // namespace

void URLLoadingEngine::countRecordsRead(SSL_CTX* ctx) {
  recordCountSlot();
  SSL_CTX_set_msg_callback(ctx, &countRecord);
}

bool URLLoadingEngine::askToReadBuffered() {
  bool asked = false;
  for (auto& [raw, t] : *active_) {
    auto& im = *t->impl_;
    // A transfer held back (by the engine or its owner) is read again when it goes on.
    if (!im.easy || im.scheme != "https" || im.receivePaused || im.suspended || im.bodyEnded || t->cancelled_)
      continue;
    SSL* ssl = tlsOf(im.easy);
    if (!ssl) continue;
    const BufferedRecords::Layer layer{.holdsBytes = SSL_has_pending(ssl) == 1,
                                       .socketBytes = BIO_number_read(SSL_get_rbio(ssl)),
                                       .recordsBegun = recordsBegun(ssl),
                                       .leftInRecord = static_cast<std::uint64_t>(SSL_pending(ssl))};
    if (!im.bufferedRecords.shouldAsk(layer)) continue;
    // Pausing and going on again makes curl read the connection when it next runs the transfer,
    // whatever its socket says.
    curl_easy_pause(im.easy, CURLPAUSE_RECV);
    curl_easy_pause(im.easy, CURLPAUSE_CONT);
    asked = true;
  }
  return asked;
}

void URLLoadingEngine::readBufferedRecords() {
  bool asked = askToReadBuffered();
  for (int round = 0; asked && round < kReadAheadRounds; ++round) {
    // Runs only the transfers that were asked (and any whose timers are due).
    int running = 0;
    curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    asked = askToReadBuffered();
  }
  readAgain_ = asked;
}

}  // namespace ns
