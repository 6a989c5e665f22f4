// The streamable HTTP transport: one JSON-RPC message per POST to the endpoint, replies as one
// JSON object or as an event stream, the session named by "Mcp-Session-Id" and ended by DELETE.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json_record.h"
#include "base/result.h"
#include "config/config.h"
#include "mcpbridge/jsonrpc.h"
#include "mcpbridge/sse_reader.h"
#include "mcpbridge/transport.h"
#include "net/http_client.h"

namespace zumira::mcpbridge {

inline constexpr const char* kStreamableProtocolVersion = "2025-06-18";
inline constexpr std::chrono::seconds kDefaultHTTPTimeout{120};
inline constexpr std::chrono::seconds kDeleteTimeout{5};
// Largest reply body read from an MCP server.
inline constexpr size_t kMaxMCPReplyBytes = 8 << 20;

// The per-exchange time limit: "timeout" seconds when above 0, else 120 seconds.
std::chrono::milliseconds httpTimeout(const config::MCPServerCfg& srv);
// "url" trimmed, without trailing slashes.
std::string streamEndpoint(const config::MCPServerCfg& srv);

// Finds the reply with a request's id in an event stream, fed as it arrives.
class readResultSSE {
 public:
  explicit readResultSSE(int64_t id) : id_(id) {}
  // Returns false once the matching event was read (stop reading the stream).
  bool Feed(std::string_view chunk);
  // The outcome: the matching reply, or the "not found" error after the end of the stream.
  base::Result<RawValue> Finish();

 private:
  bool onEvent(std::string_view data);

  int64_t id_;
  SseEventReader events_;
  std::optional<base::Result<RawValue>> outcome_;
};

// Reads a request's outcome from the reply as it arrives: a failure status, an event stream
// (read until the matching event), or one JSON reply (with the event-stream reading as fallback).
class readJSONRPCResult {
 public:
  readJSONRPCResult(int64_t id, const config::MCPServerCfg& srv);
  bool Head(const net::ResponseHead& head);
  // Returns false once the outcome is known (stop reading).
  bool Body(std::string_view chunk);
  // The outcome, given how the exchange itself ended.
  base::Result<RawValue> Finish(const base::Status& exchange);

 private:
  int64_t id_;
  const config::MCPServerCfg& srv_;
  bool seen_ = false;
  int status_ = 0;
  bool event_stream_ = false;
  std::string body_;
  readResultSSE events_;
};

// One POST per message; the session id the server names is sent with every later message and
// ends the session by DELETE on Close.
class streamClient : public Transport {
 public:
  static std::unique_ptr<streamClient> newStreamClient(const config::MCPServerCfg& srv);

  base::Result<RawValue> request(const base::Context& ctx, int64_t id, std::string_view method,
                                 const base::Json& params) override;
  base::Status notify(const base::Context& ctx, std::string_view method, const base::Json& params) override;
  // deleteSession under its own kDeleteTimeout, whatever the caller's context; never an error.
  base::Status Close() override;
  // DELETE of the session when its id is known; status and failures are ignored.
  void deleteSession(const base::Context& ctx);

  const std::string& endpoint() const { return endpoint_; }
  const std::string& sessionID() const { return sessionID_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  explicit streamClient(const config::MCPServerCfg& srv);
  // POSTs one message with the session's headers and remembers a session id from the reply.
  base::Status post(const base::Context& ctx, std::string body, const net::HeadHandler& on_head,
                    const net::BodyHandler& on_body);

  config::MCPServerCfg srv_;
  std::string endpoint_;
  std::string sessionID_;
  std::string proto_ = kStreamableProtocolVersion;
  config::StringMap hdrs_;
  std::chrono::milliseconds timeout_;
};

}  // namespace zumira::mcpbridge
