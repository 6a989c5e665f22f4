// One connection of the loopback server: one request read under deadlines and size caps, handed
// to the handler, its reply written, and the connection closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "base/result.h"
#include "net/server/http_head.h"
#include "net/server/http_response.h"

namespace zumira::net::server {

struct connectionLimits {
  headLimits head;
  std::chrono::milliseconds head_timeout{5000};   // the whole head, from the connection's start
  std::chrono::milliseconds body_timeout{10000};  // the whole body, from the end of the head
  std::chrono::milliseconds write_timeout{5000};  // the whole reply
};

// The body of the request being handled, read on demand.
class requestBody {
 public:
  virtual ~requestBody() = default;
  // The whole body; fails when it is longer than limit, malformed, cut short or late.
  virtual base::Result<std::string> ReadAll(size_t limit) = 0;
};

using httpHandler = std::function<void(const httpRequest&, requestBody&, httpResponse&)>;

// Told true once the request has been read whole (its head, and its body when it has one) and
// false once the reply has been written: in between the connection is doing the caller's work;
// before and after it only waits on its peer.
using workingFunc = std::function<void(bool working)>;

// Serves one request on the connected socket fd. The caller closes fd afterwards.
void serveConnection(int fd, const connectionLimits& limits, const httpHandler& handler,
                     const workingFunc& working = {});

}  // namespace zumira::net::server
