// What a loopback test server sends back, filled by a test's handler: status, headers and body,
// or one of the misbehaviours real servers show (answering late, hanging up, a chunked body,
// a body cut short) so client code is tested against them over a real socket.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "support/platform/LoopbackRequest.h"

namespace testing {

// How an answer cut into pieces goes out. Each piece is written on its own, so over TLS it is a
// record of its own. OneSend: every piece's record in one send(), as a fast link delivers a
// server's small writes; SendEach: a send() a piece with Nagle's algorithm on, as an ordinary
// server that writes field by field does.
enum class LoopbackSending { OneSend, SendEach };

// An answer's bytes (head and body, as they go on the wire) cut as a server that writes them field
// by field does: the status line; each field's name, ": ", value and line end; the blank line;
// the body.
std::vector<std::string> cutFieldByField(const std::string& answer);

struct LoopbackResponse {
  int status = 200;
  LoopbackFields headers;
  std::string contentType;  // sent as Content-Type when not empty
  ns::Bytes body;

  // Real seconds to wait before answering (after the request is logged). Cut short when the
  // server stops. A client on a manual clock times out long before.
  double delay = 0;
  // Read the request, then close the connection without a byte of answer.
  bool drop = false;
  // Send the body as these chunks (Transfer-Encoding: chunked), `chunkPause` real seconds
  // apart; with `dropAfterChunks` the connection is closed before the terminating chunk, so the
  // client sees the body cut short.
  std::vector<ns::Bytes> chunks;
  double chunkPause = 0;
  bool dropAfterChunks = false;
  // Compress the body with gzip and say so in Content-Encoding. (Otherwise the server never
  // compresses on its own, whatever Accept-Encoding asks.)
  bool gzip = false;
  // A body made while it is sent, for answers too long to hold in memory: `stream` gives the
  // next piece, an empty one at the end. With `streamLength` >= 0 that is the Content-Length (the
  // pieces must add up to it); otherwise the body goes in chunks. Sending stops as soon as the
  // client hangs up or the server stops.
  std::function<ns::Bytes()> stream;
  std::int64_t streamLength = -1;
  // The answer as it goes on the wire, head and body as they stand, already cut: each piece is
  // written on its own, as `sending` says. Replaces the answer the fields above make, so a head
  // or framing can be cut anywhere. Empty pieces are not sent: {""} sends nothing (the answer
  // went out early, in the write of the one before).
  std::vector<std::string> wirePieces;
  LoopbackSending sending = LoopbackSending::OneSend;

  // Replaces any header of that name (ignoring case).
  void setHeader(const std::string& name, const std::string& value);
  void addHeader(const std::string& name, const std::string& value);
  std::string header(const std::string& name) const;

  void setBody(ns::Bytes bytes, const std::string& type);
  void setText(const std::string& text, const std::string& type = "text/plain; charset=utf-8");
  // application/json with the given JSON text.
  void setJSONText(const std::string& jsonText);
  // application/json with the compact JSON of a value (an array or dictionary).
  void setJSON(const ns::Value& value);
  void setChunks(const std::vector<std::string>& texts, double pause = 0);
  // A redirect to `location` (absolute, or a path on this server).
  void redirect(const std::string& location, int redirectStatus = 302);
};

// A misbehaviour injected from outside the handlers, for every request or one route.
struct LoopbackFault {
  double delay = 0;  // real seconds before answering; then the route answers unless set below
  bool drop = false;
  int status = 0;  // answer with this status and an empty body instead of the route
  std::string redirectTo{};  // answer with a redirect (302 unless `status` is set)
  std::vector<std::string> chunks{};  // answer 200 (or `status`) with this chunked body
  double chunkPause = 0;
  bool dropAfterChunks = false;
  // The answer (the route's or the fault's) goes out cut field by field (cutFieldByField), as
  // `sending` says.
  bool fieldByField = false;
  LoopbackSending sending = LoopbackSending::OneSend;
  // How many requests it applies to before it is used up; -1 for all.
  int times = -1;
};

}  // namespace testing
