// MCP tool sessions: open a session with one configured server (a sub-process over its standard
// streams, or a remote endpoint over streamable HTTP), list its tools, call them, close it. The
// session speaks the protocol; a Transport (transport.h) carries its messages.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "mcpbridge/jsonrpc.h"
#include "mcpbridge/tool.h"

namespace zumira::mcpbridge {

class Transport;

// True for the remote HTTP transport, false for a sub-process.
bool useRemoteHTTP(const config::MCPServerCfg& srv);

// What differs between the transports in the protocol the session speaks over them.
struct SessionOptions {
  const char* protocol_version = "";
  // "notifications/initialized" carries params {} (HTTP) or no "params" member (stdio).
  bool initialized_params = false;
  // A time limit for the handshake and for each tools list, for a transport that has none of its
  // own per exchange (a sub-process), so a server that never answers cannot hold the caller.
  std::optional<std::chrono::milliseconds> setup_limit;
};

// One open session; serves one task at a time. Closed by Close or when destroyed.
class ToolSession {
 public:
  ToolSession(ToolSession&&) noexcept;
  ToolSession& operator=(ToolSession&&) noexcept;
  ~ToolSession();

  base::Result<std::vector<Tool>> ListTools(const base::Context& ctx);
  // Logs the call and its outcome; args is raw JSON ("" and "null" stand for {}).
  ToolResult CallTool(const base::Context& ctx, std::string_view name, std::string_view args);
  // Sub-process: the outcome of reaping it. Remote: never an error. A closed session: nothing.
  base::Status Close();

  const config::MCPServerCfg& srv() const { return srv_; }
  bool closed() const { return !transport_; }

 private:
  friend base::Result<ToolSession> OpenToolSession(const base::Context&, const config::MCPServerCfg&,
                                                   std::unique_ptr<Transport>, SessionOptions);
  ToolSession(config::MCPServerCfg srv, std::unique_ptr<Transport> transport, SessionOptions opts);

  base::Status handshake(const base::Context& ctx);
  ToolResult toolsCall(const base::Context& ctx, std::string_view name, std::string_view args);
  // Sends a request with the next id (1, 2, 3, ...) and reads its outcome.
  base::Result<RawValue> request(const base::Context& ctx, std::string_view method, const base::Json& params);

  config::MCPServerCfg srv_;
  std::unique_ptr<Transport> transport_;
  SessionOptions opts_;
  std::atomic<int64_t> nextID_{0};
};

// The context bounds the whole session: a sub-process is killed when it ends.
base::Result<ToolSession> OpenToolSession(const base::Context& ctx, const config::MCPServerCfg& srv);
// Opens a session over a transport already set up for srv: the handshake; when it fails the
// transport is closed and the handshake's error returned.
base::Result<ToolSession> OpenToolSession(const base::Context& ctx, const config::MCPServerCfg& srv,
                                          std::unique_ptr<Transport> transport, SessionOptions opts);

// Opens a session, lists its tools and closes it (the `mcp list` command).
base::Result<std::vector<Tool>> ListTools(const base::Context& ctx, const config::MCPServerCfg& srv);

}  // namespace zumira::mcpbridge
