// The seam between an MCP session and the way its messages travel: a request and its reply, a
// notification, the end. The sub-process (stdio.h) and streamable HTTP (streamable.h) transports
// implement it; the session (session.h) is written once over it.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/context.h"
#include "base/json_record.h"
#include "base/result.h"
#include "mcpbridge/jsonrpc.h"

namespace zumira::mcpbridge {

class Transport {
 public:
  virtual ~Transport() = default;

  // Sends the request {"id","jsonrpc","method","params"} and reads until the reply with its id:
  // the raw result (possibly absent), or a failure (an error reply's "message", a transport error,
  // the context's error).
  virtual base::Result<RawValue> request(const base::Context& ctx, int64_t id, std::string_view method,
                                         const base::Json& params) = 0;
  // Sends a notification (no id); params null leaves the "params" member out.
  virtual base::Status notify(const base::Context& ctx, std::string_view method, const base::Json& params) = 0;
  // Ends the transport; called once, after which nothing else is called.
  virtual base::Status Close() = 0;
};

}  // namespace zumira::mcpbridge
