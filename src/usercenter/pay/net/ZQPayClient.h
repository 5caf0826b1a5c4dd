// ZQPayClient is the one client of the pay requests. It posts to the user-center API base either
// a CodedBody (the coded answer read back into a dictionary) or a plain form (a JSON answer), and
// gives every request its own whole-answer deadline, so an answer that drips or hangs ends within
// kAnswerDeadline of going on the wire. Its serializers are its own: nothing another client sets
// changes how a pay answer is read.
//
// Each request ends in one Answer: `reached` tells whether an HTTP answer came at all, `status` its
// status, `reply` the readable dictionary of a 2xx answer (nil for anything else: an error status
// is no answer, whatever its body says). Callbacks run on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/http/SDPURLSessionManager.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/net/URLSessionTask.h"

class ZQPayClient : public SDPURLSessionManager {
 public:
  OBJC_CLASS(ZQPayClient)
  // Seconds a whole answer may take once its request is on the wire.
  static constexpr double kAnswerDeadline = 30;
  // Seconds without a byte before a request gives up.
  static constexpr double kIdleTimeout = 10;

  enum class Body { Coded, Form };

  struct Answer {
    bool reached = false;  // an HTTP answer came back
    long status = 0;
    ns::Value reply;       // the dictionary of a 2xx answer that reads, else nil
    ns::ErrorRef error;    // the transport failure, when none came
    bool readable() const { return reply.isDictionary(); }
  };
  using Done = std::function<void(const Answer& answer)>;

  static std::shared_ptr<ZQPayClient> shared();

  // Posts `parameters` to the API base followed by `path`; the task is already running (null when
  // no request could be made; `done` then hears the failure after returning).
  ns::URLSessionDataTaskRef post(const std::string& path, const ns::Value& parameters, Body body, Done done);

  // No pay request is out.
  bool idle() const { return tasks().empty(); }
};
